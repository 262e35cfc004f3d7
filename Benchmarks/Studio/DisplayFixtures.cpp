/*
 * Hooks callbacks into a window's renders and runs the Qt event loop by hand for the rendering
 * benchmarks. Both timed waits end up in waitUntil, which handles events on the calling thread
 * until a condition holds or time runs out. RenderObservers keeps the tags VTK returns, so that
 * remove detaches just its own callbacks.
 */
#include "DisplayFixtures.h"

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>

#include "Interface/ZorvaneStudioApp.h"

// Last: the X headers define macros that clash with others.
#include <X11/Xlib.h>

namespace zorvane {
namespace bench {

RenderObservers::RenderObservers(vtkRenderWindow* window, void* client, RenderCallback on_end,
                                 RenderCallback on_start)
    : window_(window) {
  const auto observe = [&](unsigned long event, RenderCallback callback) {
    auto observer = vtkSmartPointer<vtkCallbackCommand>::New();
    observer->SetCallback(callback);
    observer->SetClientData(client);
    // The window takes its own reference to the command, which therefore outlives this local
    // pointer.
    return window_->AddObserver(event, observer);
  };
  end_tag_ = observe(vtkCommand::EndEvent, on_end);
  if (on_start) {
    start_tag_ = observe(vtkCommand::StartEvent, on_start);
  }
}

void RenderObservers::remove() {
  for (unsigned long* tag : {&end_tag_, &start_tag_}) {
    // VTK never hands out tag 0, so it marks an observer not attached; a second remove does
    // nothing.
    if (*tag) {
      window_->RemoveObserver(*tag);
      *tag = 0;
    }
  }
}

void showMainWindow(ZorvaneStudioApp& window) {
  window.initialize_vtk();
  window.resize(1280, 960);
  window.show();
  QApplication::processEvents();
}

void runEventsFor(std::chrono::milliseconds duration) {
  const auto start = std::chrono::steady_clock::now();
  waitUntil([&] { return std::chrono::steady_clock::now() - start > duration; }, duration + std::chrono::seconds(1));
}

bool xServerReachable() {
  // Evaluated on the first call; later changes to DISPLAY go unnoticed.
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
  // Tested before the clock, so a condition that already holds succeeds even with a zero timeout.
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
