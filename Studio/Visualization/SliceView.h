#pragma once

#include <vtkSmartPointer.h>

#include <memory>

class vtkActor;
class vtkCutter;
class vtkImageActor;
class vtkImageSliceMapper;
class vtkPolyData;
class vtkPolyDataMapper;
class vtkStripper;
class vtkTransformPolyDataFilter;

namespace zorvane {

class Image;
class Viewer;

//! One slice of an image volume inside a viewer tile, with the contour of the shape's
//! domain-0 mesh on it; decides which particles lie on the slice. Without a volume it
//! shows nothing and lets every particle show.
class SliceView {
 public:
  explicit SliceView(Viewer* owner);
  ~SliceView();
  SliceView(const SliceView&) = delete;
  SliceView& operator=(const SliceView&) = delete;

  void set_volume(std::shared_ptr<Image> volume);
  bool is_image_loaded() const { return volume_ != nullptr; }
  void set_mesh(vtkSmartPointer<vtkPolyData> poly_data);
  void set_orientation(int axis);
  int get_orientation_index() const;

  void update_camera();
  void update_renderer();

  bool should_point_show(double x, double y, double z) const;
  Viewer* get_viewer() const { return viewer_; }

 private:
  Viewer* viewer_;
  vtkSmartPointer<vtkImageActor> image_actor_;
  vtkSmartPointer<vtkImageSliceMapper> slice_mapper_;
  std::shared_ptr<Image> volume_;
  int slice_number_ = 0;

  vtkSmartPointer<vtkTransformPolyDataFilter> transform_filter_;
  vtkSmartPointer<vtkCutter> cutter_;
  vtkSmartPointer<vtkStripper> stripper_;
  vtkSmartPointer<vtkPolyDataMapper> cut_mapper_;
  vtkSmartPointer<vtkActor> cut_actor_;
  vtkSmartPointer<vtkPolyData> current_poly_data_;
};

}  // namespace zorvane
