// The colour-coded displays: spreading difference magnitudes over a surface runs for every
// shown shape whenever difference vectors change, the particle colour table for every
// selection and property change.
// Goals: Viewer::compute_surface_differences on a 100k-vertex sphere with 2,048 glyph
// points within 1.5x of the bare 8-nearest queries over the same vertices on one prebuilt
// locator ("vs_queries"); the particle colour table (ParticleColorTable::make and the VTK table
// made of it) for 4,096 particles within 3x of filling a vtkLookupTable of the same size directly
// ("vs_fill"), both
// measured in the same run.
// Visualizer::export_to_pixmap of a 4 x 4 grid at 1024 x 1024 and 4096 x 4096 is a
// reference without a goal: its time, and its peak memory above the resident size before
// the call ("peak_mib").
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

#include <QPixmap>
#include <QSharedPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Analyze/MeshGroup.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Model/ParticleColorTable.h"
#include "Visualization/ColorTableLut.h"
#include "Model/ParticleColors.h"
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

void BM_ComputeSurfaceDifferences(benchmark::State& state) {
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

  Preferences prefs;
  auto session = QSharedPointer<zorvane::Session>::create(prefs);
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
  auto session = QSharedPointer<zorvane::Session>::create(prefs);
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
  // The table the session computes for its particles when read, made anew each time.
  const int colouring = static_cast<int>(state.range(0));
  zorvane::ParticleColorTable::Inputs inputs;
  inputs.particles = session->get_num_particles();
  inputs.plain = colouring == 1 ? zorvane::ParticleColors::Original : zorvane::ParticleColors::Distinct;
  inputs.mean = std::make_shared<const Eigen::VectorXd>(positions);
  if (colouring >= 2) {
    inputs.selected_one = 5;
  }
  if (colouring == 2) {
    inputs.selected_two = 9;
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
    // The session's plain table and the VTK table the tiles draw with.
    benchmark::DoNotOptimize(zorvane::make_lookup_table(zorvane::ParticleColorTable::make(inputs)).GetPointer());
    const auto updated = Clock::now();
    fill_seconds += std::chrono::duration<double>(filled - start).count();
    lut_seconds += std::chrono::duration<double>(updated - filled).count();
  }
  state.counters["vs_fill"] = lut_seconds / fill_seconds;
}
BENCHMARK(BM_UpdateLut)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

//! Resident set size and its high-water mark, in bytes, from /proc/self/status.
std::pair<double, double> resident_and_peak() {
  std::ifstream status("/proc/self/status");
  std::string line;
  double rss = 0, hwm = 0;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::stod(line.substr(6)) * 1024;
    if (line.rfind("VmHWM:", 0) == 0) hwm = std::stod(line.substr(6)) * 1024;
  }
  return {rss, hwm};
}

//! Starts a new high-water mark at the current resident size; false where the kernel
//! does not offer it.
bool reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

void BM_ExportGridToPixmap(benchmark::State& state) {
  if (!xServerReachable()) {
    state.SkipWithError("no X server reachable (run under xvfb-run)");
    return;
  }
  QTemporaryDir folder;
  const std::string file = folder.filePath("sphere.vtk").toStdString();
  auto sphere = zorvane::test::makeUVSphere(10.0, 64);
  auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
  writer->SetInputData(sphere);
  writer->SetFileName(file.c_str());
  writer->Write();

  zorvane::bench::OffscreenGrid grid;
  grid.session->get_project()->set_domain_names({"sphere"});
  grid.session->load_groomed_files(std::vector<std::string>(16, file), 1);
  const vtkIdType vertices = sphere->GetNumberOfPoints();
  Eigen::VectorXd local(3 * ((vertices + 19) / 20));
  for (vtkIdType v = 0, k = 0; v < vertices; v += 20, k++) {
    sphere->GetPoint(v, local.data() + 3 * k);
  }
  for (const auto& shape : grid.session->get_shapes()) {
    zorvane::Particles particles;
    particles.set_local_particles(0, local);
    particles.set_world_particles(0, local);
    shape->set_particles(particles);
    if (!shape->get_groomed_meshes(true).valid()) {
      state.SkipWithError("the spheres did not load");
      return;
    }
  }
  grid.visualizer->display_samples();
  grid.window->Render();

  const int side = static_cast<int>(state.range(0));
  double peak = 0;
  bool ready = false;
  for (auto _ : state) {
    state.PauseTiming();
    const bool measured = reset_peak();
    const double before = resident_and_peak().first;
    state.ResumeTiming();
    const QPixmap pixmap = grid.visualizer->export_to_pixmap(QSize(side, side), false, true, true, ready);
    benchmark::DoNotOptimize(pixmap.cacheKey());
    state.PauseTiming();
    if (measured) {
      peak = std::max(peak, resident_and_peak().second - before);
    }
    state.ResumeTiming();
  }
  state.counters["peak_mib"] = peak / (1024.0 * 1024.0);
  state.counters["ready"] = ready ? 1 : 0;
}
BENCHMARK(BM_ExportGridToPixmap)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
