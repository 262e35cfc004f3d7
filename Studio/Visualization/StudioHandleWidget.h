#pragma once

#include <vtkHandleWidget.h>

namespace zorvane {

class PlaneWidget;

//! A draggable defining point of a cutting plane. Left drag moves the point over its
//! domain's surface; Shift-left drag shifts the whole plane along its normal (re-seated on
//! release); a right press opens the plane's menu. Keeps vtkHandleWidget's other bindings.
class StudioHandleWidget : public vtkHandleWidget {
 public:
  static StudioHandleWidget* New();

  void set_domain(int domain) { domain_ = domain; }
  int get_domain() const { return domain_; }
  void set_plane(int plane) { plane_ = plane; }
  int get_plane() const { return plane_; }
  void set_point(int point) { point_ = point; }
  int get_point() const { return point_; }
  void set_plane_widget(PlaneWidget* plane_widget) { plane_widget_ = plane_widget; }

 protected:
  StudioHandleWidget();
  ~StudioHandleWidget() override;

  static void CustomSelectAction(vtkAbstractWidget* widget);
  static void RightClickSelectAction(vtkAbstractWidget* widget);
  static void CustomMoveAction(vtkAbstractWidget* widget);
  static void CustomEndSelectAction(vtkAbstractWidget* widget);

 private:
  StudioHandleWidget(const StudioHandleWidget&) = delete;
  void operator=(const StudioHandleWidget&) = delete;

  int domain_ = -1;
  int plane_ = -1;
  int point_ = -1;
  PlaneWidget* plane_widget_ = nullptr;
  bool offset_drag_ = false;
  int offset_start_y_ = 0;
};

}  // namespace zorvane
