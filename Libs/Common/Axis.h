#pragma once

#include <string>

namespace zorvane {

//! A coordinate axis. Kept apart from Zorvane.h so that headers naming an axis need
//! no image-library header.
enum Axis { invalid = -1, X, Y, Z };

//! "X", "Y" or "Z" in either case; anything else is invalid.
Axis toAxis(const std::string& str);
std::string axisToString(Axis axis);
bool axis_is_valid(const Axis& axis);

}  // namespace zorvane
