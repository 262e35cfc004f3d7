// The live view of an optimization in the main window: a 50-subject, 1,024-particle image
// project optimized from the optimize panel (100 iterations per split and as many
// optimization iterations) while the grid's 16 tiles show the groomed surfaces and the
// particles as they move.
// - The redraws: every render of the window that shows particles newer than the last
//   render's while the run goes. While the shapes hold all 1,024 particles:
//   "redraws_per_s", the longest gap between two of them ("max_gap_ms") and the longest
//   time from the session's pull of a snapshot to the end of the render that shows it
//   ("max_pull_to_screen_ms"); a snapshot is at most one snapshot interval (100 ms) plus
//   one iteration old when it is pulled. Goal: at least 2 redraws a second, no gap above
//   500 ms. The renders of the run's result, once the panel has taken it, are not live
//   redraws: "result_after_ms" is the time from the last live redraw to the first of them.
// - The cost: the processor time of the whole application process from the click on
//   "Run Optimize" to the end of the run, against the command line's
//   (`zorvane optimize --name`) on an identical copy of the project, run in the same
//   benchmark iteration just before and just after the window's run and taken as the
//   mean of the two, so that a drift of the machine's speed cancels:
//   "cpu_vs_command_line", goal at most 1.05. "command_line_spread" is the difference of
//   the two command-line runs over their mean: the ratio means little when it is large.
// Needs an X server (run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1); skips without one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vtkPoints.h>
#include <vtkRenderWindow.h>
#include <vtkSmartPointer.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVTKOpenGLNativeWidget.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Model/Session.h"
#include "Optimize/LiveFrames.h"
#include "Optimize/OptimizeTool.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Viewer.h"
#include "DisplayFixtures.h"
#include "PopulationProject.h"
#include "WindowAccess.h"

namespace {

using Clock = std::chrono::steady_clock;
using zorvane::DisplayTestAccess;

constexpr int kParticles = 1024;
constexpr int kIterations = 100;

//! The user and system seconds of a resource report.
double seconds(const struct rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double processSeconds(int who) {
  struct rusage usage {};
  getrusage(who, &usage);
  return seconds(usage);
}

//! Processor seconds of this process's threads whose name starts with `prefix` (Mesa's
//! rasterizer threads are "llvmpipe-N").
double threadsSeconds(const std::string& prefix) {
  double seconds = 0.0;
  const long ticks = sysconf(_SC_CLK_TCK);
  QDir tasks("/proc/self/task");
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(task + "/comm"));
    if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith(prefix.c_str())) {
      continue;
    }
    QFile stat(tasks.filePath(task + "/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
      continue;
    }
    // The fields after the name, which is in parentheses: utime and stime are the 12th and 13th.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 12) {
      seconds += static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong()) / static_cast<double>(ticks);
    }
  }
  return seconds;
}

//! Processor seconds of `zorvane optimize --name <project>` run in the project's folder.
double commandLineSeconds(const std::string& project) {
  const std::string folder = QFileInfo(QString::fromStdString(project)).absolutePath().toStdString();
  const std::string name = QFileInfo(QString::fromStdString(project)).fileName().toStdString();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    execl(ZORVANE_PROGRAM, ZORVANE_PROGRAM, "optimize", "--name", name.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("zorvane optimize failed in " + folder);
  }
  return seconds(usage);
}

//! Shows the window with the project opened, its tiles' surfaces built (events run for
//! `settle`), in the optimize panel, as a user has it when starting a run.
void openInOptimizePanel(zorvane::ZorvaneStudioApp& window, const std::string& project,
                         std::chrono::milliseconds settle) {
  zorvane::bench::showMainWindow(window);
  window.open_project(QString::fromStdString(project));
  zorvane::bench::runEventsFor(settle);
  window.on_action_optimize_mode_triggered();
  QApplication::processEvents();
}

//! What the renders of the window show of the run.
struct RedrawWatch {
  zorvane::ZorvaneStudioApp* window = nullptr;
  //! The panel whose run is watched: once it no longer runs, renders show the result.
  zorvane::OptimizeTool* tool = nullptr;
  std::optional<Clock::time_point> result_shown;
  //! The time of the session's last pull of a snapshot, and whether the shapes held all
  //! their particles then.
  Clock::time_point pulled;
  bool full = false;
  //! The glyph points of the first tile at the last render.
  vtkMTimeType shown_points = 0;
  std::optional<Clock::time_point> last_redraw;
  std::vector<double> gaps_ms;
  double max_pull_to_screen_ms = 0.0;
  int redraws = 0;
  double full_seconds = 0.0;
  std::optional<Clock::time_point> full_since;
  //! Every render of the window during the run, and their time.
  int renders = 0;
  Clock::time_point render_start;
  double render_seconds = 0.0;
};

void on_render_start(vtkObject*, unsigned long, void* client_data, void*) {
  static_cast<RedrawWatch*>(client_data)->render_start = Clock::now();
}

void on_render_end(vtkObject*, unsigned long, void* client_data, void*) {
  auto* watch = static_cast<RedrawWatch*>(client_data);
  watch->renders++;
  watch->render_seconds += std::chrono::duration<double>(Clock::now() - watch->render_start).count();
  const auto viewers = DisplayTestAccess::lightbox(*watch->window).get_viewers();
  if (viewers.empty() || !viewers[0]->get_shape()) {
    return;
  }
  vtkPoints* points = viewers[0]->get_glyph_points();
  if (!points || points->GetMTime() == watch->shown_points) {
    return;
  }
  watch->shown_points = points->GetMTime();
  if (!watch->full || points->GetNumberOfPoints() != kParticles) {
    return;
  }
  const auto now = Clock::now();
  if (watch->tool && !watch->tool->is_running()) {
    if (!watch->result_shown) {
      watch->result_shown = now;
    }
    return;
  }
  if (watch->last_redraw) {
    watch->gaps_ms.push_back(std::chrono::duration<double, std::milli>(now - *watch->last_redraw).count());
  }
  watch->last_redraw = now;
  watch->max_pull_to_screen_ms =
      std::max(watch->max_pull_to_screen_ms, std::chrono::duration<double, std::milli>(now - watch->pulled).count());
  watch->redraws++;
}

void BM_LiveOptimizeView(benchmark::State& state) {
  if (!zorvane::bench::xServerReachable()) {
    state.SkipWithError("no X server reachable (run under xvfb-run)");
    return;
  }
  // Two identical projects: the command line's run writes its results into its own.
  QTemporaryDir app_folder, command_folder;
  const auto project = zorvane::bench::writePopulationProject(app_folder.path().toStdString(), 50, kParticles,
                                                              kIterations);
  const auto command_project = zorvane::bench::writePopulationProject(command_folder.path().toStdString(), 50,
                                                                      kParticles, kIterations);
  const QString saved_folder = QDir::currentPath();

  double app_cpu = 0.0, command_cpu = 0.0, app_wall = 0.0, gui_cpu = 0.0, raster_cpu = 0.0;
  RedrawWatch watch;
  double spread = 0.0;
  for (auto _ : state) {
    const double command_before = commandLineSeconds(command_project.file);
    zorvane::ZorvaneStudioApp window;
    // The groomed surfaces arrive before the run, as they have when a user starts one.
    openInOptimizePanel(window, project.file, std::chrono::seconds(5));

    watch = RedrawWatch();
    watch.window = &window;
    vtkRenderWindow* render_window = window.findChild<QVTKOpenGLNativeWidget*>("qvtkWidget")->renderWindow();
    zorvane::bench::RenderObservers observers(render_window, &watch, on_render_end, on_render_start);

    // The pull's time is noted before the window redraws: the window's own connection
    // goes after this one.
    auto session = window.session();
    QObject::disconnect(session.data(), &zorvane::Session::changed, &window,
                        &zorvane::ZorvaneStudioApp::apply_session_changes);
    QObject::connect(session.data(), &zorvane::Session::changed, &window, [&](zorvane::SessionChanges changes) {
      if (!changes.contains(zorvane::SessionChange::particles)) {
        return;
      }
      watch.pulled = Clock::now();
      const auto shapes = session->get_shapes();
      watch.full = !shapes.empty() &&
                   shapes[0]->get_particles().get_combined_local_particles().size() == 3 * kParticles;
      if (watch.full && !watch.full_since) {
        watch.full_since = watch.pulled;
      }
    });
    QObject::connect(session.data(), &zorvane::Session::changed, &window,
                     &zorvane::ZorvaneStudioApp::apply_session_changes);

    auto* tool = window.findChild<zorvane::OptimizeTool*>();
    watch.tool = tool;
    bool complete = false;
    Clock::time_point end;
    QObject::connect(tool, &zorvane::OptimizeTool::optimize_complete, [&]() {
      complete = true;
      end = Clock::now();
    });
    const double cpu_before = processSeconds(RUSAGE_SELF);
    const double gui_cpu_before = processSeconds(RUSAGE_THREAD);
    const double raster_cpu_before = threadsSeconds("llvmpipe");
    const auto start = Clock::now();
    tool->on_run_optimize_button_clicked();
    zorvane::bench::waitUntil([&] { return complete; }, std::chrono::minutes(20));
    app_cpu += processSeconds(RUSAGE_SELF) - cpu_before;
    gui_cpu += processSeconds(RUSAGE_THREAD) - gui_cpu_before;
    raster_cpu += threadsSeconds("llvmpipe") - raster_cpu_before;
    app_wall += std::chrono::duration<double>(end - start).count();
    if (watch.full_since) {
      // The live redraws end where the result's renders begin.
      const Clock::time_point live_end = watch.result_shown ? *watch.result_shown : end;
      watch.full_seconds = std::chrono::duration<double>(live_end - *watch.full_since).count();
    }
    observers.remove();
    window.prefs().set_saved();
    window.close();
    QApplication::processEvents();
    if (!complete) {
      state.SkipWithError("the run did not end");
      break;
    }
    const double command_after = commandLineSeconds(command_project.file);
    command_cpu += 0.5 * (command_before + command_after);
    spread = std::max(spread, std::abs(command_after - command_before) / (0.5 * (command_before + command_after)));
  }
  QDir::setCurrent(saved_folder);
  const auto iterations = static_cast<double>(state.iterations());
  std::sort(watch.gaps_ms.begin(), watch.gaps_ms.end());
  state.counters["cpu_vs_command_line"] = app_cpu / command_cpu;
  state.counters["app_cpu_s"] = app_cpu / iterations;
  state.counters["command_line_cpu_s"] = command_cpu / iterations;
  state.counters["command_line_spread"] = spread;
  state.counters["app_wall_s"] = app_wall / iterations;
  state.counters["redraws"] = watch.redraws;
  state.counters["redraws_per_s"] = watch.full_seconds > 0.0 ? watch.redraws / watch.full_seconds : 0.0;
  state.counters["max_gap_ms"] = watch.gaps_ms.empty() ? 0.0 : watch.gaps_ms.back();
  state.counters["median_gap_ms"] = watch.gaps_ms.empty() ? 0.0 : watch.gaps_ms[watch.gaps_ms.size() / 2];
  state.counters["max_pull_to_screen_ms"] = watch.max_pull_to_screen_ms;
  state.counters["result_after_ms"] = watch.result_shown && watch.last_redraw
                                          ? std::chrono::duration<double, std::milli>(*watch.result_shown -
                                                                                      *watch.last_redraw)
                                                .count()
                                          : 0.0;
  // Where the application's processor time beyond the run goes: its window thread (the
  // pulls, the tiles' updates, the drawing calls), Mesa's rasterizer threads (the renders
  // and the window's composition of its widgets) and every render of the window.
  state.counters["gui_thread_cpu_s"] = gui_cpu / iterations;
  state.counters["rasterizer_cpu_s"] = raster_cpu / iterations;
  state.counters["renders"] = watch.renders;
  state.counters["render_ms"] = watch.renders ? 1000.0 * watch.render_seconds / watch.renders : 0.0;
}
BENCHMARK(BM_LiveOptimizeView)->Iterations(1)->Unit(benchmark::kSecond);

// One frame of the live view, alone: the 50-subject project's 16 tiles with their
// surfaces and 1,024 particles each, redrawn as a new particle set is (the tiles' points
// rebuilt, the window rendered and composed with its widgets), with no run beside it.
// "frame_cpu_ms" is the processor time of the whole process per frame (Mesa's rendering
// threads included), "frame_ms" its wall time. The first argument: 0 draws the tiles as
// they are, 1 their surfaces alone, 2 their particles alone (what each part of the picture
// costs); the second: 1 draws the frames as the window draws those of a run (particle
// frames, no multisampling), 0 as it draws all others.
void BM_LiveFrame(benchmark::State& state) {
  if (!zorvane::bench::xServerReachable()) {
    state.SkipWithError("no X server reachable (run under xvfb-run)");
    return;
  }
  const auto& project = zorvane::bench::sharedPopulation();
  const QString saved_folder = QDir::currentPath();
  zorvane::ZorvaneStudioApp window;
  openInOptimizePanel(window, project.file, std::chrono::seconds(8));
  auto& lightbox = DisplayTestAccess::lightbox(window);
  const int part = static_cast<int>(state.range(0));
  for (const auto& viewer : lightbox.get_viewers()) {
    viewer->set_show_surface(part != 2);
    viewer->set_show_glyphs(part != 1);
  }
  auto& visualizer = DisplayTestAccess::visualizer(window);
  // The frames of a run, or those of the window outside one.
  zorvane::LiveFrames live;
  if (state.range(1) != 0) {
    live.begin(lightbox);
  }
  visualizer.update_samples();
  double cpu = 0.0, wall = 0.0;
  int frames = 0;
  for (auto _ : state) {
    const double before = processSeconds(RUSAGE_SELF);
    const auto start = Clock::now();
    visualizer.update_samples();
    // The window shows the frame once it has composed it with its widgets.
    QApplication::processEvents();
    wall += std::chrono::duration<double>(Clock::now() - start).count();
    cpu += processSeconds(RUSAGE_SELF) - before;
    frames++;
  }
  state.counters["frame_cpu_ms"] = frames ? 1000.0 * cpu / frames : 0.0;
  state.counters["frame_ms"] = frames ? 1000.0 * wall / frames : 0.0;
  window.prefs().set_saved();
  window.close();
  QApplication::processEvents();
  QDir::setCurrent(saved_folder);
}
BENCHMARK(BM_LiveFrame)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"part", "live"})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
