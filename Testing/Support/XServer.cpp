/*
 * Tries to connect up to 20 times, 100 ms apart, and remembers the outcome, success or failure,
 * for the rest of the process.
 */
#include "Support/XServer.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace zorvane {
namespace test {

bool xServerReachable() {
  // Initialising a static local runs the lambda once, even when several threads call.
  static const bool reachable = [] {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
      return false;
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (XOpenDisplay(nullptr)) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }();
  return reachable;
}

}  // namespace test
}  // namespace zorvane
