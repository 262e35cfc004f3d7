// Signed distance images of a 40k-vertex sphere and the reference-mesh search over 20
// meshes, each on one thread (the baseline) and on eight threads in the same run. The
// distance images are also computed the way they were before, with VTK's cell locator
// answering each voxel's query, on one thread: the first run then reports its
// "speedup_vs_locator".

#include <benchmark/benchmark.h>
#include <itkImage.h>
#include <tbb/global_control.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Mesh/MeshUtils.h"
#include "Support/LocatorDistanceTransform.h"
#include "Support/ShapeMakers.h"

namespace {

//! 200 x 200 + 2 = 40002 vertices, radius 10.
vtkSmartPointer<vtkPolyData> sphere40k() {
  static vtkSmartPointer<vtkPolyData> sphere = zorvane::test::makeUVSphere(10.0, 200, 202);
  return sphere;
}

//! Seconds per iteration of the single-thread runs, by problem size, for the speedup
//! counter of the multi-thread runs registered after them.
std::map<int64_t, double>& baselines(const char* which) {
  static std::map<std::string, std::map<int64_t, double>> all;
  return all[which];
}

void reportSpeedup(benchmark::State& state, const char* which, int64_t size, int threads, double seconds) {
  const double perIteration = seconds / static_cast<double>(state.iterations());
  if (threads == 1) {
    baselines(which)[size] = perIteration;
  } else if (baselines(which).count(size)) {
    state.counters["speedup"] = baselines(which)[size] / perIteration;
  }
}

//! A hair above extent / voxels, so that rounding up gives exactly `voxels`.
zorvane::Mesh::PointType spacingFor(const zorvane::PhysicalRegion& region, int64_t voxels) {
  zorvane::Mesh::PointType spacing;
  for (unsigned i = 0; i < 3; i++) spacing[i] = (region.max[i] - region.min[i]) / (voxels - 0.5);
  return spacing;
}

// Arguments: voxels per axis (threads: 1).
void BM_ToDistanceTransform_CellLocator(benchmark::State& state) {
  const zorvane::Mesh mesh(sphere40k());
  const int64_t voxels = state.range(0);
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
  const zorvane::PhysicalRegion region = mesh.boundingBox();
  const zorvane::Mesh::PointType spacing = spacingFor(region, voxels);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    zorvane::Image dt = zorvane::test::locatorDistanceTransform(mesh, region, spacing, {{0, 0, 0}});
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(dt.getITKImage()->GetBufferPointer());
  }
  baselines("locator")[voxels] = seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ToDistanceTransform_CellLocator)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Arguments: voxels per axis, threads.
void BM_ToDistanceTransform(benchmark::State& state) {
  const zorvane::Mesh mesh(sphere40k());
  const int64_t voxels = state.range(0);
  const int threads = static_cast<int>(state.range(1));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);

  const zorvane::PhysicalRegion region = mesh.boundingBox();
  const zorvane::Mesh::PointType spacing = spacingFor(region, voxels);

  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    zorvane::Image dt = mesh.toDistanceTransform(region, spacing, {{0, 0, 0}});
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(dt.getITKImage()->GetBufferPointer());
  }
  reportSpeedup(state, "dt", voxels, threads, seconds);
  if (threads == 1 && baselines("locator").count(voxels)) {
    state.counters["speedup_vs_locator"] =
        baselines("locator")[voxels] / (seconds / static_cast<double>(state.iterations()));
  }
}
BENCHMARK(BM_ToDistanceTransform)
    ->Args({128, 1})
    ->Args({128, 8})
    ->Args({256, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

//! 20 ellipsoids of about 2500 vertices with different semi-axes and positions.
std::vector<zorvane::Mesh> population() {
  std::vector<zorvane::Mesh> meshes;
  for (int m = 0; m < 20; m++) {
    auto poly = zorvane::test::makeUVSphere(1.0, 50, 52);
    const double axes[3] = {10.0 + 0.3 * m, 8.0 + 0.2 * (m % 7), 6.0 + 0.15 * (m % 5)};
    vtkPoints* points = poly->GetPoints();
    for (vtkIdType i = 0; i < points->GetNumberOfPoints(); i++) {
      double p[3];
      points->GetPoint(i, p);
      points->SetPoint(i, axes[0] * p[0] + m, axes[1] * p[1] - 0.5 * m, axes[2] * p[2]);
    }
    meshes.emplace_back(poly);
  }
  return meshes;
}

// Argument: threads.
void BM_FindReferenceMesh(benchmark::State& state) {
  std::vector<zorvane::Mesh> meshes = population();
  const int threads = static_cast<int>(state.range(0));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  int reference = -1;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    reference = zorvane::MeshUtils::findReferenceMesh(meshes);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["reference"] = reference;
  reportSpeedup(state, "reference", 20, threads, seconds);
}
BENCHMARK(BM_FindReferenceMesh)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
