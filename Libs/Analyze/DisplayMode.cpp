/*
 * Converts display modes to names and back; both directions fall back to the original mode, so
 * each name produced here reads back as the mode it came from.
 */
#include "Analyze/DisplayMode.h"

namespace zorvane {

std::string display_mode_to_string(DisplayMode mode) {
  switch (mode) {
    case DisplayMode::Reconstructed:
      return "Reconstructed";
    case DisplayMode::Groomed:
      return "Groomed";
    default:
      return "Original";
  }
}

DisplayMode string_to_display_mode(const std::string& text) {
  if (text == "Groomed") {
    return DisplayMode::Groomed;
  }
  if (text == "Reconstructed") {
    return DisplayMode::Reconstructed;
  }
  return DisplayMode::Original;
}

}  // namespace zorvane
