#pragma once

#include <Eigen/Core>
#include <vtkSmartPointer.h>

class vtkContourFilter;
class vtkPoints;
class vtkPolyData;
class vtkPolyDataNormals;
class vtkWindowedSincPolyDataFilter;

namespace zorvane {

class CustomSurfaceReconstructionFilter;

//! Surfaces a bare set of particle positions without a reference mesh: the signed
//! distance to locally fitted planes (CustomSurfaceReconstructionFilter) is contoured at
//! 0 and given normals. Optional smoothing (off unless setSmoothingAmount turns it on).
//! One generator serves one thread at a time.
class LegacyMeshGenerator {
 public:
  LegacyMeshGenerator();
  ~LegacyMeshGenerator();
  LegacyMeshGenerator(const LegacyMeshGenerator&) = delete;
  LegacyMeshGenerator& operator=(const LegacyMeshGenerator&) = delete;

  //! The surface of the particles (x, y, z each; trailing values short of a whole
  //! particle are ignored). Null when a coordinate is not finite; an empty poly data when
  //! the surface filter refuses the points (its VTK error says why).
  vtkSmartPointer<vtkPolyData> buildMesh(const Eigen::VectorXd& points);

  void setNeighborhoodSize(int size);
  void setSampleSpacing(double spacing);
  //! 0 or less: no smoothing; otherwise windowed-sinc smoothing with that many
  //! iterations (whole part) and pass band 0.05.
  void setSmoothingAmount(float amount);
  //! Connects the stages for the current smoothing setting.
  void updatePipeline();

 private:
  vtkSmartPointer<CustomSurfaceReconstructionFilter> surface_filter_;
  vtkSmartPointer<vtkPoints> points_;
  vtkSmartPointer<vtkPolyData> point_set_;
  vtkSmartPointer<vtkContourFilter> contour_;
  vtkSmartPointer<vtkPolyDataNormals> normals_;
  vtkSmartPointer<vtkWindowedSincPolyDataFilter> smoother_;
  bool smoothing_enabled_ = false;
};

}  // namespace zorvane
