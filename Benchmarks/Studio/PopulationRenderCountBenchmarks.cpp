// How often the main window draws its grid for one user action, on the 16-tile grid of a
// 50-subject, 1,024-particle image project: opening the project, a groom's and an
// optimize run's completion (the panels' completion signals, without the runs), a mode
// switch, a feature-map change, a step of the principal-mode slider and a landmark placed with
// ctrl-click in the data tool. Each action is
// counted from its start until every tile shows its complete meshes and the window has
// been quiet for a while: "<action>_renders" are the renders of the window, each of which
// draws every visible tile; "<action>_tile_max" is how often the most drawn tile was
// drawn; "<action>_passes" are the passes the window's refresh made for it (a refresh that
// changes the session has to go round again). The goal is one of each: every visible tile
// drawn once per action, in one pass.
// Needs an X server (run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1); skips without one.
#include <benchmark/benchmark.h>
#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QVTKOpenGLNativeWidget.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Analysis/AnalysisTool.h"
#include "Groom/GroomTool.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Model/Session.h"
#include "Optimize/OptimizeTool.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Viewer.h"
#include "DisplayFixtures.h"
#include "PopulationProject.h"
#include "Studio/TileChecks.h"
#include "WindowAccess.h"

namespace {

using zorvane::DisplayTestAccess;

//! Counts the renders of the window and the draws of every tile's renderer while it lives.
class DrawCount {
 public:
  DrawCount(vtkRenderWindow* window, zorvane::Lightbox& lightbox) : window_(window) {
    window_tag_ = window_->AddObserver(vtkCommand::EndEvent, counter(&renders_));
    for (const auto& viewer : lightbox.get_viewers()) {
      if (!viewer->get_shape()) continue;
      vtkRenderer* renderer = viewer->get_renderer();
      tiles_.push_back({renderer, renderer->AddObserver(vtkCommand::EndEvent, counter(&draws_[renderer]))});
    }
  }
  ~DrawCount() {
    window_->RemoveObserver(window_tag_);
    for (const auto& [renderer, tag] : tiles_) renderer->RemoveObserver(tag);
  }
  int renders() const { return renders_; }
  //! Draws of the most drawn tile that showed a shape when counting began.
  int tile_max() const {
    int most = 0;
    for (const auto& entry : draws_) most = std::max(most, entry.second);
    return most;
  }

 private:
  static vtkSmartPointer<vtkCallbackCommand> counter(int* count) {
    auto command = vtkSmartPointer<vtkCallbackCommand>::New();
    command->SetClientData(count);
    command->SetCallback([](vtkObject*, unsigned long, void* client, void*) { ++*static_cast<int*>(client); });
    return command;
  }

  vtkRenderWindow* window_;
  unsigned long window_tag_ = 0;
  int renders_ = 0;
  std::map<vtkRenderer*, int> draws_;
  std::vector<std::pair<vtkRenderer*, unsigned long>> tiles_;
};

//! The population with a feature volume per subject (its groomed image), so that the
//! feature-map box has an entry; written once, beside the shared population.
std::string featureProject() {
  static QTemporaryDir folder;
  static const std::string file = [] {
    const auto& population = zorvane::bench::sharedPopulation();
    zorvane::Project project;
    project.load(population.file);
    const auto subjects = project.get_subjects();
    for (size_t i = 0; i < subjects.size(); i++) {
      subjects[i]->set_feature_filenames({{"distance", population.groomed[i]}});
    }
    // Saved beside the population's files: the project's relative names stay valid.
    const std::string name = QFileInfo(QString::fromStdString(population.file)).absolutePath().toStdString() +
                             "/with_features.zvproj";
    project.save(name);
    return name;
  }();
  return file;
}

void BM_RendersPerAction(benchmark::State& state) {
  if (!zorvane::bench::xServerReachable()) {
    state.SkipWithError("no X server reachable (run under xvfb-run)");
    return;
  }
  const std::string file = featureProject();
  const QString saved_folder = QDir::currentPath();
  zorvane::ZorvaneStudioApp window;
  zorvane::bench::showMainWindow(window);
  vtkRenderWindow* render_window = window.findChild<QVTKOpenGLNativeWidget*>("qvtkWidget")->renderWindow();
  auto& lightbox = DisplayTestAccess::lightbox(window);

  // Until the tiles show their complete meshes, then quiet for 1.5 s.
  auto settle = [&] {
    zorvane::bench::waitUntil([&] { return zorvane::test::tilesShowCompleteMeshes(lightbox); },
                              std::chrono::minutes(2));
    zorvane::bench::runEventsFor(std::chrono::milliseconds(1500));
  };
  std::map<std::string, std::pair<int, int>> counts;
  std::map<std::string, int> passes;
  auto count = [&](const std::string& name, const std::function<void()>& action) {
    DrawCount draws(render_window, lightbox);
    const int passes_before = DisplayTestAccess::refresh_passes(window);
    action();
    settle();
    counts[name] = {draws.renders(), draws.tile_max()};
    passes[name] = DisplayTestAccess::refresh_passes(window) - passes_before;
  };

  for (auto _ : state) {
    {
      DrawCount draws(render_window, lightbox);
      const int passes_before = DisplayTestAccess::refresh_passes(window);
      window.open_project(QString::fromStdString(file));
      settle();
      counts["open"] = {draws.renders(), 0};
      passes["open"] = DisplayTestAccess::refresh_passes(window) - passes_before;
    }
    counts["open"].second = counts["open"].first;
    state.counters["tiles"] = static_cast<double>(lightbox.get_viewers().size());

    auto action = [&](const char* name) { return window.findChild<QAction*>(name); };
    count("mode_switch", [&] { action("action_groom_mode")->trigger(); });
    count("groom_complete", [&] { Q_EMIT window.findChild<zorvane::GroomTool*>()->groom_complete(); });
    action("action_optimize_mode")->trigger();
    settle();
    count("optimize_complete", [&] { Q_EMIT window.findChild<zorvane::OptimizeTool*>()->optimize_complete(); });
    auto* features = window.findChild<QComboBox*>("features");
    if (features && features->count() > 1) {
      count("feature_map", [&] { features->setCurrentIndex(1); });
    }
    action("action_analysis_mode")->trigger();
    auto& tool = DisplayTestAccess::analysis_tool(window);
    tool.set_analysis_mode(zorvane::AnalysisTool::MODE_PCA_C);
    settle();
    auto* slider = tool.findChild<QSlider*>("pcaSlider");
    if (slider && slider->isEnabled()) {
      count("pca_step", [&] { slider->setValue(slider->value() + slider->singleStep()); });
    }
    action("action_import_mode")->trigger();
    settle();
    auto session = window.session();
    session->set_landmarks_active(true);
    session->set_placing_landmark(-1);
    count("landmark_edit", [&] {
      zorvane::PickResult pick;
      pick.shape_index_ = 0;
      pick.domain_ = 0;
      session->handle_ctrl_click(pick);
    });
  }
  for (const auto& [name, value] : counts) {
    state.counters[name + "_renders"] = value.first;
    state.counters[name + "_tile_max"] = value.second;
  }
  for (const auto& [name, value] : passes) {
    state.counters[name + "_passes"] = value;
  }
  QDir::setCurrent(saved_folder);
  window.prefs().set_saved();
}
BENCHMARK(BM_RendersPerAction)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
