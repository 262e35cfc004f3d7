// A viewer tile's particle update runs for every particle update of a live optimization.
// Goal: Viewer::update_points for 2 domains x 2,048 particles within 3x of filling the
// same vtkPoints and float array directly, measured in the same run ("vs_fill").
// The free-form paint stroke on a 100k-vertex sphere is a reference with no goal
// ("per event"). Both need an X server (run under xvfb-run); without one they skip.
#include <benchmark/benchmark.h>
#include <vtkFloatArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include <QSharedPointer>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>

#include "Analyze/MeshGroup.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Support/ShapeMakers.h"
#include "Visualization/Viewer.h"
#include "Visualization/Visualizer.h"
#include "DisplayFixtures.h"

namespace {

using zorvane::bench::xServerReachable;
using Clock = std::chrono::steady_clock;

constexpr int kDomains = 2;
constexpr int kParticles = 2048;


//! A session, a display controller and one tile with its own renderer.
struct Tile {
  Preferences prefs;
  QSharedPointer<zorvane::Session> session = QSharedPointer<zorvane::Session>::create(prefs);
  zorvane::Visualizer visualizer{prefs};
  vtkSmartPointer<vtkRenderer> renderer = vtkSmartPointer<vtkRenderer>::New();
  zorvane::Viewer viewer;

  Tile() {
    session->set_display_mode(zorvane::DisplayMode::Groomed);
    visualizer.set_session(session);
    viewer.set_visualizer(&visualizer);
    viewer.set_renderer(renderer);
    viewer.set_session(session);
  }
};

void BM_ViewerUpdatePoints(benchmark::State& state) {
  if (!xServerReachable()) {
    state.SkipWithError("no X server reachable (run under xvfb-run)");
    return;
  }
  Tile tile;
  auto shape = std::make_shared<zorvane::Shape>();
  zorvane::Particles particles;
  for (int d = 0; d < kDomains; d++) {
    particles.set_local_particles(d, Eigen::VectorXd::LinSpaced(3 * kParticles, d, d + 10.0));
  }
  shape->set_particles(particles);
  tile.viewer.display_shape(shape);  // no meshes: the tile draws the particles only

  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  auto scalars = vtkSmartPointer<vtkFloatArray>::New();
  const auto domains = particles.get_local_particles();
  double fill_seconds = 0.0;
  double update_seconds = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    points->Reset();
    scalars->Reset();
    int j = 0;
    for (const auto& values : domains) {
      for (Eigen::Index k = 0; k + 2 < values.size(); k += 3, j++) {
        points->InsertNextPoint(values[k], values[k + 1], values[k + 2]);
        scalars->InsertNextValue(static_cast<float>(j));
      }
    }
    points->Modified();
    benchmark::DoNotOptimize(points->GetVoidPointer(0));
    const auto filled = Clock::now();
    tile.viewer.update_points();
    benchmark::ClobberMemory();
    const auto updated = Clock::now();
    fill_seconds += std::chrono::duration<double>(filled - start).count();
    update_seconds += std::chrono::duration<double>(updated - filled).count();
  }
  state.counters["vs_fill"] = update_seconds / fill_seconds;
}
BENCHMARK(BM_ViewerUpdatePoints)->Unit(benchmark::kMicrosecond);

void BM_ViewerFfcPaint(benchmark::State& state) {
  if (!xServerReachable()) {
    state.SkipWithError("no X server reachable (run under xvfb-run)");
    return;
  }
  QTemporaryDir folder;
  auto sphere = zorvane::test::makeUVSphere(10.0, 317);  // about 100k vertices
  const std::string file = folder.filePath("sphere.vtk").toStdString();
  auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
  writer->SetInputData(sphere);
  writer->SetFileName(file.c_str());
  writer->Write();

  Tile tile;
  auto window = vtkSmartPointer<vtkRenderWindow>::New();
  window->SetOffScreenRendering(1);
  window->SetSize(600, 600);
  window->AddRenderer(tile.renderer);
  tile.session->get_project()->set_domain_names({"sphere"});
  auto subject = std::make_shared<zorvane::Subject>();
  subject->set_number_of_domains(1);
  subject->set_groomed_filenames({file});
  auto shape = std::make_shared<zorvane::Shape>();
  shape->set_mesh_manager(tile.session->get_mesh_manager());
  shape->set_subject(subject);
  if (!shape->get_groomed_meshes(true).valid()) {
    state.SkipWithError("the sphere did not load");
    return;
  }
  tile.viewer.display_shape(shape);  // the default paint size gives a brush of 5 % of the size
  tile.renderer->ResetCamera();
  window->Render();

  // The top of the sphere faces the camera.
  tile.renderer->SetWorldPoint(0, 0, 10, 1);
  tile.renderer->WorldToDisplay();
  double display[3];
  tile.renderer->GetDisplayPoint(display);
  double world[3] = {0, 0, 10};
  for (auto _ : state) {
    tile.viewer.handle_ffc_paint(display, world);
  }
  state.counters["vertices"] = static_cast<double>(sphere->GetNumberOfPoints());
}
BENCHMARK(BM_ViewerFfcPaint)->Unit(benchmark::kMillisecond);

}  // namespace
