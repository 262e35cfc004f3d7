#pragma once

#include <string>

namespace zorvane {

//! Which of a shape's three mesh sets is shown.
enum class DisplayMode { Original = 0, Groomed = 1, Reconstructed = 2 };

//! "Original", "Groomed" or "Reconstructed"; a value outside the enumeration gives "Original".
std::string display_mode_to_string(DisplayMode mode);

//! Exactly "Groomed" or "Reconstructed" (case matters); anything else is Original.
DisplayMode string_to_display_mode(const std::string& text);

}  // namespace zorvane
