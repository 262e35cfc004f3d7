/*
 * Replaces four mouse actions of VTK's handle widget so that a left press can start either a point
 * drag or a shift of the whole plane. The press decides which one and stores it in offset_drag_;
 * moves and the release act on that flag. Point drags continue in vtkHandleWidget, while offsets
 * and right presses go to the plane widget with the handle's domain and plane indices. The release
 * returns the widget to its start state and announces the end of the interaction.
 */
#include "Visualization/StudioHandleWidget.h"

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkHandleRepresentation.h>
#include <vtkObjectFactory.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkSmartPointer.h>
#include <vtkWidgetCallbackMapper.h>
#include <vtkWidgetEvent.h>

#include "Visualization/PlaneWidget.h"

namespace zorvane {

StudioHandleWidget* StudioHandleWidget::New() {
  auto* widget = new StudioHandleWidget;
  // An object made with plain new needs this call to complete VTK's own set-up, which the standard
  // New macro would otherwise do.
  widget->InitializeObjectBase();
  return widget;
}

StudioHandleWidget::StudioHandleWidget() {
  // The base constructor has already bound these events; binding them again replaces its actions
  // and leaves its other bindings alone.
  CallbackMapper->SetCallbackMethod(vtkCommand::LeftButtonPressEvent, vtkWidgetEvent::Select, this,
                                    StudioHandleWidget::CustomSelectAction);
  CallbackMapper->SetCallbackMethod(vtkCommand::RightButtonPressEvent, vtkWidgetEvent::Scale, this,
                                    StudioHandleWidget::RightClickSelectAction);
  CallbackMapper->SetCallbackMethod(vtkCommand::MouseMoveEvent, vtkWidgetEvent::Move, this,
                                    StudioHandleWidget::CustomMoveAction);
  CallbackMapper->SetCallbackMethod(vtkCommand::LeftButtonReleaseEvent, vtkWidgetEvent::EndSelect, this,
                                    StudioHandleWidget::CustomEndSelectAction);
}

StudioHandleWidget::~StudioHandleWidget() = default;

void StudioHandleWidget::CustomSelectAction(vtkAbstractWidget* widget) {
  auto* self = static_cast<StudioHandleWidget*>(widget);
  const int x = self->Interactor->GetEventPosition()[0];
  const int y = self->Interactor->GetEventPosition()[1];
  self->WidgetRep->ComputeInteractionState(x, y);
  if (self->WidgetRep->GetInteractionState() == vtkHandleRepresentation::Outside) {
    return;
  }
  // Focus sends the following events to this handle even when the pointer leaves it. A handle with
  // a parent widget does not take it.
  if (!self->Parent) {
    self->GrabFocus(self->EventCallbackCommand);
  }
  // Shift is read only at the press, so letting go of the key during the drag does not turn it
  // into a point drag.
  if (self->Interactor->GetShiftKey()) {
    self->offset_start_y_ = y;
    self->offset_drag_ = true;
  }
  double position[2] = {static_cast<double>(x), static_cast<double>(y)};
  self->WidgetRep->StartWidgetInteraction(position);
  self->WidgetState = vtkHandleWidget::Active;
  static_cast<vtkHandleRepresentation*>(self->WidgetRep)->SetInteractionState(vtkHandleRepresentation::Selecting);
  vtkHandleWidget::GenericAction(self);
}

void StudioHandleWidget::CustomMoveAction(vtkAbstractWidget* widget) {
  auto* self = static_cast<StudioHandleWidget*>(widget);
  if (self->WidgetState == vtkHandleWidget::Active && self->offset_drag_) {
    // The plane follows the pointer; its points stay until the release re-seats them.
    const int y = self->Interactor->GetEventPosition()[1];
    if (self->plane_widget_) {
      // The offset is always measured from the press, not from the last move: pressed at y 200 and
      // now at 230, it is 30. Display y grows upwards, so dragging down gives a negative value.
      self->plane_widget_->set_plane_offset(self->domain_, self->plane_, y - self->offset_start_y_);
    }
    // Aborting the event keeps observers of lower priority, such as the interactor style, from
    // moving the camera as well.
    self->EventCallbackCommand->SetAbortFlag(1);
    self->Render();
    return;
  }
  vtkHandleWidget::MoveAction(widget);
}

void StudioHandleWidget::CustomEndSelectAction(vtkAbstractWidget* widget) {
  auto* self = static_cast<StudioHandleWidget*>(widget);
  // A release that follows no press on this handle has nothing to end.
  if (self->WidgetState != vtkHandleWidget::Active) {
    return;
  }
  // Finalizing may rebuild the owner's handles: keep this one alive until it is done.
  vtkSmartPointer<StudioHandleWidget> keep = self;
  self->WidgetState = vtkHandleWidget::Start;
  self->WidgetRep->Highlight(0);
  if (!self->Parent) {
    self->ReleaseFocus();
  }
  if (self->offset_drag_ && self->plane_widget_) {
    self->plane_widget_->finalize_plane_offset(self->domain_, self->plane_);
  }
  // Cleared on every release, so the next press without Shift starts a plain point drag.
  self->offset_drag_ = false;
  self->EventCallbackCommand->SetAbortFlag(1);
  self->EndInteraction();
  self->InvokeEvent(vtkCommand::EndInteractionEvent, nullptr);
  self->Render();
}

void StudioHandleWidget::RightClickSelectAction(vtkAbstractWidget* widget) {
  auto* self = static_cast<StudioHandleWidget*>(widget);
  const int* event = self->Interactor->GetEventPosition();
  double position[2] = {static_cast<double>(event[0]), static_cast<double>(event[1])};
  self->WidgetRep->StartWidgetInteraction(position);
  if (self->WidgetRep->GetInteractionState() == vtkHandleRepresentation::Outside) {
    return;
  }
  // The press ends here, so the interactor style does not begin its own right-button handling.
  self->EventCallbackCommand->SetAbortFlag(1);
  self->EndInteraction();
  if (self->plane_widget_) {
    self->plane_widget_->handle_right_click(self->domain_, self->plane_, self->point_);
  }
}

}  // namespace zorvane
