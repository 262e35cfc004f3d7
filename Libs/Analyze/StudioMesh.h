#pragma once

#include <Eigen/Core>
#include <vtkSmartPointer.h>
#include <vtkWeakPointer.h>

#include <map>
#include <memory>
#include <string>

#include "Analyze/DisplayMode.h"
#include "Analyze/MeshHandle.h"
#include "Common/ItkForward.h"

class vtkFloatArray;
class vtkPolyData;
class vtkStaticPointLocator;

namespace zorvane {

class MeshWarper;

//! One generated display surface: a poly data (null until set, and for a failed
//! generation) with the error text of a failed generation, and the scalar fields put on
//! its vertices: a feature sampled from an image, values interpolated from particles,
//! values copied from another mesh, and the free-form-constraint paint "ffc_paint"
//! (1 kept, 0 painted out).
//!
//! Built whole by the mesh generator, then shared through MeshHandle and changed (fields,
//! paint) on one thread at a time; it holds no lock.
class StudioMesh {
 public:
  using FeatureImagePointer = itk::SmartPointer<itk::Image<float, 3>>;

  StudioMesh();
  ~StudioMesh();
  StudioMesh(const StudioMesh&) = delete;
  StudioMesh& operator=(const StudioMesh&) = delete;

  void set_poly_data(vtkSmartPointer<vtkPolyData> poly_data);
  vtkSmartPointer<vtkPolyData> get_poly_data() const { return poly_data_; }

  void set_error_message(const std::string& message) { error_message_ = message; }
  std::string get_error_message() const { return error_message_; }

  //! The domain's mesh warper when the build of this surface from particles began (none
  //! when the domain had none). A warper is never changed once builds use it: a new
  //! reference or population comes as a new warper, and a surface that arrives after its
  //! domain got one may be a warp of the old one.
  void set_mesh_warper(const std::shared_ptr<const MeshWarper>& warper) { mesh_warper_ = warper; }
  //! Whether `warper` is the one recorded by set_mesh_warper; null matches a surface that
  //! recorded none, and a warper destroyed since matches nothing.
  bool has_mesh_warper(const std::shared_ptr<const MeshWarper>& warper) const {
    return !mesh_warper_.owner_before(warper) && !warper.owner_before(mesh_warper_);
  }

  //! Samples the image (linear interpolation, 0 outside its region) at every vertex into
  //! the float point array `name` and makes it the active scalars. Nothing happens
  //! without poly data or with an empty name.
  void apply_feature_map(const std::string& name, const FeatureImagePointer& image);

  //! Inverse-square-distance interpolation of per-particle values from each vertex's 8
  //! closest particles into the float point array `name` (a vertex on a particle takes
  //! its value exactly). A count mismatch writes "Warning, mismatch of points and scalar
  //! values\n" to standard error and changes nothing. Interpolating the same values at
  //! the same positions again keeps the array it made (a redraw asks for it each time).
  void interpolate_scalars_to_mesh(const std::string& name, const Eigen::VectorXd& positions,
                                   const Eigen::VectorXf& values);

  //! The float point array `name`, created filled with `fill` when missing; null without
  //! poly data or points, or when the array of that name is not a float array.
  vtkSmartPointer<vtkFloatArray> get_or_create_array(const std::string& name, float fill);

  //! Sets "ffc_paint" of every vertex within `radius` of `center` to 1 (inclusive) or 0.
  //! A new "ffc_paint" starts at 1 everywhere. Nothing happens without poly data or when
  //! "ffc_paint" exists but is not a float array.
  void paint_ffc(const double center[3], double radius, bool inclusive);
  //! Whether the poly data holds a point array "ffc_paint" (false without poly data).
  bool has_ffc_paint() const;
  //! Whether the poly data holds a point array of that name (false without poly data).
  //! Cheaper than asking get_poly_data(): copying a smart pointer to a data object makes
  //! VTK look for reference cycles.
  bool has_point_array(const std::string& name) const;

  //! Copies every point array of `other` onto this mesh, vertex by nearest vertex of
  //! `other`, as float arrays of the same names.
  void apply_scalars(const std::shared_ptr<StudioMesh>& other);

  //! Largest extent of the bounding box; -1 without poly data.
  double get_largest_dimension_size() const;

 private:
  vtkSmartPointer<vtkPolyData> poly_data_;
  //! Built over the poly data at the first paint; rebuilt when the poly data is replaced.
  vtkSmartPointer<vtkStaticPointLocator> locator_;
  std::string error_message_;
  std::weak_ptr<const MeshWarper> mesh_warper_;
  //! What each interpolated array was made from, and the array as it was made.
  struct Interpolated {
    Eigen::VectorXd positions;
    Eigen::VectorXf values;
    vtkWeakPointer<vtkFloatArray> array;
    vtkMTimeType modified = 0;
    //! The surface's points when it was made.
    vtkMTimeType surface_modified = 0;
  };
  std::map<std::string, Interpolated> interpolated_;
};

}  // namespace zorvane
