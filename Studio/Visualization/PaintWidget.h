#pragma once

#include <vtkObject.h>
#include <vtkSmartPointer.h>

class vtkPolygonalSurfacePointPlacer;
class vtkRenderWindowInteractor;
class vtkRenderer;

namespace zorvane {

class Viewer;

//! The free-form-constraint brush of one viewer tile. Keeps the tile's settings; painting
//! stays off for now, whatever the enabled state.
class PaintWidget : public vtkObject {
 public:
  static PaintWidget* New();
  vtkTypeMacro(PaintWidget, vtkObject);

  void set_viewer(Viewer* viewer) { viewer_ = viewer; }
  void SetDefaultRenderer(vtkRenderer* renderer);
  void SetCurrentRenderer(vtkRenderer* renderer);
  void SetInteractor(vtkRenderWindowInteractor* interactor);
  void SetEnabled(int enabled) { enabled_ = enabled != 0; }
  int GetEnabled() const { return enabled_ ? 1 : 0; }

  void set_brush_size(double size) { brush_size_ = size; }
  double get_brush_size() const { return brush_size_; }
  void set_point_placer(vtkSmartPointer<vtkPolygonalSurfacePointPlacer> placer);

 protected:
  PaintWidget();
  ~PaintWidget() override;

 private:
  PaintWidget(const PaintWidget&) = delete;
  void operator=(const PaintWidget&) = delete;

  Viewer* viewer_ = nullptr;
  vtkSmartPointer<vtkRenderer> default_renderer_;
  vtkSmartPointer<vtkRenderer> current_renderer_;
  vtkRenderWindowInteractor* interactor_ = nullptr;
  vtkSmartPointer<vtkPolygonalSurfacePointPlacer> point_placer_;
  bool enabled_ = false;
  double brush_size_ = 0;
};

}  // namespace zorvane
