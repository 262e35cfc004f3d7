#include "Visualization/SliceView.h"

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkCutter.h>
#include <vtkImageActor.h>
#include <vtkImageSliceMapper.h>
#include <vtkMapper.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkStripper.h>
#include <vtkTransformPolyDataFilter.h>

#include "Image/Image.h"
#include "Visualization/Viewer.h"

namespace zorvane {

SliceView::SliceView(Viewer* owner) : viewer_(owner) {
  image_actor_ = vtkSmartPointer<vtkImageActor>::New();
  slice_mapper_ = vtkSmartPointer<vtkImageSliceMapper>::New();

  transform_filter_ = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
  cutter_ = vtkSmartPointer<vtkCutter>::New();
  stripper_ = vtkSmartPointer<vtkStripper>::New();
  stripper_->PassCellDataAsFieldDataOn();
  cut_mapper_ = vtkSmartPointer<vtkPolyDataMapper>::New();
  cut_mapper_->ScalarVisibilityOff();
  cut_actor_ = vtkSmartPointer<vtkActor>::New();
  cut_actor_->GetProperty()->SetColor(1, 1, 0.25);
  cut_actor_->GetProperty()->SetLineWidth(3);
  cut_actor_->GetProperty()->SetAmbient(1);
  cut_actor_->GetProperty()->SetDiffuse(0);

  // Coincident surfaces and lines (the contour on the slice, the unclipped surface under
  // the clipped one) are told apart by a depth offset, process-wide.
  vtkMapper::SetResolveCoincidentTopologyToPolygonOffset();
}

SliceView::~SliceView() = default;

void SliceView::set_volume(std::shared_ptr<Image> volume) {
  // Showing a volume comes with the slice interaction; until then a volume is kept only.
  volume_ = std::move(volume);
}

void SliceView::set_mesh(vtkSmartPointer<vtkPolyData> poly_data) {
  if (!volume_ || !poly_data || poly_data == current_poly_data_ || poly_data->GetNumberOfCells() == 0) {
    return;
  }
  current_poly_data_ = poly_data;
}

void SliceView::set_orientation(int axis) {
  if (slice_mapper_->GetOrientation() != axis) {
    slice_mapper_->SetOrientation(axis);
    update_camera();
  }
}

int SliceView::get_orientation_index() const { return slice_mapper_->GetOrientation(); }

void SliceView::update_camera() {
  vtkRenderer* renderer = viewer_ ? viewer_->get_renderer().GetPointer() : nullptr;
  if (!renderer) {
    return;
  }
  if (!volume_) {
    renderer->GetActiveCamera()->ParallelProjectionOff();
  }
}

void SliceView::update_renderer() {
  vtkRenderer* renderer = viewer_ ? viewer_->get_renderer().GetPointer() : nullptr;
  if (!renderer) {
    return;
  }
  // No volume is drawn yet: the slice and its contour stay out of the renderer.
  renderer->RemoveViewProp(image_actor_);
  renderer->RemoveViewProp(cut_actor_);
}

bool SliceView::should_point_show(double, double, double) const { return true; }

}  // namespace zorvane
