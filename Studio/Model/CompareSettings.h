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

  bool operator==(const CompareSettings& other) const {
    return compare_enabled_ == other.compare_enabled_ && surface_distance_mode_ == other.surface_distance_mode_ &&
           original_checked_ == other.original_checked_ && groomed_checked_ == other.groomed_checked_ &&
           reconstructed_checked_ == other.reconstructed_checked_ &&
           mean_shape_checked_ == other.mean_shape_checked_ && opacity_ == other.opacity_;
  }
  bool operator!=(const CompareSettings& other) const { return !(*this == other); }
};

}  // namespace zorvane
