// Opening a project in the main window: a 100-subject project (small groomed spheres with
// particles) opened again and again, after a first open that brought its files into the
// system's cache. A reference without a goal: "vs_session_load" compares the window's
// whole open with the session's bare load of the same file in the same run, and
// "renders" counts the renders of the viewer grid's window that one open triggers.
// Needs an X server (run under xvfb-run); skips without one.
#include <benchmark/benchmark.h>
#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkRenderWindow.h>
#include <vtkSmartPointer.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QVTKOpenGLNativeWidget.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "Interface/ZorvaneStudioApp.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Support/AnalysisProjects.h"

// Last: the X headers define macros that clash with others.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSubjects = 100;

bool x_server_reachable() {
  static const bool reachable = [] {
    const char* display = std::getenv("DISPLAY");
    return display && *display && XOpenDisplay(nullptr) != nullptr;
  }();
  return reachable;
}

void count_render(vtkObject*, unsigned long, void* client_data, void*) { ++*static_cast<int*>(client_data); }

void BM_OpenProject(benchmark::State& state) {
  if (!x_server_reachable()) {
    state.SkipWithError("no X server (run under xvfb-run)");
    return;
  }
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString();
  zorvane::test::AnalysisStudy study;
  study.subjects = kSubjects;
  study.particles = 64;
  study.resolution = 16;
  auto project = zorvane::test::makeAnalysisProject(path, study);
  const std::string file = path + "/bench.zvproj";
  if (!project->save(file)) {
    state.SkipWithError("could not write the project");
    return;
  }
  const QString name = QString::fromStdString(file);
  const QString previous_folder = QDir::currentPath();
  QDir::setCurrent(folder.path());

  zorvane::ZorvaneStudioApp window;
  window.initialize_vtk();
  window.show();
  QApplication::processEvents();
  vtkRenderWindow* render_window = window.findChild<QVTKOpenGLNativeWidget*>("qvtkWidget")->renderWindow();
  int renders = 0;
  auto counter = vtkSmartPointer<vtkCallbackCommand>::New();
  counter->SetCallback(count_render);
  counter->SetClientData(&renders);
  render_window->AddObserver(vtkCommand::StartEvent, counter);

  window.open_project(name);  // fills the system's file cache
  QApplication::processEvents();

  double window_seconds = 0.0;
  double session_seconds = 0.0;
  int opens = 0;
  renders = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    window.open_project(name);
    QApplication::processEvents();
    window_seconds += std::chrono::duration<double>(Clock::now() - start).count();

    state.PauseTiming();
    Preferences prefs;
    zorvane::Session session(prefs);
    start = Clock::now();
    session.load_project(name);
    session_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    opens++;
    state.ResumeTiming();
  }
  state.counters["renders"] = static_cast<double>(renders) / opens;
  state.counters["ms_open"] = 1000.0 * window_seconds / opens;
  state.counters["vs_session_load"] = window_seconds / session_seconds;
  render_window->RemoveObserver(counter);
  QDir::setCurrent(previous_folder);
}
BENCHMARK(BM_OpenProject)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
