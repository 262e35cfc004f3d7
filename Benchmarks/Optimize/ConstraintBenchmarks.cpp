// Constraints on the optimizer's hot paths and their preparation.
//
// ComputeGradientFields: the signed geodesic field of a painted cap on a 40k-vertex
// sphere whose border has about 300 vertices. Its budget is the heat solver's
// construction plus 3 x (distinct border vertices x one prefactored solve), both
// measured in the same run; the counter "of_budget" is the measured time over that
// budget (goal: at most 1), "border_vertices" the number of distinct sources. Run
// with all threads and with one.
//
// IsAnyViolated / LagrangianGradient: a set of three planes, alone and with a
// free-form mesh whose cell locator is built beforehand; the free-form cases report
// "per_lookup", their time over one Mesh::getFFCValue lookup measured in the same run.

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "Geometry/HeatGeodesics.h"
#include "Mesh/Mesh.h"
#include "Optimize/Constraints/Constraints.h"
#include "Support/ShapeMakers.h"

namespace {

using Clock = std::chrono::steady_clock;
using zorvane::Constraints;
using zorvane::FreeFormConstraint;
using zorvane::Mesh;

// Paint 1.0 on the cap z > CAP of an icosphere of radius 10: its border is a circle of
// radius about 6.1, whose 0.5 contour snaps to about 300 vertices at level 6.
constexpr double CAP = 7.9;

vtkSmartPointer<vtkPolyData> paintedCap(int level) {
  auto sphere = zorvane::test::makeIcosphere(10.0, level);
  auto paint = vtkSmartPointer<vtkFloatArray>::New();
  paint->SetName("ffc_paint");
  paint->SetNumberOfTuples(sphere->GetNumberOfPoints());
  for (vtkIdType i = 0; i < sphere->GetNumberOfPoints(); i++) {
    paint->SetValue(i, sphere->GetPoint(i)[2] > CAP ? 1.0f : 0.0f);
  }
  sphere->GetPointData()->AddArray(paint);
  return sphere;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_ComputeGradientFields(benchmark::State& state) {
  std::unique_ptr<tbb::global_control> oneThread;
  if (state.range(0) == 1) {
    oneThread = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
  }
  FreeFormConstraint ffc;
  ffc.setDefinition(paintedCap(6));
  ffc.setPainted(true);
  ffc.createInoutPolyData();
  auto mesh = std::make_shared<Mesh>(zorvane::test::makeIcosphere(10.0, 6));
  ffc.computeGradientFields(mesh);  // warm up; later calls carry the same paint

  // Distinct border vertices: the sources, at distance exactly 0.
  vtkDataArray* value = mesh->polyData()->GetPointData()->GetArray("value");
  int sources = 0;
  for (vtkIdType i = 0; i < value->GetNumberOfTuples(); i++) {
    sources += value->GetComponent(i, 0) == 0.0;
  }

  // The budget's parts, measured here: construction, and one solve (best of 5).
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  mesh->getIGLMesh(V, F);
  auto start = Clock::now();
  zorvane::geometry::HeatGeodesicSolver solver(V, F, 1.0);
  const double construction = seconds(Clock::now() - start);
  double solve = 1e9;
  for (int k = 0; k < 5; k++) {
    start = Clock::now();
    benchmark::DoNotOptimize(solver.computeDistance(k * 1000));
    solve = std::min(solve, seconds(Clock::now() - start));
  }
  const double budget = construction + 3.0 * sources * solve;

  double total = 0.0;
  for (auto _ : state) {
    start = Clock::now();
    ffc.computeGradientFields(mesh);
    total += seconds(Clock::now() - start);
  }
  state.counters["border_vertices"] = sources;
  state.counters["of_budget"] = total / state.iterations() / budget;
  state.counters["solver_construction_ms"] = construction * 1e3;
  state.counters["one_solve_ms"] = solve * 1e3;
}
BENCHMARK(BM_ComputeGradientFields)->Arg(0)->Arg(1)->ArgNames({"one_thread"})->Unit(benchmark::kMillisecond);

struct ConstraintSet {
  Constraints set;
  std::shared_ptr<Mesh> mesh;
  std::vector<Constraints::PointType> points;
};

//! Three planes that a ball of radius 12 around the origin mostly satisfies, optionally
//! with a free-form constraint painted on the upper part of a sphere, and query points
//! near that sphere.
ConstraintSet& constraintSet(bool withFreeForm) {
  static ConstraintSet sets[2];
  ConstraintSet& s = sets[withFreeForm];
  if (!s.points.empty()) {
    return s;
  }
  auto v = [](double x, double y, double z) {
    vnl_vector<double> r(3);
    r[0] = x;
    r[1] = y;
    r[2] = z;
    return r;
  };
  s.set.addPlane(v(0, 0, -20), v(1, 0, -20), v(0, 1, -20));
  s.set.addPlane(v(-20, 0, 0), v(-20, 1, 0), v(-20, 0, 1));
  s.set.addPlane(v(0, -20, 0), v(0, -20, 1), v(1, -20, 0));
  if (withFreeForm) {
    FreeFormConstraint& ffc = s.set.getFreeformConstraint();
    ffc.setDefinition(paintedCap(5));
    ffc.setPainted(true);
    ffc.createInoutPolyData();
    s.mesh = std::make_shared<Mesh>(zorvane::test::makeIcosphere(10.0, 5));
    s.set.addFreeFormConstraint(s.mesh);
    ffc.computeGradientFields(s.mesh);
    s.mesh->updateCellLocator();
  }
  std::mt19937 random(7);
  std::normal_distribution<double> normal;
  for (int i = 0; i < 1024; i++) {
    Eigen::Vector3d x(normal(random), normal(random), normal(random));
    x = x.normalized() * 10.0 * (1.0 + 0.01 * normal(random));
    Constraints::PointType p;
    p[0] = x[0];
    p[1] = x[1];
    p[2] = x[2];
    s.points.push_back(p);
  }
  s.set.InitializeLagrangianParameters(std::vector<double>(s.points.size(), 0.0));
  return s;
}

double lookupSeconds(ConstraintSet& s) {
  const auto start = Clock::now();
  for (int round = 0; round < 20; round++) {
    for (const auto& p : s.points) {
      benchmark::DoNotOptimize(s.mesh->getFFCValue(Eigen::Vector3d(p[0], p[1], p[2])));
    }
  }
  return seconds(Clock::now() - start) / (20.0 * s.points.size());
}

void BM_IsAnyViolated(benchmark::State& state) {
  ConstraintSet& s = constraintSet(state.range(0) != 0);
  const double lookup = s.mesh ? lookupSeconds(s) : 0.0;
  size_t i = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.set.isAnyViolated(s.points[i++ & 1023]));
  }
  if (s.mesh) {
    state.counters["per_lookup"] = seconds(Clock::now() - start) / state.iterations() / lookup;
  }
}
BENCHMARK(BM_IsAnyViolated)->Arg(0)->Arg(1)->ArgNames({"free_form"});

void BM_LagrangianGradient(benchmark::State& state) {
  ConstraintSet& s = constraintSet(state.range(0) != 0);
  const double lookup = s.mesh ? lookupSeconds(s) : 0.0;
  size_t i = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    const auto& p = s.points[i & 1023];
    benchmark::DoNotOptimize(s.set.constraintsLagrangianGradient(p, p, 1.0, i & 1023));
    i++;
  }
  if (s.mesh) {
    state.counters["per_lookup"] = seconds(Clock::now() - start) / state.iterations() / lookup;
  }
}
BENCHMARK(BM_LagrangianGradient)->Arg(0)->Arg(1)->ArgNames({"free_form"});

}  // namespace

BENCHMARK_MAIN();
