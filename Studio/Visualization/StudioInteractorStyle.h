#pragma once

#include <vtkInteractorStyleTrackballCamera.h>

namespace zorvane {

class Lightbox;

//! The viewer grid's 3D interaction: VTK's trackball camera, plus ctrl-click picks on
//! surfaces, particle selection keys ('1', '2'), right clicks without motion, a reset key
//! ('r') and slice keys (Up/Down) routed to the grid. The wheel does not zoom. Rotations
//! and dollies clip with the bounds of every tile, since all tiles share one camera.
class StudioInteractorStyle : public vtkInteractorStyleTrackballCamera {
 public:
  static StudioInteractorStyle* New();
  vtkTypeMacro(StudioInteractorStyle, vtkInteractorStyleTrackballCamera);

  void set_lightbox(Lightbox* lightbox) { lightbox_ = lightbox; }

  void OnMouseMove() override;
  void OnLeftButtonDown() override;
  void OnRightButtonDown() override;
  void OnRightButtonUp() override;
  void OnMouseWheelForward() override;
  void OnMouseWheelBackward() override;
  void OnKeyDown() override;

  void Rotate() override;
  //! Right-button drag: zooms by 1.1^(dy * motion factor / viewport centre y).
  void Dolly() override;
  //! Parallel projection: divides the parallel scale; perspective: dollies the camera.
  void Dolly(double factor) override;

 protected:
  StudioInteractorStyle();
  ~StudioInteractorStyle() override;

 private:
  StudioInteractorStyle(const StudioInteractorStyle&) = delete;
  void operator=(const StudioInteractorStyle&) = delete;

  Lightbox* lightbox_ = nullptr;
  bool right_button_down_ = false;
  //! Whether the pointer moved since the last right-button press: a press and release
  //! without motion is a right click, with motion a dolly.
  bool moved_ = false;
};

}  // namespace zorvane
