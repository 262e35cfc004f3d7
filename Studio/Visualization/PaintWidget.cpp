/*
 * Turns mouse events over one renderer into a brush that hovers, paints or erases. The constructor
 * ties each VTK event to a static callback, which casts the widget back to its own type; presses
 * and moves then hand the pointer position and a state to `use_point_placer`. That method finds
 * the surface point, moves the sphere there and, while painting, calls the viewer. The state stays
 * set between press and release, so moves carry the stroke on. Renderer, point placer and viewer
 * must be set before a stroke can paint.
 */
#include "Visualization/PaintWidget.h"

#include <vtkActor.h>
#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkObjectFactory.h>
#include <vtkPointPlacer.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>
#include <vtkWidgetCallbackMapper.h>
#include <vtkWidgetEvent.h>

#include "Visualization/StudioSphereRepresentation.h"
#include "Visualization/Viewer.h"

namespace zorvane {

vtkStandardNewMacro(PaintWidget);

PaintWidget::PaintWidget() {
  // The brush never changes the pointer's shape.
  ManagesCursorOff();
  CreateDefaultRepresentation();

  CallbackMapper->SetCallbackMethod(vtkCommand::LeftButtonPressEvent, vtkWidgetEvent::Select, this,
                                    PaintWidget::StartPaintAction);
  CallbackMapper->SetCallbackMethod(vtkCommand::LeftButtonReleaseEvent, vtkWidgetEvent::EndSelect, this,
                                    PaintWidget::EndPaintAction);
  CallbackMapper->SetCallbackMethod(vtkCommand::MouseMoveEvent, vtkWidgetEvent::Move, this, PaintWidget::MoveAction);
  // The widget events serve only as keys for the mapper, which keeps one callback per key.
  // Translate therefore stands for erasing and Scale for leaving the window, and a new action
  // needs a key not yet used here.
  CallbackMapper->SetCallbackMethod(vtkCommand::RightButtonPressEvent, vtkWidgetEvent::Translate, this,
                                    PaintWidget::StartEraseAction);
  CallbackMapper->SetCallbackMethod(vtkCommand::RightButtonReleaseEvent, vtkWidgetEvent::EndTranslate, this,
                                    PaintWidget::EndEraseAction);
  CallbackMapper->SetCallbackMethod(vtkCommand::LeaveEvent, vtkWidgetEvent::Scale, this, PaintWidget::LeaveAction);
  CallbackMapper->SetCallbackMethod(vtkCommand::KeyPressEvent, KeyPress, this, PaintWidget::KeyPressAction);
}

PaintWidget::~PaintWidget() = default;

void PaintWidget::SetEnabled(int enabled) { vtkAbstractWidget::SetEnabled(enabled); }

void PaintWidget::CreateDefaultRepresentation() {
  if (!WidgetRep) {
    auto* brush = StudioSphereRepresentation::New();
    SetWidgetRepresentation(brush);
    // Drops the reference from `New`. The base class holds its own, so `brush_` is a plain pointer
    // that stays valid as long as this representation is the widget's.
    brush->Delete();
    brush_ = brush;
  }
}

void PaintWidget::PrintSelf(std::ostream& os, vtkIndent indent) {
  vtkAbstractWidget::PrintSelf(os, indent);
  os << indent << "WidgetState: " << widget_state_ << endl;
}

// Keeps the bare pointer without taking a reference, so the caller must keep the placer alive
// while the widget uses it. `SetRenderer` does the same.
void PaintWidget::SetPointPlacer(vtkPointPlacer* placer) {
  if (point_placer_ != placer) {
    point_placer_ = placer;
    Modified();
  }
}

void PaintWidget::SetRenderer(vtkRenderer* renderer) {
  if (renderer_ != renderer) {
    renderer_ = renderer;
    Modified();
  }
}

void PaintWidget::Initialize(vtkPolyData*, int) {
  if (!GetEnabled()) {
    vtkErrorMacro(<< "Enable widget before initializing");
  }
}

void PaintWidget::Initialize() { Initialize(nullptr, 1); }

void PaintWidget::set_brush_size(double size) { brush_->get_sphere_source()->SetRadius(size); }

double PaintWidget::get_brush_size() { return brush_->get_sphere_source()->GetRadius(); }

bool PaintWidget::modifier_held() const {
  return Interactor->GetShiftKey() || Interactor->GetAltKey() || Interactor->GetControlKey();
}

void PaintWidget::hide_brush() {
  brush_->get_actor()->VisibilityOff();
  Render();
  has_position_ = false;
}

bool PaintWidget::use_point_placer(double display_position[2], int state) {
  const int x = static_cast<int>(display_position[0]);
  const int y = static_cast<int>(display_position[1]);
  if (!renderer_ || !renderer_->IsInViewport(x, y)) {
    return false;
  }
  double world_position[3];
  double orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // A miss hides the brush but leaves the state alone: a stroke dragged off the surface and back
  // goes on painting without a new press.
  if (!point_placer_ || !point_placer_->ComputeWorldPosition(renderer_, display_position, world_position, orientation)) {
    hide_brush();
    return false;
  }
  widget_state_ = state;
  brush_->get_actor()->SetPosition(world_position);
  brush_->get_actor()->VisibilityOn();
  // The state was set just above, so the press itself already paints at its position, before the
  // first move.
  if (widget_state_ == Painting && viewer_) {
    viewer_->handle_ffc_paint(display_position, world_position);
  }
  // Aborting keeps observers of lower priority, such as a camera style, from also acting on a
  // stroke's events. Plain hovering is not aborted.
  if (widget_state_ == Painting || widget_state_ == Erasing) {
    EventCallbackCommand->SetAbortFlag(1);
  }
  Render();
  return true;
}

void PaintWidget::StartPaintAction(vtkAbstractWidget* widget) {
  auto* self = static_cast<PaintWidget*>(widget);
  if (self->modifier_held()) {
    return;
  }
  const int* event = self->Interactor->GetEventPosition();
  double position[2] = {static_cast<double>(event[0]), static_cast<double>(event[1])};
  // A left press during an erase stroke is swallowed. With right down, left down, left up, the
  // state stays Erasing until the right button is released, because `EndPaintAction` ends only
  // Painting.
  if (self->widget_state_ == Erasing) {
    self->EventCallbackCommand->SetAbortFlag(1);
    return;
  }
  self->use_point_placer(position, Painting);
}

void PaintWidget::EndPaintAction(vtkAbstractWidget* widget) {
  auto* self = static_cast<PaintWidget*>(widget);
  if (self->widget_state_ == Painting) {
    self->widget_state_ = Idle;
  }
}

void PaintWidget::MoveAction(vtkAbstractWidget* widget) {
  auto* self = static_cast<PaintWidget*>(widget);
  self->has_position_ = true;
  const int* event = self->Interactor->GetEventPosition();
  double position[2] = {static_cast<double>(event[0]), static_cast<double>(event[1])};
  // Passing the current state back in lets one callback serve both cases: Idle just moves the
  // brush, Painting adds to the stroke.
  self->use_point_placer(position, self->widget_state_);
}

void PaintWidget::StartEraseAction(vtkAbstractWidget* widget) {
  auto* self = static_cast<PaintWidget*>(widget);
  if (self->modifier_held()) {
    return;
  }
  if (self->widget_state_ == Painting) {
    self->EventCallbackCommand->SetAbortFlag(1);
    return;
  }
  const int* event = self->Interactor->GetEventPosition();
  double position[2] = {static_cast<double>(event[0]), static_cast<double>(event[1])};
  self->use_point_placer(position, Erasing);
}

void PaintWidget::EndEraseAction(vtkAbstractWidget* widget) {
  auto* self = static_cast<PaintWidget*>(widget);
  if (self->widget_state_ == Erasing) {
    self->widget_state_ = Idle;
  }
}

// Only the sphere is hidden; a stroke in progress keeps its state until its button is released.
void PaintWidget::LeaveAction(vtkAbstractWidget* widget) { static_cast<PaintWidget*>(widget)->hide_brush(); }

void PaintWidget::KeyPressAction(vtkAbstractWidget* widget) {
  // Read only: the key goes on to the interactor style.
  static_cast<PaintWidget*>(widget)->Interactor->GetKeyCode();
}

}  // namespace zorvane
