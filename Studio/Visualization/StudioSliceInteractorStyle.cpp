/*
 * Extends VTK's image style by sending the Up and Down keys, and the window and level of a drag,
 * to the lightbox.
 */
#include "Visualization/StudioSliceInteractorStyle.h"

#include <vtkImageProperty.h>
#include <vtkObjectFactory.h>
#include <vtkRenderWindowInteractor.h>

#include <string>

#include "Visualization/Lightbox.h"

namespace zorvane {

vtkStandardNewMacro(StudioSliceInteractorStyle);

StudioSliceInteractorStyle::StudioSliceInteractorStyle() = default;

StudioSliceInteractorStyle::~StudioSliceInteractorStyle() = default;

void StudioSliceInteractorStyle::OnLeftButtonDown() { Superclass::OnLeftButtonDown(); }

void StudioSliceInteractorStyle::OnRightButtonDown() { Superclass::OnRightButtonDown(); }

void StudioSliceInteractorStyle::OnKeyDown() {
  const char* key_sym = Interactor->GetKeySym();
  const std::string key_symbol = key_sym ? key_sym : "";
  if (lightbox_ && (key_symbol == "Up" || key_symbol == "Down")) {
    lightbox_->handle_key(Interactor->GetEventPosition(), key_symbol);
  }
  // Renders after any key, handled or not.
  Interactor->Render();
}

void StudioSliceInteractorStyle::WindowLevel() {
  // The base class must run first: it writes the drag's new values into CurrentImageProperty, and
  // reading earlier would pass on those of the previous step. The property is null when the style
  // has no image to adjust.
  Superclass::WindowLevel();
  if (lightbox_ && CurrentImageProperty) {
    lightbox_->set_shared_window_and_level(CurrentImageProperty->GetColorWindow(),
                                           CurrentImageProperty->GetColorLevel());
  }
}

}  // namespace zorvane
