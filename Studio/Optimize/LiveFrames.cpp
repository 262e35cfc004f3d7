#include "Optimize/LiveFrames.h"

#include <vtkRenderWindow.h>

namespace zorvane {

void LiveFrames::begin(vtkRenderWindow* window) {
  if (active_ || !window) {
    return;
  }
  window_ = window;
  samples_ = window->GetMultiSamples();
  active_ = true;
  window->SetMultiSamples(0);
}

void LiveFrames::end() {
  if (!active_) {
    return;
  }
  active_ = false;
  if (window_) {
    window_->SetMultiSamples(samples_);
  }
  window_ = nullptr;
}

}  // namespace zorvane
