#pragma once

#include <QPointer>

namespace zorvane {

class Lightbox;

//! How the viewer grid draws while a run streams its particles into it. Under software
//! OpenGL a multisampled frame of the grid costs about twice one without (every
//! sample of every pixel is tested and resolved), and the still surfaces cost most of
//! every frame, on processors the run is using: the frames of a run are drawn without
//! multisampling and as particle frames (the particles drawn over the kept picture of the
//! unchanged surfaces, Lightbox::set_particle_frames), and the frame after it with the
//! window's own setting again, so the picture a run leaves is drawn as every other is.
//!
//! Lives on the GUI thread, as the render window does.
class LiveFrames {
 public:
  //! From now on the grid's window draws without multisampling, its own setting kept,
  //! and the grid's particle redraws are particle frames. A second call before `end`
  //! changes nothing.
  void begin(Lightbox& lightbox);
  //! Gives the window its own multisampling back and ends the particle frames; nothing
  //! when not begun.
  void end();
  bool active() const { return active_; }

 private:
  //! The grid whose window draws the run's frames (its window is fixed once attached).
  QPointer<Lightbox> lightbox_;
  int samples_ = 0;
  bool active_ = false;
};

}  // namespace zorvane
