// The principal-mode slider of the analysis panel on a 50-subject, 1,024-particle image
// project: the slider is moved one step at a time through its range, for the first three
// modes, and each step is timed from the slider's new value to the end of the first
// render of the window that shows the new mode shape complete (its warped mean surface,
// its particles and their colours). "shapes_per_s" is the number of steps over their
// total time (goal: at least 10), "mean_ms" and "max_ms" the steps' times. The mesh
// warper is prepared before the first timed step.
// Needs an X server (run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1); skips without one.
#include <benchmark/benchmark.h>
#include <vtkRenderWindow.h>
#include <vtkSmartPointer.h>

#include <QApplication>
#include <QDir>
#include <QSlider>
#include <QSpinBox>
#include <QVTKOpenGLNativeWidget.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "Analysis/AnalysisTool.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/MeshManager.h"
#include "Analyze/Shape.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Model/Session.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Viewer.h"
#include "DisplayFixtures.h"
#include "PopulationProject.h"
#include "WindowAccess.h"

namespace {

using Clock = std::chrono::steady_clock;
using zorvane::DisplayTestAccess;

struct ShapeWatch {
  zorvane::ZorvaneStudioApp* window = nullptr;
  //! The shape the first tile showed before the step; the step ends when another one shows.
  std::shared_ptr<zorvane::Shape> before;
  std::optional<Clock::time_point> shown;
  //! Renders of the window and their time, over all timed steps.
  int renders = 0;
  Clock::time_point render_start;
  double render_seconds = 0.0;
  //! When the step's first finished surface reached the window thread, and when the step's
  //! render began.
  std::optional<Clock::time_point> mesh_arrived;
  Clock::time_point shown_render_start;
};

void on_render_start(vtkObject*, unsigned long, void* client_data, void*) {
  static_cast<ShapeWatch*>(client_data)->render_start = Clock::now();
}

void on_render_end(vtkObject*, unsigned long, void* client_data, void*) {
  auto* watch = static_cast<ShapeWatch*>(client_data);
  if (watch->shown) {
    return;
  }
  watch->renders++;
  watch->render_seconds += std::chrono::duration<double>(Clock::now() - watch->render_start).count();
  const auto viewers = DisplayTestAccess::lightbox(*watch->window).get_viewers();
  if (viewers.empty()) {
    return;
  }
  const auto shape = viewers[0]->get_shape();
  if (shape && shape != watch->before && viewers[0]->is_mesh_ready() && viewers[0]->get_meshes().valid()) {
    watch->shown = Clock::now();
    watch->shown_render_start = watch->render_start;
  }
}

void BM_PcaModeSlider(benchmark::State& state) {
  if (!zorvane::bench::xServerReachable()) {
    state.SkipWithError("no X server reachable (run under xvfb-run)");
    return;
  }
  const auto& population = zorvane::bench::sharedPopulation();
  const QString saved_folder = QDir::currentPath();

  zorvane::ZorvaneStudioApp window;
  zorvane::bench::showMainWindow(window);
  window.open_project(QString::fromStdString(population.file));
  vtkRenderWindow* render_window = window.findChild<QVTKOpenGLNativeWidget*>("qvtkWidget")->renderWindow();
  ShapeWatch watch;
  watch.window = &window;
  zorvane::bench::RenderObservers observers(render_window, &watch, on_render_end, on_render_start);

  auto& tool = DisplayTestAccess::analysis_tool(window);
  auto& lightbox = DisplayTestAccess::lightbox(window);
  auto* slider = tool.findChild<QSlider*>("pcaSlider");
  auto* mode_box = tool.findChild<QSpinBox*>("pcaModeSpinBox");
  QObject::connect(window.session()->get_mesh_manager().get(), &zorvane::MeshManager::new_mesh, &window, [&watch] {
    if (!watch.mesh_arrived) {
      watch.mesh_arrived = Clock::now();
    }
  });
  // Where the time of the timed steps went: the slider's own handling (until setValue
  // returns), the wait for the surface, and the render that showed the step.
  double handled_seconds = 0.0, mesh_seconds = 0.0, to_render_seconds = 0.0;
  int split_steps = 0;
  // Runs `change` and waits until the first tile shows another shape, complete.
  auto timed = [&](auto change) -> std::optional<double> {
    const auto viewers = lightbox.get_viewers();
    watch.before = viewers.empty() ? nullptr : viewers[0]->get_shape();
    watch.shown.reset();
    watch.mesh_arrived.reset();
    const auto start = Clock::now();
    change();
    const auto handled = Clock::now();
    zorvane::bench::waitUntil([&] { return watch.shown.has_value(); }, std::chrono::minutes(2));
    if (!watch.shown) {
      return std::nullopt;
    }
    if (watch.mesh_arrived && *watch.mesh_arrived >= handled && watch.shown_render_start >= *watch.mesh_arrived) {
      handled_seconds += std::chrono::duration<double>(handled - start).count();
      mesh_seconds += std::chrono::duration<double>(*watch.mesh_arrived - handled).count();
      to_render_seconds += std::chrono::duration<double>(watch.shown_render_start - *watch.mesh_arrived).count();
      split_steps++;
    }
    return std::chrono::duration<double>(*watch.shown - start).count();
  };

  // The mode view and the warper's preparation, untimed.
  window.on_action_analysis_mode_triggered();
  const bool ready = timed([&] { tool.set_analysis_mode(zorvane::AnalysisTool::MODE_PCA_C); }).has_value();
  if (!ready || !slider || !mode_box || !slider->isEnabled()) {
    state.SkipWithError("the mode view never showed its shape");
    observers.remove();
    QDir::setCurrent(saved_folder);
    return;
  }

  // Waits, untimed, until the first tile shows the grid's shape complete.
  auto settle = [&] {
    return zorvane::bench::waitUntil(
        [&] {
          const auto viewers = lightbox.get_viewers();
          const auto shapes = lightbox.get_shapes();
          return !viewers.empty() && !shapes.empty() && viewers[0]->get_shape() == shapes[0] &&
                 viewers[0]->is_mesh_ready() && viewers[0]->get_meshes().valid();
        },
        std::chrono::minutes(2));
  };

  std::vector<double> steps;
  handled_seconds = mesh_seconds = to_render_seconds = 0.0;
  split_steps = 0;
  watch.renders = 0;
  watch.render_seconds = 0.0;
  for (auto _ : state) {
    for (int mode = 1; mode <= 3; mode++) {
      mode_box->setValue(mode);
      slider->setValue(slider->minimum());
      if (!settle()) {
        state.SkipWithError("a mode shape never showed");
        break;
      }
      for (int value = slider->minimum() + slider->singleStep(); value <= slider->maximum();
           value += slider->singleStep()) {
        const auto seconds = timed([&] { slider->setValue(value); });
        if (!seconds) {
          state.SkipWithError("a mode shape never showed");
          break;
        }
        steps.push_back(*seconds);
      }
    }
  }
  observers.remove();
  QDir::setCurrent(saved_folder);
  if (steps.empty()) {
    return;
  }
  double total = 0.0;
  for (double s : steps) total += s;
  state.counters["steps"] = static_cast<double>(steps.size());
  state.counters["shapes_per_s"] = steps.size() / total;
  state.counters["mean_ms"] = 1000.0 * total / steps.size();
  state.counters["max_ms"] = 1000.0 * *std::max_element(steps.begin(), steps.end());
  // The renders while a step waited for its shape (the settling between modes included).
  state.counters["renders_per_step"] = static_cast<double>(watch.renders) / steps.size();
  state.counters["render_ms"] = watch.renders ? 1000.0 * watch.render_seconds / watch.renders : 0.0;
  if (split_steps > 0) {
    state.counters["handled_ms"] = 1000.0 * handled_seconds / split_steps;
    state.counters["surface_ms"] = 1000.0 * mesh_seconds / split_steps;
    state.counters["to_render_ms"] = 1000.0 * to_render_seconds / split_steps;
  }
  window.prefs().set_saved();
}
BENCHMARK(BM_PcaModeSlider)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
