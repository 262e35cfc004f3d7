/*
 * Shows one slice of an image volume and draws on it the contour where a mesh meets the slice
 * plane. The image goes through the slice mapper to its actor; the mesh goes through transform,
 * cutter, stripper and mapper. The cutter holds the slice mapper's own plane object, so the
 * contour follows the slice without rewiring. slice_number_ is the state shared by both:
 * update_camera and set_slice_number write it, and update_extent turns it into the range the image
 * actor displays. A volume has to be set before a mesh, and update_renderer puts the actors into
 * the tile.
 */
#include "Visualization/SliceView.h"

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkCutter.h>
#include <vtkImageActor.h>
#include <vtkImageData.h>
#include <vtkImageProperty.h>
#include <vtkImageSliceMapper.h>
#include <vtkMapper.h>
#include <vtkPlane.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkStripper.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include <algorithm>
#include <cmath>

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
  // With scalars visible, the mapper would colour the contour from the mesh's data instead of the
  // actor's colour.
  cut_mapper_->ScalarVisibilityOff();
  cut_actor_ = vtkSmartPointer<vtkActor>::New();
  cut_actor_->GetProperty()->SetColor(1, 1, 0.25);
  cut_actor_->GetProperty()->SetLineWidth(3);
  // Full ambient and no diffuse light give the line the same colour at every viewing angle.
  cut_actor_->GetProperty()->SetAmbient(1);
  cut_actor_->GetProperty()->SetDiffuse(0);

  // Coincident surfaces and lines (the contour on the slice, the unclipped surface under
  // the clipped one) are told apart by a depth offset, process-wide.
  vtkMapper::SetResolveCoincidentTopologyToPolygonOffset();
}

SliceView::~SliceView() = default;

// A null volume drops only the image; the mappers keep their inputs, and the actors stay in the
// renderer until update_renderer runs.
void SliceView::set_volume(std::shared_ptr<Image> volume) {
  if (!volume) {
    volume_.reset();
    vtk_image_ = nullptr;
    return;
  }
  volume_ = std::move(volume);
  vtk_image_ = volume_->getVTKImage();
  slice_mapper_->SetInputData(vtk_image_);
  image_actor_->SetMapper(slice_mapper_);
  if (viewer_) {
    image_actor_->SetUserTransform(viewer_->get_image_transform());
  }
  update_extent();
}

// Collapses the range along the slice axis to one index. For an extent of 0..99, 0..79, 0..59,
// axis 2 and slice 30, the actor shows 0..99, 0..79, 30..30.
void SliceView::update_extent() {
  if (!slice_mapper_ || !vtk_image_) {
    return;
  }
  int extent[6];
  vtk_image_->GetExtent(extent);
  const int s = slice_number_;
  switch (get_orientation_index()) {
    case 0:
      image_actor_->SetDisplayExtent(s, s, extent[2], extent[3], extent[4], extent[5]);
      break;
    case 1:
      image_actor_->SetDisplayExtent(extent[0], extent[1], s, s, extent[4], extent[5]);
      break;
    default:
      image_actor_->SetDisplayExtent(extent[0], extent[1], extent[2], extent[3], s, s);
      break;
  }
}

void SliceView::set_mesh(vtkSmartPointer<vtkPolyData> poly_data) {
  // Meshes are compared by pointer, so passing the current one again leaves the pipeline as it is.
  if (!volume_ || !poly_data || poly_data == current_poly_data_ || poly_data->GetNumberOfCells() == 0) {
    return;
  }
  current_poly_data_ = poly_data;
  transform_filter_->SetInputData(poly_data);
  // The mesh is placed by the image's display transform before it is cut; the mapper's
  // slice plane is in world coordinates, so it moves with the image actor as well.
  transform_filter_->SetTransform(viewer_ ? viewer_->get_image_transform() : vtkSmartPointer<vtkTransform>::New());
  cutter_->SetInputConnection(transform_filter_->GetOutputPort());
  cutter_->SetCutFunction(slice_mapper_->GetSlicePlane());
  stripper_->SetInputConnection(cutter_->GetOutputPort());
  // The cutter emits loose line segments; the stripper joins them into polylines for the mapper.
  stripper_->Update();
  cut_mapper_->SetInputConnection(stripper_->GetOutputPort());
  cut_actor_->SetMapper(cut_mapper_);
}

// A real change of axis also goes to the middle slice and resets the camera, through
// update_camera. Passing the current axis keeps both.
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
  vtkCamera* camera = renderer->GetActiveCamera();
  if (!volume_) {
    // Undoes the parallel projection that an earlier volume may have left on the camera.
    camera->ParallelProjectionOff();
    return;
  }
  int dims[3];
  double spacing[3];
  vtk_image_->GetDimensions(dims);
  vtk_image_->GetSpacing(spacing);
  const int min_slice = slice_mapper_->GetSliceNumberMinValue();
  const int max_slice = slice_mapper_->GetSliceNumberMaxValue();
  // Integer division: slices 0 to 99 give 49.
  slice_number_ = (max_slice - min_slice) / 2;
  slice_mapper_->SetSliceNumber(slice_number_);

  // Half the volume's size in world units: 100 voxels spaced 0.5 apart give 25.
  const double half[3] = {dims[0] * spacing[0] / 2, dims[1] * spacing[1] / 2, dims[2] * spacing[2] / 2};
  switch (get_orientation_index()) {
    case 0:
      camera->SetPosition((min_slice + 1) * spacing[0], half[1], half[2]);
      camera->SetFocalPoint(0, half[1], half[2]);
      camera->SetViewUp(0, 0, 1);
      camera->SetParallelScale(dims[2] * spacing[2]);
      break;
    case 1:
      camera->SetPosition(half[0], (min_slice + 1) * spacing[1], half[2]);
      camera->SetFocalPoint(half[0], 0, half[2]);
      camera->SetViewUp(0, 0, 1);
      camera->SetParallelScale(dims[2] * spacing[2]);
      break;
    default:
      camera->SetPosition(half[0], half[1], (min_slice + 1) * spacing[2]);
      camera->SetFocalPoint(half[0], half[1], 0);
      camera->SetViewUp(0, 1, 0);
      camera->SetParallelScale(dims[1] * spacing[1]);
      break;
  }
  camera->ParallelProjectionOn();
  renderer->ResetCameraClippingRange();
  // ResetCamera keeps the direction and view-up chosen above, but recentres on the visible props
  // and derives distance and parallel scale from their bounds. With nothing visible, the values
  // set above remain.
  renderer->ResetCamera();
  update_extent();
}

// VTK holds a prop at most once per renderer, so this can be called repeatedly while a volume is
// loaded.
void SliceView::update_renderer() {
  vtkRenderer* renderer = viewer_ ? viewer_->get_renderer().GetPointer() : nullptr;
  if (!renderer) {
    return;
  }
  if (volume_) {
    renderer->AddViewProp(image_actor_);
    renderer->AddViewProp(cut_actor_);
  } else {
    renderer->RemoveViewProp(image_actor_);
    renderer->RemoveViewProp(cut_actor_);
  }
}

void SliceView::set_slice_number(int slice) {
  if (!volume_) {
    return;
  }
  // Clamps at both ends: with slices 0 to 59, a request for 75 gives 59 and one for -3 gives 0.
  slice_number_ = std::min(slice, slice_mapper_->GetSliceNumberMaxValue());
  slice_number_ = std::max(slice_number_, slice_mapper_->GetSliceNumberMinValue());
  slice_mapper_->SetSliceNumber(slice_number_);
  // The display extent first: the actor crops the mapper to it, so a render before it
  // moves would draw (and cut the contour on) the previous slice.
  update_extent();
  vtkRenderer* renderer = viewer_ ? viewer_->get_renderer().GetPointer() : nullptr;
  if (renderer && renderer->GetRenderWindow()) {
    renderer->GetRenderWindow()->Render();
  }
  // should_point_show compares against slice_number_, so the owner updates its particles only
  // after the number is final.
  if (viewer_) {
    viewer_->update_points();
  }
}

void SliceView::change_slice(SliceChange change) {
  if (!volume_) {
    return;
  }
  if (change == Up) {
    set_slice_number(slice_number_ + 1);
  } else if (change == Down) {
    set_slice_number(slice_number_ - 1);
  }
}

// A key other than Up or Down moves nothing, yet the current plane origin is still returned.
// Without a volume the result is zero on all axes.
std::array<double, 3> SliceView::handle_key(const std::string& key) {
  if (!volume_) {
    return {0, 0, 0};
  }
  if (key == "Up") {
    set_slice_number(slice_number_ + 1);
  } else if (key == "Down") {
    set_slice_number(slice_number_ - 1);
  }
  // The mapper brings its plane up to date with the slice number only when asked.
  slice_mapper_->UpdateInformation();
  std::array<double, 3> origin;
  slice_mapper_->GetSlicePlane()->GetOrigin(origin.data());
  return origin;
}

std::array<double, 3> SliceView::get_slice_position() const {
  if (!volume_) {
    return {0, 0, 0};
  }
  std::array<double, 3> position;
  vtk_image_->GetOrigin(position.data());
  const int axis = get_orientation_index();
  // Only the slice axis moves: origin 10, slice 4 and spacing 0.5 give 12, while the other two
  // coordinates stay at the image origin.
  position[axis] += slice_number_ * vtk_image_->GetSpacing()[axis];
  return position;
}

void SliceView::set_slice_position(const itk::Point<double, 3>& point) {
  if (!volume_) {
    return;
  }
  const Coord index = volume_->physicalToLogical(point);
  // An index outside the volume ends on the first or last slice, because set_slice_number clamps
  // it.
  set_slice_number(static_cast<int>(index[get_orientation_index()]));
}

// The values live in the image actor's property, so they can be set before a volume is loaded and
// survive a change of volume.
void SliceView::set_window_and_level(double window, double level) {
  image_actor_->GetProperty()->SetColorWindow(window);
  image_actor_->GetProperty()->SetColorLevel(level);
}

double SliceView::get_spacing() const {
  if (!volume_) {
    return 1.0;
  }
  return vtk_image_->GetSpacing()[get_orientation_index()];
}

bool SliceView::should_point_show(double x, double y, double z) const {
  if (!volume_) {
    return true;
  }
  const int axis = get_orientation_index();
  // The lower bound of the whole volume along the axis, whatever slice is shown.
  double bounds[6];
  vtk_image_->GetBounds(bounds);
  const double point[3] = {x, y, z};
  const double distance = std::abs(point[axis] - bounds[2 * axis]);
  const double spacing = vtk_image_->GetSpacing()[axis];
  // Adding half a spacing before the truncating cast rounds to the nearest slice. With spacing 2,
  // a distance of 6.9 gives 7.9 / 2 = 3.95, so slice 3, while 7 gives 8 / 2, so slice 4.
  return static_cast<int>((distance + spacing / 2) / spacing) == slice_number_;
}

}  // namespace zorvane
