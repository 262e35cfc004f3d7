#pragma once

#include <vtkWeakPointer.h>

class vtkRenderWindow;

namespace zorvane {

//! How the viewer grid draws while a run streams its particles into it. Under software
//! OpenGL a multisampled frame of the grid costs about twice one without (every
//! sample of every pixel is tested and resolved), on processors the run is using: the
//! frames of a run are drawn without multisampling, and the frame after it with the
//! window's own setting again, so the picture a run leaves is drawn as every other is.
//!
//! Lives on the GUI thread, as the render window does.
class LiveFrames {
 public:
  //! From now on `window` draws without multisampling; its own setting is kept. A second
  //! call before `end` changes nothing.
  void begin(vtkRenderWindow* window);
  //! Gives the window its own multisampling back; nothing when not begun.
  void end();
  bool active() const { return active_; }

 private:
  vtkWeakPointer<vtkRenderWindow> window_;
  int samples_ = 0;
  bool active_ = false;
};

}  // namespace zorvane
