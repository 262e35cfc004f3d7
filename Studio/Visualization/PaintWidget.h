#pragma once

#include <vtkAbstractWidget.h>

class vtkPointPlacer;
class vtkPolyData;
class vtkRenderer;

namespace zorvane {

class StudioSphereRepresentation;
class Viewer;

//! The free-form-constraint brush of one viewer tile. While enabled, a translucent sphere
//! follows the pointer over the tile's surfaces; a left drag paints through the viewer at
//! every placed position. Presses with Shift, Alt or Control, and presses beside the
//! surfaces, go on to the camera. GUI thread only.
class PaintWidget : public vtkAbstractWidget {
 public:
  //! The widget's own event number for key presses (outside VTK's widget events).
  static constexpr unsigned long KeyPress = 100;
  enum WidgetState { Idle = 0, Painting = 1, Erasing = 2 };

  static PaintWidget* New();
  vtkTypeMacro(PaintWidget, vtkAbstractWidget);

  void SetEnabled(int enabled) override;
  void CreateDefaultRepresentation() override;
  void PrintSelf(std::ostream& os, vtkIndent indent) override;

  virtual void SetPointPlacer(vtkPointPlacer* placer);
  virtual vtkPointPlacer* GetPointPlacer() { return point_placer_; }
  virtual void SetRenderer(vtkRenderer* renderer);
  virtual vtkRenderer* GetRenderer() { return renderer_; }
  //! Reports a VTK error when the widget is not enabled; nothing else.
  virtual void Initialize(vtkPolyData* poly_data, int state);
  virtual void Initialize();

  void set_viewer(Viewer* viewer) { viewer_ = viewer; }
  //! The brush radius: drawn and painted alike.
  void set_brush_size(double size);
  double get_brush_size();
  int get_widget_state() const { return widget_state_; }
  StudioSphereRepresentation* get_brush() const { return brush_; }

 protected:
  PaintWidget();
  ~PaintWidget() override;

  static void StartPaintAction(vtkAbstractWidget* widget);
  static void EndPaintAction(vtkAbstractWidget* widget);
  static void MoveAction(vtkAbstractWidget* widget);
  static void StartEraseAction(vtkAbstractWidget* widget);
  static void EndEraseAction(vtkAbstractWidget* widget);
  static void LeaveAction(vtkAbstractWidget* widget);
  static void KeyPressAction(vtkAbstractWidget* widget);

 private:
  PaintWidget(const PaintWidget&) = delete;
  void operator=(const PaintWidget&) = delete;

  //! Places the brush on the surface under the display position and enters `state`;
  //! false (state unchanged) when the position is outside the renderer or misses the
  //! surfaces.
  bool use_point_placer(double display_position[2], int state);
  void hide_brush();
  bool modifier_held() const;

  int widget_state_ = Idle;
  vtkPointPlacer* point_placer_ = nullptr;
  vtkRenderer* renderer_ = nullptr;
  StudioSphereRepresentation* brush_ = nullptr;
  bool has_position_ = false;
  Viewer* viewer_ = nullptr;
};

}  // namespace zorvane
