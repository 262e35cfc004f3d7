// What the rendering benchmarks of the application share: the X server check and a grid
// in an off-screen window with its session and display controller.
#pragma once

#include <vtkGenericRenderWindowInteractor.h>
#include <vtkObject.h>
#include <vtkRenderWindow.h>
#include <vtkSmartPointer.h>

#include <QSharedPointer>

#include <chrono>
#include <functional>

#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Visualizer.h"

namespace zorvane {

class ZorvaneStudioApp;

namespace bench {

//! A VTK observer's callback: (caller, event, client data, call data).
using RenderCallback = void (*)(vtkObject*, unsigned long, void*, void*);

//! Calls `on_end` (and `on_start`, when given) with `client` at the end (start) of every
//! render of `window`, until `remove` (the window must outlive that call).
class RenderObservers {
 public:
  RenderObservers(vtkRenderWindow* window, void* client, RenderCallback on_end, RenderCallback on_start = nullptr);
  void remove();

 private:
  vtkRenderWindow* window_;
  unsigned long end_tag_ = 0;
  unsigned long start_tag_ = 0;
};

//! Readies a main window as the population benchmarks use it: its render window bound,
//! 1280 x 960, shown, and its first events handled.
void showMainWindow(ZorvaneStudioApp& window);

//! Runs the event loop, asleep between events, for `duration` (e.g. to let an opened
//! project's surfaces arrive).
void runEventsFor(std::chrono::milliseconds duration);

//! Whether an X server answers (run the benchmarks under xvfb-run). The connection stays
//! open so that Xvfb does not reset between windows.
bool xServerReachable();

//! Runs the event loop until `done` holds, as the application's own loop runs: asleep
//! between events (a loop that polls would spend a processor the application does not).
//! False when `timeout` passed first.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

//! A session (groomed display) and a display controller bound to a grid in an off-screen
//! 800 x 800 window with an interactor that takes no events (the orientation marker needs
//! one, as in the application's window).
struct OffscreenGrid {
  Preferences prefs;
  QSharedPointer<Session> session = QSharedPointer<Session>::create(prefs);
  QSharedPointer<Visualizer> visualizer = QSharedPointer<Visualizer>::create(prefs);
  QSharedPointer<Lightbox> lightbox = QSharedPointer<Lightbox>::create();
  vtkSmartPointer<vtkRenderWindow> window = vtkSmartPointer<vtkRenderWindow>::New();
  vtkSmartPointer<vtkGenericRenderWindowInteractor> interactor =
      vtkSmartPointer<vtkGenericRenderWindowInteractor>::New();

  OffscreenGrid() {
    session->set_display_mode(DisplayMode::Groomed);
    window->SetOffScreenRendering(1);
    window->SetSize(800, 800);
    interactor->SetRenderWindow(window);
    visualizer->set_lightbox(lightbox);
    visualizer->set_session(session);
    lightbox->set_render_window(window);
  }
  // The grid goes before the window it draws into.
  ~OffscreenGrid() {
    visualizer.reset();
    lightbox.reset();
  }
};

}  // namespace bench
}  // namespace zorvane
