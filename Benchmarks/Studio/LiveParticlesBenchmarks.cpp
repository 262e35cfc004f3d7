// Live particles during an optimization: the session announces new positions about 100
// times a second and the main window redraws them in every tile. The redraw pacer holds
// updates that arrive sooner than its interval after the last redraw and draws the newest
// of them at the interval's end.
// Goal: the time spent redrawing (the pacer's redraws: glyph rebuilds and
// Visualizer::update_samples) is at most 35 % of the GUI thread's time over the same 10 s
// run ("update_samples_share"; by design at most half, and a redraw at most every 400 ms);
// once the changes stop, the pacer's held redraw shows the latest particles in every tile
// with no further call ("latest_shown" = 1). "glyph_rebuilds" counts the redraws whose automatic glyph size
// had drifted by more than 10 % (the particles here spread by 10 % a second, so most do).
// 20 shapes x 1,024 particles in the main window's 4 x 4 grid. Needs an X server (run
// under xvfb-run); without one it skips.
#include <benchmark/benchmark.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkSmartPointer.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Model/Session.h"
#include "Support/ShapeMakers.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Viewer.h"
#include "Visualization/Visualizer.h"
#include "DisplayFixtures.h"
#include "WindowAccess.h"

namespace {

using Clock = std::chrono::steady_clock;
using zorvane::DisplayTestAccess;

constexpr int kShapes = 20;
constexpr int kParticles = 1024;
constexpr int kIntervalMs = 10;
constexpr int kRunMs = 10000;

//! The particles of every shape on spheres of radius (10 + shape) x `scale`.
std::vector<zorvane::Particles> makeParticles(double scale) {
  std::vector<zorvane::Particles> list(kShapes);
  for (int s = 0; s < kShapes; s++) {
    Eigen::VectorXd points(3 * kParticles);
    const double radius = (10.0 + s) * scale;
    for (int i = 0; i < kParticles; i++) {
      const double z = -1.0 + 2.0 * (i + 0.5) / kParticles;
      const double r = std::sqrt(1.0 - z * z);
      const double phi = 2.399963 * i;
      points.segment<3>(3 * i) = radius * Eigen::Vector3d(r * std::cos(phi), r * std::sin(phi), z);
    }
    list[static_cast<size_t>(s)].set_local_particles(0, points);
    list[static_cast<size_t>(s)].set_world_particles(0, points);
  }
  return list;
}

//! Whether every shown tile draws the particles of its shape as they are now.
bool tilesShowLatest(zorvane::ZorvaneStudioApp& window) {
  auto& lightbox = DisplayTestAccess::lightbox(window);
  int checked = 0;
  for (const auto& viewer : lightbox.get_viewers()) {
    const auto shape = viewer->get_shape();
    if (!shape) {
      continue;
    }
    const Eigen::VectorXd expected = shape->get_particles().get_combined_global_particles();
    vtkPoints* points = viewer->get_glyph_points();
    if (!points || points->GetNumberOfPoints() * 3 != expected.size()) {
      return false;
    }
    // The glyphs may be placed by a display transform: compare the spacing of the first
    // two particles, which no rigid placement changes and every update scales.
    double a[3], b[3];
    points->GetPoint(0, a);
    points->GetPoint(1, b);
    const double drawn = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                   (a[2] - b[2]) * (a[2] - b[2]));
    const double wanted = (expected.segment<3>(0) - expected.segment<3>(3)).norm();
    if (std::abs(drawn - wanted) > 1e-6 * std::max(1.0, wanted)) {
      return false;
    }
    checked++;
  }
  return checked > 0;
}

void BM_LiveParticleRedraws(benchmark::State& state) {
  if (!zorvane::bench::xServerReachable()) {
    state.SkipWithError("no X server reachable (run under xvfb-run)");
    return;
  }
  QTemporaryDir folder;
  const QString saved_folder = QDir::currentPath();
  QStringList files;
  for (int s = 0; s < kShapes; s++) {
    const std::string name = folder.filePath(QString("shape%1.vtk").arg(s)).toStdString();
    auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
    writer->SetFileName(name.c_str());
    writer->SetInputData(zorvane::test::makeUVSphere(10.0 + s, 24));
    writer->Write();
    files << QString::fromStdString(name);
  }

  double redraw_seconds = 0.0;
  double run_seconds = 0.0;
  int glyph_rebuilds = 0;
  int deliveries = 0;
  int redraws = 0;
  bool latest = false;
  for (auto _ : state) {
    zorvane::ZorvaneStudioApp window;
    window.initialize_vtk();
    window.resize(1100, 800);
    window.show();
    window.import_files(files);
    auto session = window.session();
    session->update_particles(makeParticles(1.0));
    // Let the meshes arrive before the run, as they have during an optimization.
    zorvane::bench::runEventsFor(std::chrono::seconds(3));

    // Every redraw of the pacer, from a change or from its timer, with the time it took.
    qint64 seen = DisplayTestAccess::redraw_start(window);
    double glyph_size = DisplayTestAccess::visualizer(window).get_current_glyph_size();
    const auto note_redraws = [&]() {
      if (DisplayTestAccess::redraw_start(window) == seen) {
        return;
      }
      seen = DisplayTestAccess::redraw_start(window);
      redraw_seconds += DisplayTestAccess::last_render(window) / 1000.0;
      redraws++;
      const double size = DisplayTestAccess::visualizer(window).get_current_glyph_size();
      if (size != glyph_size) {
        glyph_rebuilds++;
        glyph_size = size;
      }
    };
    QObject::connect(session.data(), &zorvane::Session::points_changed, &window, note_redraws);

    QTimer deliver;
    deliver.setTimerType(Qt::PreciseTimer);
    double scale = 1.0;
    QObject::connect(&deliver, &QTimer::timeout, [&]() {
      note_redraws();
      scale += 0.001;
      session->update_particles(makeParticles(scale));
      deliveries++;
    });
    const auto start = Clock::now();
    deliver.start(kIntervalMs);
    while (Clock::now() - start < std::chrono::milliseconds(kRunMs)) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    deliver.stop();
    run_seconds = std::chrono::duration<double>(Clock::now() - start).count();

    // The last particles are drawn without another change: by the pacer's held redraw.
    const auto stopped = Clock::now();
    while (DisplayTestAccess::points_pacer(window).pending() && Clock::now() - stopped < std::chrono::seconds(5)) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    note_redraws();
    latest = tilesShowLatest(window);
    // The import left the project unsaved: without this the close would wait on the save question.
    window.prefs().set_saved();
    window.close();
  }
  QDir::setCurrent(saved_folder);
  state.counters["update_samples_share"] = redraw_seconds / run_seconds;
  state.counters["glyph_rebuilds"] = glyph_rebuilds;
  state.counters["deliveries"] = deliveries;
  state.counters["redraws"] = redraws;
  state.counters["latest_shown"] = latest ? 1.0 : 0.0;
}
BENCHMARK(BM_LiveParticleRedraws)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
