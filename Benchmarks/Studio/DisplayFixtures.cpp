#include "DisplayFixtures.h"

#include <cstdlib>

// Last: the X headers define macros that clash with others.
#include <X11/Xlib.h>

namespace zorvane {
namespace bench {

bool xServerReachable() {
  static const bool reachable = [] {
    const char* display = std::getenv("DISPLAY");
    return display && *display && XOpenDisplay(nullptr) != nullptr;
  }();
  return reachable;
}

}  // namespace bench
}  // namespace zorvane
