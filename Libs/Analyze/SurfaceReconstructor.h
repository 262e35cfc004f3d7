#pragma once

#include <Eigen/Core>
#include <itkPoint.h>
#include <vtkSmartPointer.h>

#include <memory>
#include <string>
#include <vector>

class vtkPolyData;
class SurfaceReconstructorPrivate;

//! Per-domain surface reconstruction from particles through a dense mean surface: runs
//! the dense mean computation once with the user's settings, says whether
//! reconstruction is available, turns particle vectors into surfaces, and saves or
//! loads the mean information. Debug files are off; each computation gives the engine a
//! folder of its own for them under the system's temporary folder, removed when it ends.
//!
//! No member is guarded: `initializeReconstruction` and `readMeanInfo` must not overlap
//! a `build_mesh` on the same reconstructor; several `build_mesh` calls may run at once.
class SurfaceReconstructor {
 public:
  using PointList = std::vector<itk::Point<double, 3>>;

  SurfaceReconstructor();
  ~SurfaceReconstructor();
  SurfaceReconstructor(const SurfaceReconstructor&) = delete;
  SurfaceReconstructor& operator=(const SurfaceReconstructor&) = delete;

  //! Computes the dense mean from every shape's local and world particles and its
  //! distance-transform file; then reconstruction is available. A negative cluster
  //! count uses every shape. Failures as std::runtime_error (availability unchanged),
  //! also when no folder can be made for the run under the temporary folder.
  void initializeReconstruction(std::vector<PointList> local_pts, std::vector<PointList> global_pts,
                                std::vector<std::string> distance_transforms, double max_angle_degrees,
                                float decimation_percent, int num_clusters);

  bool get_surface_reconstruction_available();
  bool hasDenseMean();
  //! Makes reconstruction unavailable; the dense mean stays.
  void resetReconstruct();

  //! The dense mean warped onto the particles (x, y, z of particle 0, then 1, ...;
  //! trailing values short of a full triple are ignored).
  vtkSmartPointer<vtkPolyData> build_mesh(const Eigen::VectorXd& particles);

  void set_number_of_clusters(int num_clusters);
  void set_normal_angle(double angle);
  void set_decimation_percent(double decimation);

  //! Writes base + "_dense.vtk", "_sparse.particles", "_goodPoints.txt",
  //! "_good-sparse.particles" and "_bad-sparse.particles".
  void writeMeanInfo(std::string baseName);
  //! Restores the dense mean, sparse mean and good flags from files; throws
  //! std::runtime_error "Unable to read mean information from " + file and keeps the
  //! current state when they do not fit together.
  void readMeanInfo(std::string dense, std::string sparse, std::string goodPoints);

 private:
  std::unique_ptr<SurfaceReconstructorPrivate> engine_;
  bool surface_reconstruction_available_ = false;
  int number_of_clusters_ = -1;
  double decimation_percent_ = 0.3f;
  double normal_angle_ = 45.0;
};
