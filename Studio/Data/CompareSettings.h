#pragma once

namespace zorvane {

//! What the viewers overlay on every shape for comparison: the state of the compare
//! popup and of its tool button.
struct CompareSettings {
  //! The compare button is checked.
  bool compare_enabled_ = false;
  //! Colour by surface-to-surface distance instead of overlaying.
  bool surface_distance_mode_ = false;
  bool original_checked_ = false;
  bool groomed_checked_ = false;
  bool reconstructed_checked_ = false;
  bool mean_shape_checked_ = false;
  //! Overlay opacity, 0 to 1.
  float opacity_ = 1.0f;
};

}  // namespace zorvane
