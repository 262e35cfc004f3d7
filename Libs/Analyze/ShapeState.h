#pragma once

// What a Shape holds, shared by the files that implement it (Shape.cpp, ShapeMeshes.cpp,
// ShapeLandmarks.cpp) and kept out of Shape.h.

#include <vtkSmartPointer.h>
#include <vtkTransform.h>

#include <Eigen/Core>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Analyze/MeshGroup.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Optimize/Constraints/Constraints.h"

namespace zorvane {

struct Shape::State {
  //! The file a name leads to from the current folder: the same file however a later
  //! project folder rewrites its relative name.
  static std::string absolute_file_name(const std::string& filename);

  //! Reads a particle or landmark file (Shape::import_point_file); a file whose read
  //! throws is remembered as not read completely before the exception passes on.
  bool read_particle_file(const std::string& filename, Eigen::VectorXd& points);

  // What every analysis redraw reads of every shape (Shape::load_feature), side by side:
  // the lock, the subject, the reconstructed meshes and the feature values.
  mutable std::mutex mutex_;
  std::shared_ptr<Subject> subject_;
  MeshGroup reconstructed_meshes_;
  //! Stored values are never changed in place: storing a feature replaces its pointer, so
  //! a reader that holds one can use it after the lock is released.
  std::map<std::string, std::shared_ptr<const Eigen::VectorXf>> point_features_;

  //! Serialises building the wrappers so they are built once.
  std::mutex wrappers_build_mutex_;
  MeshGroup original_meshes_;
  MeshGroup groomed_meshes_;
  std::vector<std::shared_ptr<VtkMeshWrapper>> groomed_mesh_wrappers_;
  std::string override_feature_;
  std::vector<std::string> global_point_filenames_;
  std::vector<std::string> local_point_filenames_;
  Particles particles_;
  vtkSmartPointer<vtkTransform> transform_ = vtkSmartPointer<vtkTransform>::New();
  std::vector<vtkSmartPointer<vtkTransform>> reconstruction_transforms_;
  std::vector<std::string> annotations_ = std::vector<std::string>(4);
  std::shared_ptr<MeshManager> mesh_manager_;
  Eigen::MatrixXd landmarks_;
  std::shared_ptr<Image> feature_image_;
  std::string feature_image_filename_;
  std::vector<Constraints> constraints_;
  //! Particle and landmark files whose import failed: saves leave them as they are.
  std::set<std::string> incompletely_read_files_;
  //! Mesh files whose surface cannot be shown (reported once).
  std::set<std::string> unshowable_surfaces_;
};

}  // namespace zorvane
