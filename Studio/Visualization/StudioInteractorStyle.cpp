/*
 * Adds picks, keys and right clicks to VTK's trackball camera and hands them to the lightbox with
 * the pointer position. The right button needs three events to be understood: the press clears
 * moved_, motion while it is held sets it, and the release reports a click only if it is still
 * clear. Rotating and dollying also refresh the clipping range through the lightbox. Each use of
 * lightbox_ is guarded, so the camera works without one.
 */
#include "Visualization/StudioInteractorStyle.h"

#include <vtkCamera.h>
#include <vtkObjectFactory.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <cmath>
#include <string>

#include "Visualization/Lightbox.h"

namespace zorvane {

vtkStandardNewMacro(StudioInteractorStyle);

StudioInteractorStyle::StudioInteractorStyle() = default;

StudioInteractorStyle::~StudioInteractorStyle() = default;

void StudioInteractorStyle::OnMouseMove() {
  if (lightbox_) {
    lightbox_->handle_hover(Interactor->GetEventPosition());
  }
  if (right_button_down_) {
    moved_ = true;
  }
  Superclass::OnMouseMove();
}

void StudioInteractorStyle::OnLeftButtonDown() {
  if (Interactor->GetControlKey()) {
    // A ctrl-click places a landmark or plane point; the camera stays where it is.
    if (lightbox_) {
      lightbox_->handle_pick(Interactor->GetEventPosition(), true, true);
    }
    // Skipping the base class matters here, since the trackball style would start a spin on
    // ctrl-drag.
    return;
  }
  Superclass::OnLeftButtonDown();
}

void StudioInteractorStyle::OnRightButtonDown() {
  moved_ = false;
  right_button_down_ = true;
  Superclass::OnRightButtonDown();
}

void StudioInteractorStyle::OnRightButtonUp() {
  // The base class ends the dolly begun by the press before the click is handled.
  Superclass::OnRightButtonUp();
  right_button_down_ = false;
  if (moved_ || !lightbox_) {
    return;
  }
  int* position = Interactor->GetEventPosition();
  vtkRenderer* renderer = Interactor->FindPokedRenderer(position[0], position[1]);
  lightbox_->handle_right_click(position, renderer);
}

void StudioInteractorStyle::OnMouseWheelForward() {}

void StudioInteractorStyle::OnMouseWheelBackward() {}

void StudioInteractorStyle::OnKeyDown() {
  const char key_code = Interactor->GetKeyCode();
  const char* key_sym = Interactor->GetKeySym();
  // The key symbol can be null, which std::string must not be built from.
  const std::string key_symbol = key_sym ? key_sym : "";
  if (lightbox_) {
    int* position = Interactor->GetEventPosition();
    if (key_code == 'r') {
      lightbox_->reset_camera();
    } else if (key_code == '1') {
      lightbox_->handle_pick(position, true, false);
    } else if (key_code == '2') {
      lightbox_->handle_pick(position, false, false);
    }
    // Arrow keys have no character code, so they are matched by symbol.
    if (key_symbol == "Up" || key_symbol == "Down") {
      lightbox_->handle_key(position, key_symbol);
    }
  }
  Interactor->Render();
}

void StudioInteractorStyle::Rotate() {
  Superclass::Rotate();
  if (lightbox_) {
    lightbox_->reset_camera_clipping_range();
  }
}

void StudioInteractorStyle::Dolly() {
  if (!CurrentRenderer) {
    return;
  }
  const int dy = Interactor->GetEventPosition()[1] - Interactor->GetLastEventPosition()[1];
  const double* center = CurrentRenderer->GetCenter();
  // Scaling by the viewport centre makes the zoom depend on the share of the tile crossed. With a
  // motion factor of 10 and a centre at y 300, dragging up 30 pixels gives 1 and a zoom of 1.1;
  // dragging back gives 1 / 1.1 and restores the view.
  const double dyf = MotionFactor * dy / center[1];
  Dolly(std::pow(1.1, dyf));
}

void StudioInteractorStyle::Dolly(double factor) {
  if (!CurrentRenderer) {
    return;
  }
  vtkCamera* camera = CurrentRenderer->GetActiveCamera();
  if (camera->GetParallelProjection()) {
    // Under parallel projection, distance does not change apparent size, so the scale shrinks
    // instead: 110 becomes 100 for a factor of 1.1. The camera stays put, so the clipping range
    // needs no reset.
    camera->SetParallelScale(camera->GetParallelScale() / factor);
  } else {
    camera->Dolly(factor);
    if (AutoAdjustCameraClippingRange) {
      // The camera is shared: clip with the bounds of every tile, not only this one's.
      if (lightbox_) {
        lightbox_->reset_camera_clipping_range();
      } else {
        CurrentRenderer->ResetCameraClippingRange();
      }
    }
  }
  if (Interactor->GetLightFollowCamera()) {
    CurrentRenderer->UpdateLightsGeometryToFollowCamera();
  }
  Interactor->Render();
}

}  // namespace zorvane
