// Thin-plate-spline kernel transform: the first solve (sources, then targets) and
// a re-solve with new targets for G landmarks, and mapping points. The baseline,
// measured in the same run, is the full-size (3G+12)-square solve of the same
// warp at G = 256; divide its time by the scalar path's at G = 256 for the speed-up.
// Everything runs on the calling thread.
//
// Compactly supported radial-basis (sparse) transform: the first solve and a re-solve
// with new targets at G = 512 and 2048, sigma the mean particle spacing. The baseline,
// same run, is the full-size (3G+12)-square sparse system of the same warp
// (BM_SparseFullSizeFirstSolve); the counters split each first solve into the assembly
// (sources) and the solve (targets).

#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <random>
#include <vector>

#include "Alignment/Transforms/itkKernelTransform2.h"
#include "Alignment/Transforms/itkSparseKernelTransform.h"

#include <chrono>

namespace {

using TPS = itk::ThinPlateSplineKernelTransform2<double, 3>;
using PointSet = TPS::PointSetType;

// The same warp through the full-size solve (the kernel's scalar form unused).
class FullSizeTPS : public TPS {
 public:
  using Self = FullSizeTPS;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);
  itkTypeMacro(FullSizeTPS, ThinPlateSplineKernelTransform2);

 protected:
  FullSizeTPS() { this->m_FastComputationPossible = false; }
};

// G points on a jittered sphere of radius 50 (like particles on a shape), and the
// same points moved by a smooth displacement of a few units.
template <typename Set = PointSet>
typename Set::Pointer landmarks(int count, unsigned seed, bool displaced) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> jitter(-0.5, 0.5);
  auto container = Set::PointsContainer::New();
  const double golden = 3.14159265358979 * (3.0 - std::sqrt(5.0));
  for (int i = 0; i < count; i++) {
    const double z = 1.0 - (2.0 * i + 1.0) / count;
    const double r = std::sqrt(1.0 - z * z);
    TPS::InputPointType p;
    p[0] = 50.0 * r * std::cos(golden * i) + jitter(generator);
    p[1] = 50.0 * r * std::sin(golden * i) + jitter(generator);
    p[2] = 50.0 * z + jitter(generator);
    if (displaced) {
      p[0] += 3.0 * std::sin(p[1] / 20.0);
      p[1] += 2.0 * std::cos(p[2] / 15.0);
      p[2] += 0.05 * p[0];
    }
    container->InsertElement(i, p);
  }
  auto set = Set::New();
  set->SetPoints(container);
  return set;
}

template <typename T>
void firstSolve(benchmark::State& state) {
  const int g = static_cast<int>(state.range(0));
  auto sources = landmarks(g, 1, false);
  auto targets = landmarks(g, 1, true);
  for (auto _ : state) {
    auto t = T::New();
    t->SetStiffness(1e-10);
    t->SetSourceLandmarks(sources);
    t->SetTargetLandmarks(targets);
    benchmark::DoNotOptimize(t->GetParameters()[0]);
  }
  state.counters["landmarks"] = g;
}

void BM_TpsFirstSolve(benchmark::State& state) { firstSolve<TPS>(state); }
BENCHMARK(BM_TpsFirstSolve)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(2);

//! Baseline: the full-size solve at G = 256.
void BM_FullSizeFirstSolve(benchmark::State& state) { firstSolve<FullSizeTPS>(state); }
BENCHMARK(BM_FullSizeFirstSolve)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TpsNewTargets(benchmark::State& state) {
  const int g = static_cast<int>(state.range(0));
  auto t = TPS::New();
  t->SetStiffness(1e-10);
  t->SetSourceLandmarks(landmarks(g, 1, false));
  // Two target sets in turn: each call holds a new set and solves.
  PointSet::Pointer targets[2] = {landmarks(g, 1, true), landmarks(g, 2, true)};
  int k = 0;
  for (auto _ : state) {
    t->SetTargetLandmarks(targets[k ^= 1]);
    benchmark::DoNotOptimize(t->GetParameters()[0]);
  }
  state.counters["landmarks"] = g;
}
BENCHMARK(BM_TpsNewTargets)->Arg(256)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_TpsTransformPoint(benchmark::State& state) {
  const int g = static_cast<int>(state.range(0));
  auto t = TPS::New();
  t->SetStiffness(1e-10);
  t->SetSourceLandmarks(landmarks(g, 1, false));
  t->SetTargetLandmarks(landmarks(g, 1, true));
  TPS::InputPointType p;
  p.Fill(3.0);
  for (auto _ : state) {
    p[0] += 1e-3;
    benchmark::DoNotOptimize(t->TransformPoint(p));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TpsTransformPoint)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

using RBF = itk::CompactlySupportedRBFSparseKernelTransform<double, 3>;
using SparsePointSet = RBF::PointSetType;

// The same warp through the full-size sparse system (the kernel's scalar form unused).
class FullSizeRBF : public RBF {
 public:
  using Self = FullSizeRBF;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);
  itkTypeMacro(FullSizeRBF, CompactlySupportedRBFSparseKernelTransform);

 protected:
  FullSizeRBF() = default;
  bool KernelIsScalar() const override { return false; }
};

// Mean spacing of G points on the sphere of radius 50.
double spacing(int g) { return std::sqrt(4.0 * 3.14159265358979 * 2500.0 / g); }

template <typename T>
void sparseFirstSolve(benchmark::State& state) {
  const int g = static_cast<int>(state.range(0));
  auto sources = landmarks<SparsePointSet>(g, 1, false);
  auto targets = landmarks<SparsePointSet>(g, 1, true);
  std::streambuf* saved = std::cout.rdbuf(nullptr);  // the solver prints its error estimate
  double assembly = 0.0, solve = 0.0;
  for (auto _ : state) {
    auto t = T::New();
    t->SetSigma(spacing(g));
    t->SetStiffness(1e-10);
    const auto a = std::chrono::steady_clock::now();
    t->SetSourceLandmarks(sources);
    const auto b = std::chrono::steady_clock::now();
    t->SetTargetLandmarks(targets);
    const auto c = std::chrono::steady_clock::now();
    assembly += std::chrono::duration<double, std::milli>(b - a).count();
    solve += std::chrono::duration<double, std::milli>(c - b).count();
    if (!t->IsSolved()) state.SkipWithError("not solved");
  }
  std::cout.rdbuf(saved);
  state.counters["assembly_ms"] = assembly / static_cast<double>(state.iterations());
  state.counters["solve_ms"] = solve / static_cast<double>(state.iterations());
}

void BM_SparseFirstSolve(benchmark::State& state) { sparseFirstSolve<RBF>(state); }
BENCHMARK(BM_SparseFirstSolve)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(2);

//! Baseline: the full-size sparse system.
void BM_SparseFullSizeFirstSolve(benchmark::State& state) { sparseFirstSolve<FullSizeRBF>(state); }
BENCHMARK(BM_SparseFullSizeFirstSolve)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SparseNewTargets(benchmark::State& state) {
  const int g = static_cast<int>(state.range(0));
  std::streambuf* saved = std::cout.rdbuf(nullptr);
  auto t = RBF::New();
  t->SetSigma(spacing(g));
  t->SetStiffness(1e-10);
  t->SetSourceLandmarks(landmarks<SparsePointSet>(g, 1, false));
  SparsePointSet::Pointer targets[2] = {landmarks<SparsePointSet>(g, 1, true), landmarks<SparsePointSet>(g, 2, true)};
  int k = 0;
  for (auto _ : state) {
    t->SetTargetLandmarks(targets[k ^= 1]);
    benchmark::DoNotOptimize(t->GetParameters()[0]);
  }
  std::cout.rdbuf(saved);
}
BENCHMARK(BM_SparseNewTargets)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
