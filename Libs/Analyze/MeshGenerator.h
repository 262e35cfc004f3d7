#pragma once

#include <Eigen/Core>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Analyze/MeshWorkItem.h"
#include "Analyze/StudioMesh.h"

namespace zorvane {

class MeshWarper;
struct MeshReconstructors;
class WarpedSurfaceNormals;

//! Turns a mesh request into a display mesh: a mesh file is read, an image file is
//! contoured, particles are surfaced by the chosen reconstruction method (distance
//! transform, mesh warper, or the legacy point-cloud surface when the method's
//! per-domain object is not ready). Every build returns a mesh; a failed one has no
//! poly data (an empty one for a failed warp) and carries its error message, which is
//! also logged.
//!
//! Called from the manager's thread and from every worker at once: a build reads the
//! method and the reconstructor set once, under the generator's mutex.
class MeshGenerator {
 public:
  static constexpr const char* RECONSTRUCTION_LEGACY_C = "legacy";
  static constexpr const char* RECONSTRUCTION_DISTANCE_TRANSFORM_C = "distance_transform";
  static constexpr const char* RECONSTRUCTION_MESH_WARPER_C = "mesh_warper";

  MeshGenerator();
  ~MeshGenerator();

  //! Particles for a request without a file name, else the file at iso level 0.0001. With
  //! `skip_replaced_warper`, a surface from particles whose warper is no longer the domain's by
  //! the time it would be prepared is not built (see build_mesh_from_points).
  MeshHandle build_mesh(const MeshWorkItem& item, bool skip_replaced_warper = false);
  MeshHandle build_mesh_from_file(const std::string& filename, float iso_value);
  //! Marching cubes at the iso level in the frame of the image's origin and spacing
  //! (its direction is not applied).
  MeshHandle build_mesh_from_image(const StudioMesh::FeatureImagePointer& image, float iso_value);
  //! The surface of one domain's particles, marked with the domain's warper as this build read
  //! it (StudioMesh::set_mesh_warper), once: the build uses that warper throughout. A warper is
  //! prepared by one build of this generator at a time; with `skip_replaced_warper` a build whose
  //! warper was replaced meanwhile (while it waited for another's preparation) prepares nothing
  //! and returns a mesh without poly data or error, marked with the replaced warper, as a
  //! surface of a replaced warper is marked: the mesh manager builds the request again.
  MeshHandle build_mesh_from_points(const Eigen::VectorXd& points, int domain, bool skip_replaced_warper = false);
  //! build_mesh_from_points of every particle set, in order; with the mesh warper, all
  //! the sets are warped in one pass over the warp (MeshWarper::build_meshes).
  std::vector<MeshHandle> build_meshes_from_points(const std::vector<Eigen::VectorXd>& points, int domain,
                                                   bool skip_replaced_warper = false);

  //! Stored unchanged; a name other than the three constants acts as "legacy".
  void set_reconstruction_method(const std::string& method);
  std::string get_reconstruction_method();

  void set_mesh_reconstructors(std::shared_ptr<MeshReconstructors> reconstructors);

  //! The domain's warper that a build starting now uses: null when the domain has none.
  std::shared_ptr<MeshWarper> get_mesh_warper(int domain);

 private:
  std::mutex mutex_;
  //! Held while a build prepares its warper (and checks that the warper is still the
  //! domain's): builds waiting for a preparation find out then whether theirs is still wanted.
  std::mutex preparation_mutex_;
  std::shared_ptr<MeshReconstructors> reconstructors_;
  std::string reconstruction_method_ = RECONSTRUCTION_MESH_WARPER_C;
  //! Per domain: the warps of one reference share their triangles, whose ordering and
  //! neighbours the normals of every warp reuse.
  std::map<int, std::shared_ptr<WarpedSurfaceNormals>> warp_normals_;
};

}  // namespace zorvane
