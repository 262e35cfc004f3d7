// The PCA montage renders (2N + 1) x M tiles through Visualizer::export_to_pixmap and
// composes them with their labels. Goal: one preview with N = 2 and three modes (15
// tiles) of 512 x 512 within 1.2x of 15 bare export_to_pixmap calls of the same size in
// the same run ("vs_tiles"): composing, labels and fetching the mode shapes cost little.
// The 1024 x 1024 case is a reference without a goal. Needs an X server (skips without).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QPixmap>
#include <QSharedPointer>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>

#include "Analysis/AnalysisTool.h"
#include "Analyze/ShapeModel.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/Shape.h"
#include "DisplayFixtures.h"
#include "Interface/ExportImageDialog.h"
#include "Support/AnalysisProjects.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_PcaMontagePreview(benchmark::State& state) {
  if (!zorvane::bench::xServerReachable()) {
    state.SkipWithError("no X server reachable (run under xvfb-run)");
    return;
  }
  QTemporaryDir folder;
  zorvane::test::AnalysisStudy study;
  study.subjects = 5;
  study.particles = 64;
  auto project = zorvane::test::makeAnalysisProject(folder.path().toStdString(), study);
  const QString file = folder.filePath("study.zvproj");
  if (!project->save(file.toStdString())) {
    state.SkipWithError("the study could not be saved");
    return;
  }

  // Loading a project makes its folder current; the folder goes at the end of the run.
  struct CurrentFolder {
    QString saved = QDir::currentPath();
    ~CurrentFolder() { QDir::setCurrent(saved); }
  } back;
  zorvane::bench::OffscreenGrid grid;
  if (!grid.session->load_project(file)) {
    state.SkipWithError("the study could not be loaded");
    return;
  }
  grid.session->set_display_mode(zorvane::DisplayMode::Reconstructed);
  auto tool = QSharedPointer<zorvane::AnalysisTool>::create(grid.prefs);
  tool->set_session(grid.session);
  tool->initialize_mesh_warper();

  constexpr int kImages = 2;
  constexpr double kRange = 2.0;
  const int side = static_cast<int>(state.range(0));
  // Every mode shape built beforehand: both sides then render final tiles.
  for (int mode = 0; mode < 3; mode++) {
    for (int column = 0; column <= 2 * kImages; column++) {
      const double value = (column - kImages) * (kRange / kImages);
      if (!grid.session->get_shape_model().get_mode_shape(mode, value)->get_reconstructed_meshes(true).valid()) {
        state.SkipWithError("a mode shape could not be built");
        return;
      }
    }
  }
  grid.prefs.set_export_override_size(QSize(side, side));
  grid.prefs.set_export_override_size_enabled(true);
  grid.prefs.set_export_num_pca_images(kImages);
  grid.prefs.set_export_pca_range(kRange);
  grid.prefs.set_export_pca_modes("1-3");
  grid.prefs.set_export_show_orientation_marker(false);
  grid.prefs.set_export_show_color_scale(false);
  zorvane::ExportImageDialog dialog(nullptr, grid.prefs, tool, grid.visualizer, true);

  double montage_seconds = 0.0;
  double tiles_seconds = 0.0;
  bool ready = true;
  for (auto _ : state) {
    auto start = Clock::now();
    dialog.update_preview();
    montage_seconds += std::chrono::duration<double>(Clock::now() - start).count();

    // The baseline: the same number of offscreen renders of one shown mode shape.
    grid.visualizer->display_shape(grid.session->get_shape_model().get_mode_shape(0, kRange));
    start = Clock::now();
    for (int tile = 0; tile < 3 * (2 * kImages + 1); tile++) {
      const QPixmap pixmap = grid.visualizer->export_to_pixmap(QSize(side, side), false, false, false, ready);
      benchmark::DoNotOptimize(pixmap.cacheKey());
    }
    tiles_seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["vs_tiles"] = montage_seconds / tiles_seconds;
  state.counters["ready"] = ready ? 1 : 0;
}
BENCHMARK(BM_PcaMontagePreview)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
