// The viewer grid's rendering, references without a goal (software GL): one render of a
// 4 x 4 grid with 2,048 particles per tile at glyph quality 5, 10 and 20, and one slice
// change (`SliceView::set_slice_number`) with the contour of a 100k-vertex mesh.
// The shared camera clipping range over the 16 tiles once their glyphs are built: goal
// within 1.5x of the 16 tiles' vtkRenderer::ComputeVisiblePropBounds calls alone, measured
// in the same run ("vs_bounds"). All need an X server (run under xvfb-run); without one
// they skip.
#include <Eigen/Core>
#include <benchmark/benchmark.h>
#include <itkImage.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include <QSharedPointer>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Analyze/MeshGroup.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Image/Image.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Support/ShapeMakers.h"
#include "Visualization/Lightbox.h"
#include "Visualization/SliceView.h"
#include "Visualization/Viewer.h"
#include "Visualization/Visualizer.h"
#include "DisplayFixtures.h"

namespace {

using zorvane::bench::OffscreenGrid;
using zorvane::bench::xServerReachable;
using Clock = std::chrono::steady_clock;

constexpr int kTileParticles = 2048;

//! 16 shapes without meshes, each with 2,048 particles spread over a sphere of radius 10.
std::vector<std::shared_ptr<zorvane::Shape>> particle_shapes() {
  Eigen::VectorXd points(3 * kTileParticles);
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  for (int k = 0; k < kTileParticles; k++) {
    const double z = 1.0 - 2.0 * (k + 0.5) / kTileParticles;
    const double r = std::sqrt(1.0 - z * z);
    points.segment<3>(3 * k) = 10.0 * Eigen::Vector3d(r * std::cos(golden * k), r * std::sin(golden * k), z);
  }
  std::vector<std::shared_ptr<zorvane::Shape>> shapes;
  for (int i = 0; i < 16; i++) {
    zorvane::Particles particles;
    particles.set_local_particles(0, points);
    auto shape = std::make_shared<zorvane::Shape>();
    shape->set_particles(particles);
    shapes.push_back(shape);
  }
  return shapes;
}

void show_particle_grid(OffscreenGrid& grid, double quality) {
  grid.lightbox->set_shapes(particle_shapes());
  for (const auto& viewer : grid.lightbox->get_viewers()) {
    viewer->set_glyph_size_and_quality(1.0, quality);
  }
  grid.lightbox->reset_camera();
  grid.window->Render();
}

void BM_GridRender(benchmark::State& state) {
  if (!xServerReachable()) {
    state.SkipWithError("no X server reachable (run under xvfb-run)");
    return;
  }
  OffscreenGrid grid;
  show_particle_grid(grid, static_cast<double>(state.range(0)));
  for (auto _ : state) {
    grid.window->Render();
  }
  state.counters["glyphs"] = 16.0 * kTileParticles;
}
BENCHMARK(BM_GridRender)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_GridClippingRange(benchmark::State& state) {
  if (!xServerReachable()) {
    state.SkipWithError("no X server reachable (run under xvfb-run)");
    return;
  }
  OffscreenGrid grid;
  show_particle_grid(grid, 10.0);
  const auto viewers = grid.lightbox->get_viewers();
  double bounds_seconds = 0.0;
  double range_seconds = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (const auto& viewer : viewers) {
      double bounds[6];
      viewer->get_renderer()->ComputeVisiblePropBounds(bounds);
      benchmark::DoNotOptimize(bounds);
    }
    const auto bounded = Clock::now();
    grid.lightbox->reset_camera_clipping_range();
    benchmark::ClobberMemory();
    const auto ranged = Clock::now();
    bounds_seconds += std::chrono::duration<double>(bounded - start).count();
    range_seconds += std::chrono::duration<double>(ranged - bounded).count();
  }
  state.counters["vs_bounds"] = range_seconds / bounds_seconds;
}
BENCHMARK(BM_GridClippingRange)->Unit(benchmark::kMicrosecond);

void BM_SliceChangeWithContour(benchmark::State& state) {
  if (!xServerReachable()) {
    state.SkipWithError("no X server reachable (run under xvfb-run)");
    return;
  }
  QTemporaryDir folder;
  // A 64 x 64 x 100 volume at spacing (1, 1, 2) and a sphere of about 100k vertices in it.
  zorvane::Image image(zorvane::Dims{64, 64, 100});
  image.setSpacing(zorvane::makeVector({1.0, 1.0, 2.0}));
  image.getITKImage()->FillBuffer(1.0f);
  const std::string image_file = folder.filePath("volume.nrrd").toStdString();
  image.write(image_file);
  auto sphere = zorvane::test::makeUVSphere(20.0, 317);
  vtkPoints* points = sphere->GetPoints();
  for (vtkIdType i = 0; i < points->GetNumberOfPoints(); i++) {
    double p[3];
    points->GetPoint(i, p);
    points->SetPoint(i, p[0] + 31.5, p[1] + 31.5, p[2] + 99.0);
  }
  const std::string mesh_file = folder.filePath("sphere.vtk").toStdString();
  auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
  writer->SetInputData(sphere);
  writer->SetFileName(mesh_file.c_str());
  writer->Write();

  OffscreenGrid grid;
  grid.lightbox->set_tile_layout(1, 1);
  grid.session->get_project()->set_domain_names({"sphere"});
  grid.session->load_groomed_files({mesh_file}, 1);
  auto shape = grid.session->get_shapes()[0];
  shape->get_subject()->set_number_of_domains(1);
  shape->get_subject()->set_feature_filenames({{"image", image_file}});
  if (!shape->get_groomed_meshes(true).valid()) {
    state.SkipWithError("the sphere did not load");
    return;
  }
  grid.session->set_image_name("image");
  grid.lightbox->set_shapes({shape});
  auto viewer = grid.lightbox->get_viewers()[0];
  viewer->update_image_volume();  // the contour follows the volume from the next mesh hand-over
  zorvane::SliceView& view = viewer->slice_view();
  int slice = 30;
  for (auto _ : state) {
    view.set_slice_number(slice);
    slice = slice == 30 ? 70 : 30;
  }
  state.counters["vertices"] = static_cast<double>(sphere->GetNumberOfPoints());
}
BENCHMARK(BM_SliceChangeWithContour)->Unit(benchmark::kMillisecond);

}  // namespace
