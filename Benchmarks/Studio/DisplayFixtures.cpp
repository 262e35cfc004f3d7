#include "DisplayFixtures.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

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

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // Wakes the wait now and then, to look at the clock.
  QTimer wake;
  wake.start(10);
  const auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (std::chrono::steady_clock::now() - start > timeout) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace bench
}  // namespace zorvane
