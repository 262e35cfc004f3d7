// Heat-method geodesic distances: construction and one distance solve on spheres of
// 10k, 40k and 160k vertices, each solve reported as a ratio to one back-substitution
// of the prefactored heat system measured in the same run; the mesh wrapper's
// ComputeDistance with a warm cache, as a ratio to its Euclidean distance; and the
// steps that build the surface's connectivity first: principal curvatures against
// assembling the cotangent Laplacian, the mesh wrapper's construction against VTK's
// normals filter on the same surface.

#include "Support/EigenMeshes.h"
#include "Geometry/HeatGeodesics.h"
#include "Geometry/MeshCurvature.h"
#include "Geometry/MeshOperators.h"
#include "Support/ShapeMakers.h"
#include "MeshWrapper/VtkMeshWrapper.h"

#include <Eigen/SparseCholesky>
#include <benchmark/benchmark.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>

#include <chrono>
#include <map>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One vertex per row of V, which is why V.rows() serves as the vertex count below; F holds the
// faces as vertex indices.
struct Sphere {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
};

// Icosphere levels 5, 6, 7: 10242, 40962 and 163842 vertices.
const Sphere& sphere(int level) {
  // Each level is built on its first request and shared by later benchmarks. A std::map does not
  // move its elements on insertion, so references already returned stay valid when another level
  // is added.
  static std::map<int, Sphere> cache;
  auto it = cache.find(level);
  if (it == cache.end()) {
    Sphere s;
    zorvane::test::polyDataToMatrices(zorvane::test::makeIcosphere(10.0, level), s.V, s.F);
    it = cache.emplace(level, std::move(s)).first;
  }
  return it->second;
}

// Keeps its own clock beside the framework's to derive the time per vertex. The solver is
// destroyed at the end of the pass, after the second clock reading, so its destruction is not in
// that counter.
void BM_HeatSolverConstruction(benchmark::State& state) {
  const Sphere& s = sphere(static_cast<int>(state.range(0)));
  double seconds = 0.0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    zorvane::geometry::HeatGeodesicSolver solver(s.V, s.F);
    benchmark::DoNotOptimize(solver.numVertices());
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  // Near-linear scaling shows as a near-constant time per vertex across the sizes.
  state.counters["vertices"] = static_cast<double>(s.V.rows());
  // For example, 0.5 s in total over 5 passes on 10242 vertices gives 1e6 * 0.5 / 5 / 10242, about
  // 9.8 microseconds per vertex.
  state.counters["us_per_vertex"] = 1e6 * seconds / static_cast<double>(state.iterations()) / s.V.rows();
}
BENCHMARK(BM_HeatSolverConstruction)->Arg(5)->Arg(6)->Arg(7)->Unit(benchmark::kMillisecond);

// One computeDistance against one back-substitution of (M + tL), factored the same way.
void BM_HeatDistanceVsBackSubstitution(benchmark::State& state) {
  const Sphere& s = sphere(static_cast<int>(state.range(0)));
  zorvane::geometry::HeatGeodesicSolver solver(s.V, s.F);
  const Eigen::SparseMatrix<double> L = zorvane::geometry::cotangentLaplacian(s.V, s.F);
  const Eigen::VectorXd M = zorvane::geometry::lumpedMass(s.V, s.F);
  // Uses the solver's own diffusion time, so the baseline matrix has the same weighting between
  // mass and Laplacian as the system it stands for.
  Eigen::SparseMatrix<double> A = L * solver.diffusionTime();
  // The lumped mass is diagonal, so only the entries (i, i) change. coeffRef would insert an entry
  // if the diagonal one were not stored.
  for (Eigen::Index i = 0; i < A.rows(); ++i) A.coeffRef(i, i) += M(i);
  // Factored once before the loop, so a pass pays only for the triangular solves.
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> factor(A);
  Eigen::VectorXd rhs = Eigen::VectorXd::Zero(A.rows());

  double distance_s = 0.0, backsub_s = 0.0;
  int source = 0;
  for (auto _ : state) {
    // Moves to another source in each pass. On 10242 vertices the sources run 7919, 5596, 3273 and
    // so on; the prime step shares no factor with the three vertex counts, so each vertex comes up
    // once before one repeats.
    source = (source + 7919) % static_cast<int>(s.V.rows());
    auto t0 = Clock::now();
    Eigen::VectorXd d = solver.computeDistance(source);
    auto t1 = Clock::now();
    // Clearing the vector and placing the unit impulse fall inside the back-substitution interval,
    // so their small linear cost counts towards the baseline.
    rhs.setZero();
    rhs(source) = 1.0;
    Eigen::VectorXd u = factor.solve(rhs);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(d.data());
    benchmark::DoNotOptimize(u.data());
    distance_s += std::chrono::duration<double>(t1 - t0).count();
    backsub_s += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["vertices"] = static_cast<double>(s.V.rows());
  state.counters["distance_ms"] = 1e3 * distance_s / n;
  state.counters["backsub_ms"] = 1e3 * backsub_s / n;
  // The pass count cancels in a ratio of totals: 30 ms against 5 ms gives 6, however many passes
  // ran.
  state.counters["ratio"] = distance_s / backsub_s;
}
BENCHMARK(BM_HeatDistanceVsBackSubstitution)->Arg(5)->Arg(6)->Arg(7)->Unit(benchmark::kMillisecond);

// Wrapper distances between random surface points, cache warmed by one pass.
void BM_WrapperComputeDistanceWarm(benchmark::State& state) {
  auto poly = zorvane::test::makeIcosphere(10.0, static_cast<int>(state.range(0)));
  // Both wrappers take the same surface and differ only in the second argument, so the ratio
  // compares the two kinds of distance on equal input.
  zorvane::VtkMeshWrapper geodesic(poly, true, 0);
  zorvane::VtkMeshWrapper euclidean(poly, false, 0);
  // A fixed seed gives the same points on every run with the same standard library.
  std::mt19937 rng(11);
  std::normal_distribution<double> gauss;
  std::vector<zorvane::MeshWrapper::PointType> points(64);
  for (auto& p : points) {
    zorvane::MeshWrapper::PointType q;
    // Three independent normal values of equal spread give a direction that is uniform over the
    // sphere. The result generally lies off the surface, which is why it is snapped to the mesh
    // next.
    for (unsigned d = 0; d < 3; ++d) q[d] = 20.0 * gauss(rng);
    p = geodesic.SnapToMesh(q, -1);
  }
  vnl_vector_fixed<double, 3> grad;
  // Particle i asks for distances to all others, as a neighbourhood pass does.
  auto pass = [&](const zorvane::MeshWrapper& wrapper) {
    double sum = 0.0;
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
      for (int j = 0; j < static_cast<int>(points.size()); ++j) {
        // Skipping a point's distance to itself leaves 64 * 63 = 4032 queries per pass. The
        // gradient is requested each time, but its value is not read here.
        if (i != j) sum += wrapper.ComputeDistance(points[i], i, points[j], j, &grad);
      }
    }
    return sum;
  };
  // Runs before any timing with the same points and indices as the timed passes, so the geodesic
  // cost of a first request is left out.
  pass(geodesic);
  double geodesic_s = 0.0, euclidean_s = 0.0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(pass(geodesic));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(pass(euclidean));
    auto t2 = Clock::now();
    geodesic_s += std::chrono::duration<double>(t1 - t0).count();
    euclidean_s += std::chrono::duration<double>(t2 - t1).count();
  }
  // The divisor matches the i != j loop: 10 passes make 10 * 4032 = 40320 queries per wrapper.
  // Starting from a double keeps the whole product in floating point.
  const double queries = static_cast<double>(state.iterations()) * points.size() * (points.size() - 1);
  state.counters["geodesic_us_per_query"] = 1e6 * geodesic_s / queries;
  state.counters["euclidean_us_per_query"] = 1e6 * euclidean_s / queries;
  state.counters["ratio"] = geodesic_s / euclidean_s;
}
BENCHMARK(BM_WrapperComputeDistanceWarm)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_PrincipalCurvatures(benchmark::State& state) {
  const Sphere& s = sphere(static_cast<int>(state.range(0)));
  double curvature_s = 0.0, laplacian_s = 0.0;
  Eigen::VectorXd kmax, kmin;
  for (auto _ : state) {
    auto t0 = Clock::now();
    zorvane::geometry::principalCurvatures(s.V, s.F, kmax, kmin, 2);
    auto t1 = Clock::now();
    // The baseline runs in the same pass on the same matrices, right after the curvatures. L lives
    // until the pass ends, so freeing it falls outside both intervals.
    const Eigen::SparseMatrix<double> L = zorvane::geometry::cotangentLaplacian(s.V, s.F);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(kmax.data());
    benchmark::DoNotOptimize(L.nonZeros());
    curvature_s += std::chrono::duration<double>(t1 - t0).count();
    laplacian_s += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["vertices"] = static_cast<double>(s.V.rows());
  state.counters["ratio"] = curvature_s / laplacian_s;
}
BENCHMARK(BM_PrincipalCurvatures)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_WrapperConstruction(benchmark::State& state) {
  auto poly = zorvane::test::makeIcosphere(10.0, static_cast<int>(state.range(0)));
  double wrapper_s = 0.0, normals_s = 0.0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // Stays alive past the next clock reading, so only construction enters wrapper_s and
    // destruction does not.
    zorvane::VtkMeshWrapper wrapper(poly, false, 0);
    auto t1 = Clock::now();
    auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
    normals->SetInputData(poly);
    // Without splitting, the filter does not duplicate vertices along sharp edges.
    normals->SplittingOff();
    // Off by default in VTK; switching it on makes the baseline produce face normals as well as
    // point normals.
    normals->ComputeCellNormalsOn();
    // The setters above only record settings; the filter does its work in this call, so it must
    // come before the clock is read.
    normals->Update();
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(wrapper.GetNumberOfFaces());
    benchmark::DoNotOptimize(normals->GetOutput()->GetNumberOfCells());
    wrapper_s += std::chrono::duration<double>(t1 - t0).count();
    normals_s += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["wrapper_ms"] = 1e3 * wrapper_s / static_cast<double>(state.iterations());
  // Built from summed times, so longer passes weigh more than they would in an average of per-pass
  // ratios.
  state.counters["ratio"] = wrapper_s / normals_s;
}
BENCHMARK(BM_WrapperConstruction)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace

// The BENCHMARK lines register their functions during static initialisation, so main finds them
// although they sit in an unnamed namespace.
BENCHMARK_MAIN();
