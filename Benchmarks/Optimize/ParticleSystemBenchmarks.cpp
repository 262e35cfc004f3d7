// The particle system's hot paths.
//
// SurfaceQuery/<n>: one weighted surface-neighbourhood query for a particle of n
// spread evenly on a sphere of radius 10 (radius 3 x the mean spacing, about 20
// neighbours), cycling through the particles. "per_scan" is its time over a plain
// scan of all n particles with the same distance and weights, measured in the same
// run (below 1: the tree pays).
//
// SetPosition/<observers>: moving one particle on a sphere domain with a surface
// neighbourhood, with 0 or 2 observers registered (a shape-matrix-like column writer
// and a per-particle cache). "per_bare" is its time over SetPosition without
// observers, measured in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "Optimize/GenericContainerArray.h"
#include "Optimize/Neighborhood/ParticleSurfaceNeighborhood.h"
#include "Optimize/ParticleSystem.h"
#include "Support/AnalyticSphereDomain.h"

namespace {

using zorvane::GenericContainerArray;
using zorvane::Observer;
using zorvane::ParticlePointIndexPair;
using zorvane::ParticleSurfaceNeighborhood;
using zorvane::ParticleSystem;
using zorvane::test::AnalyticSphereDomain;
using Point = itk::Point<double, 3>;
using Clock = std::chrono::steady_clock;

std::vector<Point> fibonacciSphere(size_t n, double radius) {
  std::vector<Point> points;
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  for (size_t i = 0; i < n; ++i) {
    const double z = 1.0 - 2.0 * (i + 0.5) / n;
    const double r = std::sqrt(1.0 - z * z);
    Point p;
    p[0] = radius * r * std::cos(golden * i);
    p[1] = radius * r * std::sin(golden * i);
    p[2] = radius * z;
    points.push_back(p);
  }
  return points;
}

// The surface query's filter and weights over every particle, without the tree.
size_t scanQuery(const AnalyticSphereDomain& domain, const std::vector<Point>& points, size_t idx, double radius,
                 std::vector<ParticlePointIndexPair>& result, std::vector<double>& weights) {
  result.clear();
  weights.clear();
  const auto n0 = domain.SampleNormalAtPoint(points[idx], static_cast<int>(idx));
  for (size_t k = 0; k < points.size(); ++k) {
    double d;
    if (k == idx || !domain.IsWithinDistance(points[idx], static_cast<int>(idx), points[k], static_cast<int>(k),
                                             radius, d)) {
      continue;
    }
    result.emplace_back(points[k], static_cast<unsigned int>(k));
    const float s = dot_product(n0, domain.SampleNormalAtPoint(points[k], static_cast<int>(k)));
    weights.push_back(s >= 0.3 ? 1.0 : std::cos((0.3 - s) / 1.3 * 1.5708));
  }
  return result.size();
}

void BM_SurfaceQuery(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::vector<Point> points = fibonacciSphere(n, 10.0);
  auto domain = std::make_shared<AnalyticSphereDomain>(10.0);
  auto neighborhood = ParticleSurfaceNeighborhood::New();
  neighborhood->SetDomain(domain);
  for (size_t i = 0; i < n; ++i) {
    neighborhood->AddPosition(points[i], static_cast<unsigned int>(i));
  }
  const double radius = 3.0 * std::sqrt(4.0 * M_PI * 100.0 / n);

  std::vector<ParticlePointIndexPair> scanResult;
  std::vector<double> weights, distances;
  const int scanRounds = 200;
  const auto scanStart = Clock::now();
  size_t found = 0;
  for (int r = 0; r < scanRounds; ++r) {
    found += scanQuery(*domain, points, (r * 37) % n, radius, scanResult, weights);
  }
  const double scanTime = std::chrono::duration<double>(Clock::now() - scanStart).count() / scanRounds;
  benchmark::DoNotOptimize(found);

  size_t i = 0;
  size_t neighbours = 0;
  const auto loopStart = Clock::now();
  for (auto _ : state) {
    auto result = neighborhood->FindNeighborhoodPoints(points[i], static_cast<int>(i), weights, distances, radius);
    neighbours += result.size();
    benchmark::DoNotOptimize(result.data());
    i = (i + 37) % n;
  }
  const double loopTime = std::chrono::duration<double>(Clock::now() - loopStart).count();
  const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["neighbours"] = static_cast<double>(neighbours) / iterations;
  state.counters["per_scan"] = loopTime / iterations / scanTime;
}
BENCHMARK(BM_SurfaceQuery)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

// Like a shape matrix: writes the moved particle's world position into its column.
class ColumnObserver : public Observer {
 public:
  using Self = ColumnObserver;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);
  std::vector<double> column;
  void PositionSetEventCallback(itk::Object* caller, const itk::EventObject& e) override {
    const auto& event = static_cast<const zorvane::ParticleEvent&>(e);
    auto* ps = static_cast<ParticleSystem*>(caller);
    const Point p = ps->GetTransformedPosition(event.GetPositionIndex(), event.GetDomainIndex());
    for (unsigned int c = 0; c < 3; ++c) {
      column[3 * event.GetPositionIndex() + c] = p[c];
    }
  }

 protected:
  ColumnObserver() { m_DefinedCallbacks.PositionSetEvent = true; }
};

struct MovingSystem {
  ParticleSystem::Pointer ps = ParticleSystem::New();
  std::vector<Point> targets;
  ColumnObserver::Pointer column = ColumnObserver::New();
  GenericContainerArray<double>::Pointer cache = GenericContainerArray<double>::New();

  MovingSystem(bool observers, size_t n) {
    if (observers) {
      column->column.assign(3 * n, 0.0);
      ps->RegisterObserver(column);
      ps->RegisterObserver(cache);
    }
    ps->AddDomain(std::make_shared<AnalyticSphereDomain>(10.0));
    ps->SetNeighborhood(0, ParticleSurfaceNeighborhood::New());
    ps->AddPositionList(fibonacciSphere(n, 10.0), 0);
    // Small moves: most stay within their leaf, as during optimization.
    for (const Point& p : fibonacciSphere(n, 10.05)) {
      Point q = p;
      q[0] += 0.02;
      targets.push_back(q);
    }
  }
  void move(size_t k) { ps->SetPosition(targets[k], k, 0); }
};

void BM_SetPosition(benchmark::State& state) {
  const size_t n = 1024;
  MovingSystem bare(false, n);
  const int rounds = 20;
  const auto start = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < n; ++k) {
      bare.move(k);
    }
  }
  const double bareTime = std::chrono::duration<double>(Clock::now() - start).count() / (rounds * n);

  MovingSystem system(state.range(0) > 0, n);
  size_t k = 0;
  const auto loopStart = Clock::now();
  for (auto _ : state) {
    system.move(k);
    k = (k + 1) % n;
  }
  const double loopTime = std::chrono::duration<double>(Clock::now() - loopStart).count();
  const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["per_bare"] = loopTime / iterations / bareTime;
}
BENCHMARK(BM_SetPosition)->Arg(0)->Arg(2)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
