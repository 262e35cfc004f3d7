/*
 * Turns a run's cheaper drawing on and off for one grid: begin saves the window's sample count
 * before zeroing it, and end writes it back.
 */
#include "Optimize/LiveFrames.h"

#include <vtkRenderWindow.h>

#include "Visualization/Lightbox.h"

namespace zorvane {

void LiveFrames::begin(Lightbox& lightbox) {
  vtkRenderWindow* window = lightbox.get_render_window();
  if (active_ || !window) {
    return;
  }
  lightbox_ = &lightbox;
  samples_ = window->GetMultiSamples();
  active_ = true;
  window->SetMultiSamples(0);
  lightbox.set_particle_frames(true);
}

void LiveFrames::end() {
  if (!active_) {
    return;
  }
  active_ = false;
  // Null when the lightbox was destroyed since begin; then there is nothing to restore.
  if (lightbox_) {
    lightbox_->set_particle_frames(false);
    lightbox_->get_render_window()->SetMultiSamples(samples_);
  }
  lightbox_ = nullptr;
}

}  // namespace zorvane
