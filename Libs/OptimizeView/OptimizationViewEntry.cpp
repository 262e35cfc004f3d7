// The view library's entry point, which the optimizer looks up when it loads the library
// (Optimize/OptimizationViewLibrary.h), and the display check that comes with it.
#include <cstdlib>
#include <memory>
#include <mutex>

#include "Optimize/OptimizationScene.h"
#include "OptimizeView/OptimizationWindow.h"

// Last: the X headers define macros (Success, None, Status, ...) that clash with others.
#include <X11/Xlib.h>

namespace {

std::unique_ptr<zorvane::OptimizationScene> createScene() { return std::make_unique<zorvane::OptimizationWindow>(); }

bool displayAvailable() {
  // The connection stays open: an X server that resets when its last client leaves
  // would otherwise be resetting just as the window opens.
  static std::mutex mutex;
  static Display* connection = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (!connection) {
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
      connection = XOpenDisplay(nullptr);
    }
  }
  return connection != nullptr;
}

const zorvane::OptimizationViewEntry entry{sizeof(zorvane::OptimizationViewEntry), zorvane::kOptimizationViewVersion,
                                           &createScene, &displayAvailable};

}  // namespace

extern "C" __attribute__((visibility("default"))) const zorvane::OptimizationViewEntry* zorvane_optimization_view() {
  return &entry;
}
