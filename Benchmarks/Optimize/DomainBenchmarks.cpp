// The mesh and contour domains on the optimizer's hot paths and their set-up.
//
// ContourGeodesics/<points>/<threads>: the all-pairs vertex geodesics of a closed
// contour (our Dijkstra over the segment graph), with one thread or all. "vtk_over_own"
// is the time of N runs of vtkDijkstraGraphGeodesicPath filling the same table,
// measured once in the same run, over ours (goal: at least 10; and under 0.5 s at
// 2,000 points on one thread).
//
// ContourDistance: the distance between a particle whose line is cached and its
// neighbours on a 2,000-point contour. "per_locator_query" is its time over one
// GetLineForPoint locator query, measured in the same run (goal: at most 1.2).
//
// MeshMove/<geodesics>: UpdateParticlePosition followed by the particle system's
// SetPosition for one particle of 1,024 on a 40,000-face sphere, geodesics off (0) or
// on (1). "per_geodesics_off" is its time over the same moves with geodesics off,
// measured in the same run.

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <vtkCellArray.h>
#include <vtkDijkstraGraphGeodesicPath.h>
#include <vtkDoubleArray.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Optimize/Domain/ContourDomain.h"
#include "Optimize/Domain/ContourGeodesics.h"
#include "Optimize/Domain/MeshDomain.h"
#include "MeshWrapper/VtkMeshWrapper.h"
#include "Optimize/Neighborhood/ParticleSurfaceNeighborhood.h"
#include "Optimize/ParticleSystem.h"
#include "Support/ShapeMakers.h"

namespace {

using zorvane::ContourDomain;
using zorvane::MeshDomain;
using zorvane::ParticleSystem;
using Point = itk::Point<double, 3>;
using Vec = vnl_vector_fixed<double, 3>;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double iterationsOf(const benchmark::State& state) {
  return static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void BM_ContourGeodesics(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::unique_ptr<tbb::global_control> oneThread;
  if (state.range(1) == 1) {
    oneThread = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
  }
  auto contour = zorvane::test::makeClosedPolyline(100.0, n);
  Eigen::MatrixX3d points(n, 3);
  Eigen::MatrixX2i edges(n, 2);
  for (int i = 0; i < n; ++i) {
    const double* p = contour->GetPoint(i);
    points.row(i) << p[0], p[1], p[2];
    edges.row(i) << i, (i + 1) % n;
  }

  const auto start = Clock::now();
  for (auto _ : state) {
    Eigen::MatrixXd table = zorvane::allPairsEdgeGeodesics(points, edges);
    benchmark::DoNotOptimize(table.data());
  }
  const double own = seconds(Clock::now() - start) / iterationsOf(state);

  const auto vtkStart = Clock::now();
  Eigen::MatrixXd table(n, n);
  auto dijkstra = vtkSmartPointer<vtkDijkstraGraphGeodesicPath>::New();
  dijkstra->SetInputData(contour);
  auto weights = vtkSmartPointer<vtkDoubleArray>::New();
  for (int i = 0; i < n; ++i) {
    dijkstra->SetStartVertex(i);
    dijkstra->SetEndVertex((i + 1) % n);
    dijkstra->Update();
    dijkstra->GetCumulativeWeights(weights);
    for (int j = 0; j < n; ++j) {
      table(i, j) = weights->GetValue(j);
    }
  }
  benchmark::DoNotOptimize(table.data());
  state.counters["own_s"] = own;
  state.counters["vtk_over_own"] = seconds(Clock::now() - vtkStart) / own;
}
BENCHMARK(BM_ContourGeodesics)
    ->Args({500, 1})
    ->Args({500, 0})
    ->Args({2000, 1})
    ->Args({2000, 0})
    ->ArgNames({"points", "one_thread"})
    ->Unit(benchmark::kMillisecond);

void BM_ContourDistance(benchmark::State& state) {
  ContourDomain domain;
  domain.SetPolyLine(zorvane::test::makeClosedPolyline(100.0, 2000));
  // 256 particles on the curve at random places; particle 0 is compared with the rest.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> angle(0.0, 2.0 * M_PI);
  std::vector<Point> particles;
  for (int k = 0; k < 256; ++k) {
    Point p;
    const double a = angle(random);
    p[0] = 100.0 * std::cos(a);
    p[1] = 100.0 * std::sin(a);
    p[2] = 0.0;
    domain.ApplyConstraints(p, k);
    particles.push_back(p);
  }

  double dist2 = 0.0;
  double closest[3];
  const int rounds = 200;
  const auto baseStart = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 1; k < particles.size(); ++k) {
      benchmark::DoNotOptimize(domain.GetLineForPoint(particles[k].GetDataPointer(), -1, dist2, closest));
    }
  }
  const double query = seconds(Clock::now() - baseStart) / (rounds * (particles.size() - 1.0));

  size_t k = 1;
  const auto start = Clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(domain.Distance(particles[0], 0, particles[k], static_cast<int>(k)));
    k = k + 1 < particles.size() ? k + 1 : 1;
  }
  state.counters["per_locator_query"] = seconds(Clock::now() - start) / iterationsOf(state) / query;
}
BENCHMARK(BM_ContourDistance)->Unit(benchmark::kNanosecond);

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

// A particle system of one mesh domain whose particles go back and forth by small
// tangent steps, as during optimization.
struct MovingMesh {
  std::shared_ptr<MeshDomain> domain = std::make_shared<MeshDomain>();
  ParticleSystem::Pointer ps = ParticleSystem::New();
  std::vector<Vec> steps;
  size_t next = 0;

  explicit MovingMesh(bool geodesics) {
    // 200 x 102 segments: 20,002 points and 40,000 triangles.
    auto sphere = zorvane::test::makeUVSphere(10.0, 200, 102);
    domain->SetMesh(std::make_shared<zorvane::VtkMeshWrapper>(sphere, geodesics));
    ps->AddDomain(domain);
    ps->SetNeighborhood(0, zorvane::ParticleSurfaceNeighborhood::New());
    ps->AddPositionList(fibonacciSphere(1024, 10.0), 0);
    std::mt19937 random(3);
    std::normal_distribution<double> normal(0.0, 0.05);
    for (size_t k = 0; k < 1024; ++k) {
      Vec v;
      double* x = v.begin();
      x[0] = normal(random);
      x[1] = normal(random);
      x[2] = normal(random);
      steps.push_back(domain->ProjectVectorToSurfaceTangent(v, ps->GetPosition(k, 0), static_cast<int>(k)));
    }
  }

  void move() {
    const size_t k = next % steps.size();
    Vec& step = steps[k];
    const Point p = domain->UpdateParticlePosition(ps->GetPosition(k, 0), static_cast<int>(k), step);
    ps->SetPosition(p, k, 0);
    if (k + 1 == steps.size()) {
      for (Vec& s : steps) {
        s *= -1.0;  // back again next round
      }
    }
    ++next;
  }
};

MovingMesh& movingMesh(bool geodesics) {
  static MovingMesh off(false);
  if (!geodesics) {
    return off;
  }
  static MovingMesh on(true);
  return on;
}

void BM_MeshMove(benchmark::State& state) {
  MovingMesh& baseline = movingMesh(false);
  const int moves = 20 * 1024;
  const auto baseStart = Clock::now();
  for (int m = 0; m < moves; ++m) {
    baseline.move();
  }
  const double off = seconds(Clock::now() - baseStart) / moves;

  MovingMesh& system = movingMesh(state.range(0) != 0);
  const auto start = Clock::now();
  for (auto _ : state) {
    system.move();
  }
  state.counters["per_geodesics_off"] = seconds(Clock::now() - start) / iterationsOf(state) / off;
}
BENCHMARK(BM_MeshMove)->Arg(0)->Arg(1)->ArgNames({"geodesics"})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
