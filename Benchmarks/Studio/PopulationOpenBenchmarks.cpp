// Opening a 50-subject, 1,024-particle image project in the main window, until every
// visible tile shows its surface: the time from the open to the end of the first render
// of the window in which every tile that has a shape draws its complete meshes
// ("ms_shown"; "ms_open" is the open call alone).
// Baseline, in the same run: the mesh work the display cannot avoid, the isosurfaces of
// the files those tiles show (read with ITK's reader, contoured with vtkMarchingCubes at
// the display's iso level), one file per task on every core. Goal: "shown_vs_contours" at
// most 2. Needs an X server (run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1); skips
// without one.
// First: oneTBB names a member "emit", which Qt defines as a macro.
#include "Common/ParallelFor.h"

#include <benchmark/benchmark.h>
#include <itkImageFileReader.h>
#include <itkVTKImageExport.h>
#include <vtkImageImport.h>
#include <vtkMarchingCubes.h>
#include <vtkPolyData.h>
#include <vtkRenderWindow.h>
#include <vtkSmartPointer.h>

#include <QApplication>
#include <QDir>
#include <QVTKOpenGLNativeWidget.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Analyze/ConnectPipelines.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/Shape.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Model/Session.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Viewer.h"
#include "DisplayFixtures.h"
#include "PopulationProject.h"
#include "Studio/TileChecks.h"
#include "WindowAccess.h"

namespace {

using Clock = std::chrono::steady_clock;
using zorvane::DisplayTestAccess;

//! Whether every tile that has a shape draws its complete meshes.
bool tilesShowSurfaces(zorvane::ZorvaneStudioApp& window) {
  return zorvane::test::tilesShowCompleteMeshes(DisplayTestAccess::lightbox(window));
}

//! The files the tiles show in the session's display mode.
std::vector<std::string> shownFiles(zorvane::ZorvaneStudioApp& window) {
  const bool groomed = window.session()->get_display_mode() == zorvane::DisplayMode::Groomed;
  std::vector<std::string> files;
  for (const auto& viewer : DisplayTestAccess::lightbox(window).get_viewers()) {
    if (auto shape = viewer->get_shape()) {
      files.push_back(groomed ? shape->get_groomed_filename_with_path(0) : shape->get_original_filename_with_path());
    }
  }
  return files;
}

//! The baseline: every file's isosurface, one file per task.
double contourSeconds(const std::vector<std::string>& files) {
  using Image = itk::Image<float, 3>;
  std::atomic<vtkIdType> points{0};
  const auto start = Clock::now();
  zorvane::parallelForEachIndex(files.size(), [&](size_t i) {
    auto reader = itk::ImageFileReader<Image>::New();
    reader->SetFileName(files[i]);
    reader->Update();
    auto exporter = itk::VTKImageExport<Image>::New();
    exporter->SetInput(reader->GetOutput());
    auto importer = vtkSmartPointer<vtkImageImport>::New();
    ConnectPipelines(exporter.GetPointer(), importer.Get());
    auto contour = vtkSmartPointer<vtkMarchingCubes>::New();
    contour->SetInputConnection(importer->GetOutputPort());
    contour->SetValue(0, 0.0001);
    contour->Update();
    points += contour->GetOutput()->GetNumberOfPoints();
  });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  benchmark::DoNotOptimize(points.load());
  return seconds;
}

struct RenderWatch {
  zorvane::ZorvaneStudioApp* window = nullptr;
  Clock::time_point start;
  std::optional<Clock::time_point> shown;
  int renders = 0;
};

void on_render_end(vtkObject*, unsigned long, void* client_data, void*) {
  auto* watch = static_cast<RenderWatch*>(client_data);
  watch->renders++;
  if (!watch->shown && tilesShowSurfaces(*watch->window)) {
    watch->shown = Clock::now();
  }
}

void BM_OpenPopulationTiles(benchmark::State& state) {
  if (!zorvane::bench::xServerReachable()) {
    state.SkipWithError("no X server reachable (run under xvfb-run)");
    return;
  }
  const auto& population = zorvane::bench::sharedPopulation();
  const QString name = QString::fromStdString(population.file);
  const QString saved_folder = QDir::currentPath();

  zorvane::ZorvaneStudioApp window;
  zorvane::bench::showMainWindow(window);
  vtkRenderWindow* render_window = window.findChild<QVTKOpenGLNativeWidget*>("qvtkWidget")->renderWindow();
  RenderWatch watch;
  watch.window = &window;
  zorvane::bench::RenderObservers observers(render_window, &watch, on_render_end);

  // One open to bring the files into the system's cache and to learn what the tiles show.
  auto wait_shown = [&] { zorvane::bench::waitUntil([&] { return watch.shown.has_value(); }, std::chrono::minutes(5)); };
  watch.start = Clock::now();
  window.open_project(name);
  wait_shown();
  const std::vector<std::string> files = shownFiles(window);
  if (!watch.shown || files.empty()) {
    state.SkipWithError("the tiles never showed their surfaces");
    observers.remove();
    QDir::setCurrent(saved_folder);
    return;
  }

  double open_seconds = 0.0, shown_seconds = 0.0, contour_seconds = 0.0;
  int renders = 0, opens = 0;
  for (auto _ : state) {
    watch.shown.reset();
    watch.renders = 0;
    watch.start = Clock::now();
    window.open_project(name);
    open_seconds += std::chrono::duration<double>(Clock::now() - watch.start).count();
    wait_shown();
    if (!watch.shown) {
      state.SkipWithError("the tiles never showed their surfaces");
      break;
    }
    shown_seconds += std::chrono::duration<double>(*watch.shown - watch.start).count();
    renders += watch.renders;
    contour_seconds += contourSeconds(files);
    opens++;
  }
  observers.remove();
  QDir::setCurrent(saved_folder);
  if (opens == 0) {
    return;
  }
  state.counters["ms_open"] = 1000.0 * open_seconds / opens;
  state.counters["ms_shown"] = 1000.0 * shown_seconds / opens;
  state.counters["ms_contours"] = 1000.0 * contour_seconds / opens;
  state.counters["shown_vs_contours"] = shown_seconds / contour_seconds;
  state.counters["tiles"] = static_cast<double>(files.size());
  state.counters["renders"] = static_cast<double>(renders) / opens;
  // The project is left as it was opened: the close must not ask to save it.
  window.prefs().set_saved();
}
BENCHMARK(BM_OpenPopulationTiles)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace

