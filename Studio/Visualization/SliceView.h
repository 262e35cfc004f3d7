#pragma once

#include <vtkSmartPointer.h>

#include <array>
#include <memory>
#include <string>

class vtkActor;
class vtkCutter;
class vtkImageActor;
class vtkImageData;
class vtkImageSliceMapper;
class vtkPolyData;
class vtkPolyDataMapper;
class vtkStripper;
class vtkTransformPolyDataFilter;

namespace itk {
template <typename TCoordRep, unsigned int NPointDimension>
class Point;
}  // namespace itk

namespace zorvane {

class Image;
class Viewer;

//! One slice of an image volume inside a viewer tile, with the contour of the shape's
//! domain-0 mesh on it; decides which particles lie on the slice. Without a volume it
//! shows nothing, lets every particle show and leaves the camera in perspective.
class SliceView {
 public:
  enum SliceChange { Down = 0, Up = 1 };

  explicit SliceView(Viewer* owner);
  ~SliceView();
  SliceView(const SliceView&) = delete;
  SliceView& operator=(const SliceView&) = delete;

  void set_volume(std::shared_ptr<Image> volume);
  bool is_image_loaded() const { return volume_ != nullptr; }
  //! Draws the contour of this mesh on the slice; ignored until a volume is set.
  void set_mesh(vtkSmartPointer<vtkPolyData> poly_data);
  void set_orientation(int axis);
  int get_orientation_index() const;

  //! Moves to the middle slice and looks at it along the slice axis, in parallel projection.
  void update_camera();
  void update_renderer();
  void update_extent();

  //! Clamped to the volume's slices; renders and lets the owner show that slice's particles.
  void set_slice_number(int slice);
  void change_slice(SliceChange change);
  //! The physical position of the current slice: the image origin moved along the axis.
  std::array<double, 3> get_slice_position() const;
  //! Moves to the slice nearest to a physical point (halves go to the higher slice).
  void set_slice_position(const itk::Point<double, 3>& point);
  //! "Up" or "Down" moves one slice; returns the origin of the slice plane.
  std::array<double, 3> handle_key(const std::string& key);

  void set_window_and_level(double window, double level);
  //! The spacing along the slice axis, 1.0 without a volume.
  double get_spacing() const;

  //! Whether a particle lies on the current slice: its distance from the volume's lower
  //! bound along the axis, in slices, rounded to the nearest slice.
  bool should_point_show(double x, double y, double z) const;
  Viewer* get_viewer() const { return viewer_; }

 private:
  Viewer* viewer_;
  vtkSmartPointer<vtkImageActor> image_actor_;
  vtkSmartPointer<vtkImageSliceMapper> slice_mapper_;
  std::shared_ptr<Image> volume_;
  vtkSmartPointer<vtkImageData> vtk_image_;
  int slice_number_ = 0;

  vtkSmartPointer<vtkTransformPolyDataFilter> transform_filter_;
  vtkSmartPointer<vtkCutter> cutter_;
  vtkSmartPointer<vtkStripper> stripper_;
  vtkSmartPointer<vtkPolyDataMapper> cut_mapper_;
  vtkSmartPointer<vtkActor> cut_actor_;
  vtkSmartPointer<vtkPolyData> current_poly_data_;
};

}  // namespace zorvane
