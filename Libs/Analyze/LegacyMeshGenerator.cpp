/*
 * Turns particle positions into a surface through a VTK pipeline that is wired once and reused:
 * points, distance grid, zero contour, optional smoother, normals. A build refills the shared
 * point set and pulls the result through, so builds on one generator must not overlap. The setters
 * change filters in place and show in the next build.
 */
#include "Analyze/LegacyMeshGenerator.h"

#include <vtkContourFilter.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>
#include <vtkWindowedSincPolyDataFilter.h>

#include <cmath>

#include "Analyze/CustomSurfaceReconstructionFilter.h"

namespace zorvane {

LegacyMeshGenerator::LegacyMeshGenerator() {
  points_ = vtkSmartPointer<vtkPoints>::New();
  points_->SetDataTypeToDouble();
  point_set_ = vtkSmartPointer<vtkPolyData>::New();
  point_set_->SetPoints(points_);

  surface_filter_ = vtkSmartPointer<CustomSurfaceReconstructionFilter>::New();
  surface_filter_->SetInputData(point_set_);

  contour_ = vtkSmartPointer<vtkContourFilter>::New();
  contour_->SetInputConnection(surface_filter_->GetOutputPort());
  contour_->SetValue(0, 0.0);
  contour_->ComputeNormalsOn();

  normals_ = vtkSmartPointer<vtkPolyDataNormals>::New();
  normals_->SplittingOff();

  smoother_ = vtkSmartPointer<vtkWindowedSincPolyDataFilter>::New();
  smoother_->SetInputConnection(contour_->GetOutputPort());

  updatePipeline();
}

LegacyMeshGenerator::~LegacyMeshGenerator() = default;

vtkSmartPointer<vtkPolyData> LegacyMeshGenerator::buildMesh(const Eigen::VectorXd& points) {
  // Integer division drops an incomplete particle: 7 values give 2 particles, and the seventh is
  // not read.
  const vtkIdType count = points.size() / 3;
  points_->SetNumberOfPoints(count);
  for (vtkIdType i = 0; i < count; i++) {
    const double x = points[i * 3];
    const double y = points[i * 3 + 1];
    const double z = points[i * 3 + 2];
    // Any non-finite coordinate would reach the grid as non-finite bounds.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
      // Leaves the shared points half filled, which does no harm because the next call sizes and
      // fills them again from index 0.
      return nullptr;
    }
    points_->SetPoint(i, x, y, z);
  }
  // SetPoint does not update the modification time, so without this the pipeline could take the
  // points as unchanged and hand back the previous surface.
  points_->Modified();
  surface_filter_->Modified();
  surface_filter_->Update();
  contour_->Update();
  normals_->Update();

  auto result = vtkSmartPointer<vtkPolyData>::New();
  // The filter reuses its output object on the next run; the copy keeps a returned mesh
  // independent of later builds.
  result->DeepCopy(normals_->GetOutput());
  return result;
}

void LegacyMeshGenerator::setNeighborhoodSize(int size) { surface_filter_->SetNeighborhoodSize(size); }

void LegacyMeshGenerator::setSampleSpacing(double spacing) { surface_filter_->SetSampleSpacing(spacing); }

void LegacyMeshGenerator::setSmoothingAmount(float amount) {
  if (amount <= 0.0f) {
    smoothing_enabled_ = false;
  } else {
    smoothing_enabled_ = true;
    smoother_->SetNumberOfIterations(static_cast<int>(amount));
    smoother_->SetPassBand(0.05);
  }
  updatePipeline();
}

// The smoother stays connected to the contour in both cases, so switching smoothing only means
// choosing which of the two feeds the normals.
void LegacyMeshGenerator::updatePipeline() {
  if (smoothing_enabled_) {
    contour_->SetInputConnection(surface_filter_->GetOutputPort());
    contour_->SetValue(0, 0.0);
    normals_->SetInputConnection(smoother_->GetOutputPort());
  } else {
    normals_->SetInputConnection(contour_->GetOutputPort());
  }
}

}  // namespace zorvane
