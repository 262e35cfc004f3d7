// Remeshing and smoothing of a dense sphere. Each case also runs its baseline on the
// same input in the same iteration and reports the ratio: remeshing against VTK's
// quadric decimation to the same vertex count, Mesh::smooth against the bare VTK
// smoothing filter (the difference is the normals recomputed afterwards).

#include <benchmark/benchmark.h>
#include <vtkPolyData.h>
#include <vtkQuadricDecimation.h>
#include <vtkSmoothPolyDataFilter.h>

#include <chrono>

#include "Mesh/IsotropicRemesher.h"
#include "Mesh/Mesh.h"
#include "Support/ShapeMakers.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

//! 400 x 400 + 2 = 160 002 vertices.
vtkSmartPointer<vtkPolyData> denseSphere() {
  static vtkSmartPointer<vtkPolyData> sphere = zorvane::test::makeUVSphere(10.0, 400, 402);
  return sphere;
}

//! Reported time: the remesher alone. Counters: both times and their ratio.
void BM_RemeshVsQuadricDecimation(benchmark::State& state) {
  auto sphere = denseSphere();
  const int target = static_cast<int>(state.range(0));
  double remeshSeconds = 0, decimateSeconds = 0;
  vtkIdType remeshed = 0, decimated = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    auto result = zorvane::IsotropicRemesher::remesh(sphere, target, 0.0);
    const double remeshTime = secondsSince(start);
    remeshed = result->GetNumberOfPoints();

    start = Clock::now();
    auto decimate = vtkSmartPointer<vtkQuadricDecimation>::New();
    decimate->SetInputData(sphere);
    decimate->SetTargetReduction(1.0 - static_cast<double>(target) / sphere->GetNumberOfPoints());
    decimate->Update();
    decimateSeconds += secondsSince(start);
    decimated = decimate->GetOutput()->GetNumberOfPoints();

    remeshSeconds += remeshTime;
    state.SetIterationTime(remeshTime);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["inputVertices"] = static_cast<double>(sphere->GetNumberOfPoints());
  state.counters["remeshVertices"] = static_cast<double>(remeshed);
  state.counters["decimatedVertices"] = static_cast<double>(decimated);
  state.counters["remesh_s"] = remeshSeconds / n;
  state.counters["quadricDecimation_s"] = decimateSeconds / n;
  state.counters["ratio"] = remeshSeconds / decimateSeconds;
}
BENCHMARK(BM_RemeshVsQuadricDecimation)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseManualTime();

//! Reported time: Mesh::smooth(10, 0.1). Counter ratio: against the bare filter.
void BM_Smooth(benchmark::State& state) {
  const zorvane::Mesh sphere(denseSphere());
  double meshSeconds = 0, filterSeconds = 0;
  for (auto _ : state) {
    zorvane::Mesh mesh(sphere);
    auto start = Clock::now();
    mesh.smooth(10, 0.1);
    const double meshTime = secondsSince(start);
    benchmark::DoNotOptimize(mesh.numPoints());

    start = Clock::now();
    auto smoother = vtkSmartPointer<vtkSmoothPolyDataFilter>::New();
    smoother->SetInputData(sphere.polyData());
    smoother->SetNumberOfIterations(10);
    smoother->SetRelaxationFactor(0.1);
    smoother->FeatureEdgeSmoothingOff();
    smoother->BoundarySmoothingOn();
    smoother->Update();
    filterSeconds += secondsSince(start);

    meshSeconds += meshTime;
    state.SetIterationTime(meshTime);
  }
  state.counters["ratio"] = meshSeconds / filterSeconds;
}
BENCHMARK(BM_Smooth)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
