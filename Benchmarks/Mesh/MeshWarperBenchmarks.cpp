// Mesh warper on a sphere of about 40 000 vertices with 1024 handles: preparation
// (cleaning, vertex insertion, biharmonic warp matrix), without a population and with
// one of 100 shapes whose folded pairs it looks for (the cost of that check is the
// difference of the two), and build_mesh, the latter against the same product W * H
// done as three single-threaded Eigen matrix-vector products in the same run, and
// build_meshes of many targets against build_mesh of each.

#include <benchmark/benchmark.h>
#include <vtkPolyData.h>

#include <Eigen/Core>
#include <chrono>
#include <cmath>
#include <vector>

#include "Mesh/MeshWarper.h"
#include "Support/ShapeMakers.h"

namespace {

constexpr double kRadius = 10.0;

//! 200 x 200 + 2 = 40 002 vertices.
vtkSmartPointer<vtkPolyData> sphere() {
  static vtkSmartPointer<vtkPolyData> mesh = zorvane::test::makeUVSphere(kRadius, 200, 202);
  return mesh;
}

//! Golden-angle spiral of `count` points on the sphere.
Eigen::MatrixXd handles(int count) {
  Eigen::MatrixXd points(count, 3);
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  for (int i = 0; i < count; i++) {
    const double z = 1.0 - (2.0 * i + 1.0) / count;
    const double r = std::sqrt(1.0 - z * z);
    points.row(i) << kRadius * r * std::cos(golden * i), kRadius * r * std::sin(golden * i), kRadius * z;
  }
  return points;
}

zorvane::MeshWarper& preparedWarper() {
  static zorvane::MeshWarper warper;
  static bool ready = [] {
    warper.set_reference_mesh(sphere(), handles(1024), Eigen::MatrixXd());
    return warper.check_warp_ready();
  }();
  (void)ready;
  return warper;
}

void BM_WarperPreparation(benchmark::State& state) {
  const Eigen::MatrixXd particles = handles(static_cast<int>(state.range(0)));
  // Scaled copies: no pair is turned over, so the warp is the same in both runs.
  std::vector<Eigen::MatrixXd> population;
  for (int s = 0; s < state.range(1); s++) population.push_back((1.0 + 0.01 * s) * particles);
  for (auto _ : state) {
    zorvane::MeshWarper warper;
    warper.set_reference_mesh(sphere(), particles, Eigen::MatrixXd());
    if (!population.empty()) warper.set_population(particles, population);
    benchmark::DoNotOptimize(warper.check_warp_ready());
  }
  state.counters["vertices"] = static_cast<double>(sphere()->GetNumberOfPoints());
}
BENCHMARK(BM_WarperPreparation)
    ->Args({1024, 0})
    ->Args({1024, 100})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BuildMesh(benchmark::State& state) {
  auto& warper = preparedWarper();
  const Eigen::MatrixXd target = 1.2 * handles(1024);
  for (auto _ : state) {
    auto mesh = warper.build_mesh(target);
    benchmark::DoNotOptimize(mesh.GetPointer());
  }
  state.counters["vertices"] = static_cast<double>(warper.get_warp_matrix().rows());
  state.counters["handles"] = static_cast<double>(warper.get_warp_matrix().cols());
}
BENCHMARK(BM_BuildMesh)->Unit(benchmark::kMillisecond)->UseRealTime();

//! Baseline: the same product as three single-threaded Eigen matrix-vector products
//! (the fastest plain Eigen form here; one general product W * H with three columns
//! is far slower), without the copy into VTK.
void BM_DenseProductBaseline(benchmark::State& state) {
  auto& warper = preparedWarper();
  const Eigen::MatrixXd target = warper.remove_bad_particles(1.2 * handles(1024));
  const Eigen::MatrixXd& W = warper.get_warp_matrix();
  Eigen::MatrixXd out(W.rows(), 3);
  for (auto _ : state) {
    for (int c = 0; c < 3; c++) out.col(c).noalias() = W * target.col(c);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DenseProductBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

//! Many surfaces of one warp, as an analysis writes its mode shapes: build_meshes warps
//! them in one pass over W, against build_mesh for each in the same run. "ratio" is the
//! time together over the time one by one.
void BM_BuildMeshesTogether(benchmark::State& state) {
  auto& warper = preparedWarper();
  std::vector<Eigen::MatrixXd> targets;
  for (int t = 0; t < state.range(0); t++) targets.push_back((1.0 + 0.01 * t) * handles(1024));
  double together = 0.0, apart = 0.0;
  for (auto _ : state) {
    const auto a = std::chrono::steady_clock::now();
    auto meshes = warper.build_meshes(targets);
    benchmark::DoNotOptimize(meshes.data());
    const auto b = std::chrono::steady_clock::now();
    for (const auto& target : targets) {
      auto mesh = warper.build_mesh(target);
      benchmark::DoNotOptimize(mesh.GetPointer());
    }
    const auto c = std::chrono::steady_clock::now();
    together += std::chrono::duration<double>(b - a).count();
    apart += std::chrono::duration<double>(c - b).count();
  }
  state.counters["together_ms"] = 1e3 * together / state.iterations();
  state.counters["apart_ms"] = 1e3 * apart / state.iterations();
  state.counters["ratio"] = together / apart;
}
BENCHMARK(BM_BuildMeshesTogether)->Arg(12)->Arg(100)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
