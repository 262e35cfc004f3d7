#pragma once

#include <vtkInteractorStyleImage.h>

namespace zorvane {

class Lightbox;

//! The viewer grid's interaction while images show as 2D slices: VTK's image style, plus
//! Up/Down slice keys routed to the grid and a window/level drag that the grid may copy
//! to every tile.
class StudioSliceInteractorStyle : public vtkInteractorStyleImage {
 public:
  static StudioSliceInteractorStyle* New();
  vtkTypeMacro(StudioSliceInteractorStyle, vtkInteractorStyleImage);

  void set_lightbox(Lightbox* lightbox) { lightbox_ = lightbox; }

  void OnLeftButtonDown() override;
  void OnRightButtonDown() override;
  void OnKeyDown() override;
  void WindowLevel() override;

 protected:
  StudioSliceInteractorStyle();
  ~StudioSliceInteractorStyle() override;

 private:
  StudioSliceInteractorStyle(const StudioSliceInteractorStyle&) = delete;
  void operator=(const StudioSliceInteractorStyle&) = delete;

  Lightbox* lightbox_ = nullptr;
};

}  // namespace zorvane
