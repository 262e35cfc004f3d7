// The colour-coded displays: spreading difference magnitudes over a surface runs for every
// shown shape whenever difference vectors change, the particle colour table for every
// selection and property change.
// Goals: Viewer::compute_surface_differences on a 100k-vertex sphere with 2,048 glyph
// points within 1.5x of the bare 8-nearest queries over the same vertices on one prebuilt
// locator ("vs_queries"); Visualizer::update_lut for 4,096 particles within 3x of filling a
// vtkLookupTable of the same size directly ("vs_fill"), both measured in the same run.
// They need an X server (run under xvfb-run); without one they skip.
#include <benchmark/benchmark.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkLookupTable.h>
#include <vtkPointLocator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include <QSharedPointer>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "Analyze/MeshGroup.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Data/Preferences.h"
#include "Data/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Support/ShapeMakers.h"
#include "Visualization/ParticleColors.h"
#include "Visualization/Viewer.h"
#include "Visualization/Visualizer.h"

// Last: the X headers define macros that clash with others.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;

bool displayReachable() {
  static const bool reachable = [] {
    const char* display = std::getenv("DISPLAY");
    return display && *display && XOpenDisplay(nullptr) != nullptr;
  }();
  return reachable;
}

void BM_ComputeSurfaceDifferences(benchmark::State& state) {
  if (!displayReachable()) {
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

  Preferences prefs;
  auto session = QSharedPointer<zorvane::Session>::create(nullptr, prefs);
  session->set_display_mode(zorvane::DisplayMode::Groomed);
  session->get_project()->set_domain_names({"sphere"});
  zorvane::Visualizer visualizer(prefs);
  visualizer.set_session(session);
  zorvane::Viewer viewer;
  viewer.set_visualizer(&visualizer);
  viewer.set_renderer(vtkSmartPointer<vtkRenderer>::New());
  viewer.set_session(session);

  constexpr int kGlyphs = 2048;
  const vtkIdType vertices = sphere->GetNumberOfPoints();
  Eigen::VectorXd local(3 * kGlyphs);
  for (int k = 0; k < kGlyphs; k++) {
    sphere->GetPoint(k * (vertices / kGlyphs), local.data() + 3 * k);
  }
  zorvane::Particles particles;
  particles.set_local_particles(0, local);
  auto subject = std::make_shared<zorvane::Subject>();
  subject->set_number_of_domains(1);
  subject->set_groomed_filenames({file});
  auto shape = std::make_shared<zorvane::Shape>();
  shape->set_mesh_manager(session->get_mesh_manager());
  shape->set_subject(subject);
  shape->set_particles(particles);
  if (!shape->get_groomed_meshes(true).valid()) {
    state.SkipWithError("the sphere did not load");
    return;
  }
  viewer.display_shape(shape);

  auto magnitudes = vtkSmartPointer<vtkFloatArray>::New();
  auto vectors = vtkSmartPointer<vtkFloatArray>::New();
  vectors->SetNumberOfComponents(3);
  for (int k = 0; k < kGlyphs; k++) {
    magnitudes->InsertNextValue(static_cast<float>(k % 7));
    vectors->InsertNextTuple3(0, 0, static_cast<float>(k % 7));
  }

  // The baseline: the same queries on one locator built beforehand.
  auto cloud = vtkSmartPointer<vtkPolyData>::New();
  cloud->SetPoints(viewer.get_glyph_points());
  auto locator = vtkSmartPointer<vtkPointLocator>::New();
  locator->SetDataSet(cloud);
  locator->SetDivisions(100, 100, 100);
  locator->BuildLocator();
  auto ids = vtkSmartPointer<vtkIdList>::New();
  vtkPolyData* surface = shape->get_groomed_meshes(true).meshes()[0]->get_poly_data();

  double query_seconds = 0.0;
  double call_seconds = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    vtkIdType sum = 0;
    for (vtkIdType v = 0; v < vertices; v++) {
      locator->FindClosestNPoints(8, surface->GetPoint(v), ids);
      sum += ids->GetId(0);
    }
    benchmark::DoNotOptimize(sum);
    const auto queried = Clock::now();
    viewer.compute_surface_differences(magnitudes, vectors);
    benchmark::ClobberMemory();
    const auto computed = Clock::now();
    query_seconds += std::chrono::duration<double>(queried - start).count();
    call_seconds += std::chrono::duration<double>(computed - queried).count();
  }
  state.counters["vs_queries"] = call_seconds / query_seconds;
  state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_ComputeSurfaceDifferences)->Unit(benchmark::kMillisecond)->Iterations(5);

//! Arg 0: distinct colours, 1: the hue ramp, 2: two selected particles, 3: one selected
//! particle coloured by its distance in the mean.
void BM_UpdateLut(benchmark::State& state) {
  constexpr int kParticles = 4096;
  QTemporaryDir folder;
  const std::string file = folder.filePath("sphere.vtk").toStdString();
  auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
  writer->SetInputData(zorvane::test::makeUVSphere(10.0, 8));
  writer->SetFileName(file.c_str());
  writer->Write();

  Preferences prefs;
  auto session = QSharedPointer<zorvane::Session>::create(nullptr, prefs);
  session->load_groomed_files({file}, 1);
  zorvane::Particles particles;
  const Eigen::VectorXd positions = Eigen::VectorXd::LinSpaced(3 * kParticles, 0, 100);
  particles.set_local_particles(0, positions);
  particles.set_world_particles(0, positions);
  session->get_shapes()[0]->set_particles(particles);
  if (session->get_num_particles() != kParticles) {
    state.SkipWithError("the session did not take the particles");
    return;
  }
  zorvane::Visualizer visualizer(prefs);
  visualizer.set_session(session);
  const int colouring = static_cast<int>(state.range(0));
  prefs.set_particle_colors(colouring == 1 ? zorvane::ParticleColors::Original : zorvane::ParticleColors::Distinct);
  visualizer.set_mean(positions);
  if (colouring >= 2) {
    visualizer.set_selected_point_one(5);
  }
  if (colouring == 2) {
    visualizer.set_selected_point_two(9);
  }

  auto direct = vtkSmartPointer<vtkLookupTable>::New();
  double fill_seconds = 0.0;
  double lut_seconds = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    direct->SetNumberOfTableValues(kParticles + 1);
    direct->SetTableRange(0, kParticles + 1);
    for (int i = 0; i < kParticles; i++) {
      direct->SetTableValue(i, (i % 3) / 2.0, (i % 5) / 4.0, (i % 7) / 6.0, 1.0);
    }
    direct->Modified();
    const auto filled = Clock::now();
    visualizer.update_lut();
    const auto updated = Clock::now();
    fill_seconds += std::chrono::duration<double>(filled - start).count();
    lut_seconds += std::chrono::duration<double>(updated - filled).count();
  }
  state.counters["vs_fill"] = lut_seconds / fill_seconds;
}
BENCHMARK(BM_UpdateLut)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
