// Surface reconstruction and particle area.
//
// - BM_BuildMesh: SurfaceReconstructor::build_mesh on a dense mean of about 20k vertices
//   with 512 and 2048 particles (goal: under 200 ms at 2048).
// - BM_WarpSolve: where a warp's time goes before any vertex is mapped.
// - BM_MapVertices / BM_MapVerticesByScan: the warp's per-vertex cost with the landmark
//   index against the scan over every landmark, same transform, same run (goal: flat in
//   the landmark count).
// - BM_DenseMean: the dense mean of 8 shapes of 64^3, 5 representative shapes against all.
// - BM_ParticleArea: closest particles on a 20k-vertex sphere, 256 and 1024 particles,
//   one thread against all; BM_TwoBackSubstitutions is the per-particle baseline (goal:
//   a particle within 3x of it; parallel at least 5x on 8 cores).

#include <benchmark/benchmark.h>

#include <Eigen/SparseCholesky>
#include <tbb/global_control.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "Alignment/Transforms/itkSparseKernelTransform.h"
#include "Analyze/ParticleArea.h"
#include "Analyze/Reconstruction.h"
#include "Analyze/SurfaceReconstructor.h"
#include "Geometry/MeshOperators.h"
#include "Support/EllipsoidPopulation.h"
#include "Support/ShapeMakers.h"

namespace {

using zorvane::test::ParticleList;

// The dense mesh and the particles both take their shape from these radii, so the particles stay
// on the surface. denseEllipsoid only scales the sphere and does not translate it, so a kCenter
// other than the origin would shift the particles away from the mesh.
const std::array<double, 3> kRadii = {28.0, 22.0, 18.0};
const std::array<double, 3> kCenter = {0.0, 0.0, 0.0};

// The static is initialised on the first call, so all benchmarks of one process share a single
// folder. mkdtemp replaces the X's inside the string it is given, hence the writable, non-const
// pattern.
std::string scratchFolder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvane-bench-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    if (!made) std::abort();
    return std::string(made);
  }();
  return folder;
}

// A UV sphere of about 20k vertices stretched onto the ellipsoid.
vtkSmartPointer<vtkPolyData> denseEllipsoid() {
  auto mesh = zorvane::test::makeUVSphere(1.0, 200, 100);
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); i++) {
    double p[3];
    mesh->GetPoint(i, p);
    mesh->GetPoints()->SetPoint(i, p[0] * kRadii[0], p[1] * kRadii[1], p[2] * kRadii[2]);
  }
  return mesh;
}

// The sine in y cannot be reproduced by an affine map, so the warp gets a real non-linear part to
// solve. For example (28, 0, 0) goes to (29.4, 0, 0), while a point at z = 18 moves by 0.8 *
// sin(1.8), about 0.78, in y.
ParticleList deformed(const ParticleList& points) {
  ParticleList out = points;
  for (auto& p : out) {
    p[0] *= 1.05;
    p[1] += 0.8 * std::sin(0.1 * p[2]);
  }
  return out;
}

// Silences the warp solver's error estimate on standard output while it lives.
class QuietStdout {
 public:
  // rdbuf(new) installs the sink and returns the previous buffer in one call. Only text sent
  // through std::cout is caught. Nested instances have to end in reverse order, as scopes do, or a
  // dead sink would be put back.
  QuietStdout() : saved_(std::cout.rdbuf(sink_.rdbuf())) {}
  ~QuietStdout() { std::cout.rdbuf(saved_); }

 private:
  // Must stay declared before saved_: members are initialised in declaration order, and the
  // initialiser of saved_ already uses this stream's buffer.
  std::ostringstream sink_;
  std::streambuf* saved_;
};

// A reconstructor whose mean information is the 20k-vertex ellipsoid and `count`
// spiral particles on it, all good.
std::unique_ptr<SurfaceReconstructor> reconstructorWith(int count) {
  // The count is part of the file names, so the 512 and 2048 particle set-ups do not overwrite
  // each other in the shared folder. Nothing is written under the "_none.txt" name passed below.
  const std::string base = scratchFolder() + "/mean" + std::to_string(count);
  auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
  writer->SetInputData(denseEllipsoid());
  writer->SetFileName((base + "_dense.vtk").c_str());
  writer->SetFileTypeToBinary();
  writer->Write();
  std::ofstream sparse(base + "_sparse.particles");
  // 17 significant digits bring a double back unchanged from text; the default of 6 would turn
  // 12.3456789 into 12.3457 and move the particles off the surface.
  sparse.precision(17);
  for (const auto& p : zorvane::test::ellipsoidParticles(count, kRadii, kCenter)) {
    sparse << p[0] << " " << p[1] << " " << p[2] << "\n";
  }
  // Flushes the file before readMeanInfo opens it. The stream lives until the function returns, so
  // without this the last buffered lines could still be missing.
  sparse.close();
  auto r = std::make_unique<SurfaceReconstructor>();
  r->readMeanInfo(base + "_dense.vtk", base + "_sparse.particles", base + "_none.txt");
  return r;
}

void BM_BuildMesh(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto reconstructor = reconstructorWith(count);
  // Built from the same arguments as the particles in reconstructorWith, so entry i here is the
  // moved version of sparse mean particle i.
  const ParticleList target = deformed(zorvane::test::ellipsoidParticles(count, kRadii, kCenter));
  // Coordinates are interleaved as x, y, z per particle: the y of particle 2 sits at 3 * 2 + 1 =
  // 7.
  Eigen::VectorXd flat(3 * count);
  for (int i = 0; i < count; i++) {
    for (int d = 0; d < 3; d++) flat[3 * i + d] = target[static_cast<size_t>(i)][d];
  }
  QuietStdout quiet;
  vtkIdType vertices = 0;
  for (auto _ : state) {
    auto mesh = reconstructor->build_mesh(flat);
    vertices = mesh->GetNumberOfPoints();
    benchmark::DoNotOptimize(mesh.GetPointer());
  }
  state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_BuildMesh)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

using Transform = itk::CompactlySupportedRBFSparseKernelTransform<double, 3>;

// The warp build_mesh makes for `count` particles, and the dense mean's vertices.
struct WarpSetup {
  Transform::Pointer transform = Transform::New();
  std::vector<Transform::InputPointType> vertices;
  explicit WarpSetup(int count) {
    const ParticleList sources = zorvane::test::ellipsoidParticles(count, kRadii, kCenter);
    const ParticleList targets = deformed(sources);
    auto points = vtkSmartPointer<vtkPoints>::New();
    // Collects the ids handed out by InsertNextPoint, 0 to count - 1, so the average neighbour
    // distance is taken over the whole particle set.
    std::vector<int> all;
    for (const auto& p : sources) {
      all.push_back(static_cast<int>(points->InsertNextPoint(p[0], p[1], p[2])));
    }
    SurfaceReconstructorPrivate engine;
    auto set = [](const ParticleList& list) {
      auto s = Transform::PointSetType::New();
      auto c = Transform::PointSetType::PointsContainer::New();
      for (size_t i = 0; i < list.size(); i++) c->InsertElement(i, list[i]);
      s->SetPoints(c);
      return s;
    };
    // Sigma and stiffness go in before the landmarks, because the kernel system is assembled from
    // the sources when they are set and depends on both. The targets come last, since the weights
    // are solved against that system.
    transform->SetSigma(engine.computeAverageDistanceToNeighbors(points, all));
    transform->SetStiffness(1e-10);
    transform->SetSourceLandmarks(set(sources));
    QuietStdout quiet;
    transform->SetTargetLandmarks(set(targets));
    auto mesh = denseEllipsoid();
    for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); i++) {
      Transform::InputPointType p;
      mesh->GetPoint(i, p.GetDataPointer());
      // Copied out of the mesh once, so the mapping loops time the transform and not VTK's point
      // access.
      vertices.push_back(p);
    }
  }
};

void BM_MapVertices(benchmark::State& state) {
  WarpSetup setup(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const auto& p : setup.vertices) {
      Transform::OutputPointType r;
      // Cleared for each vertex, so the result holds this vertex's contribution alone and no
      // leftover value.
      r.Fill(0.0);
      setup.transform->ComputeDeformationContribution(p, r);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(setup.vertices.size()));
}
BENCHMARK(BM_MapVertices)->Arg(512)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond);

void BM_MapVerticesByScan(benchmark::State& state) {
  WarpSetup setup(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const auto& p : setup.vertices) {
      Transform::OutputPointType r;
      r.Fill(0.0);
      // The qualified name switches off virtual dispatch, so the base class's scan runs on the
      // very same transform object instead of the derived class's version that BM_MapVertices
      // calls.
      setup.transform->itk::SparseKernelTransform<double, 3>::ComputeDeformationContribution(p, r);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(setup.vertices.size()));
}
BENCHMARK(BM_MapVerticesByScan)->Arg(512)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond);

void BM_DenseMean(benchmark::State& state) {
  // Built on the first run and kept for the other argument and any repeats, so making the images
  // and meshes stays outside the timed loop.
  static const zorvane::test::EllipsoidPopulation population = [] {
    const std::string folder = scratchFolder() + "/population";
    std::filesystem::create_directory(folder);
    return zorvane::test::makeEllipsoidPopulation(folder, 8, 512, 64);
  }();
  for (auto _ : state) {
    SurfaceReconstructorPrivate engine;
    engine.enableOutput_ = false;
    engine.meanBeforeWarp_ = false;
    // Converting to unsigned wraps modulo 2^64: 5 stays 5, while -1 becomes 2^64 - 1.
    engine.numOfClusters_ = static_cast<uint64_t>(static_cast<int64_t>(state.range(0)));
    QuietStdout quiet;
    engine.getDenseMean(population.local, population.world, population.files);
    benchmark::DoNotOptimize(engine.denseMean_.GetPointer());
  }
}
// 5 representative shapes, and -1: every shape.
BENCHMARK(BM_DenseMean)->Arg(5)->Arg(-1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The radius of 10 has to match the makeUVSphere(10.0, ...) call in BM_ParticleArea for the
// particles to lie on that sphere.
zorvane::test::ParticleList sphereParticles(int count) {
  return zorvane::test::ellipsoidParticles(count, {10.0, 10.0, 10.0}, kCenter);
}

// Arguments: particles, threads (0: all).
void BM_ParticleArea(benchmark::State& state) {
  auto sphere = zorvane::test::makeUVSphere(10.0, 200, 100);
  const auto particles = sphereParticles(static_cast<int>(state.range(0)));
  // The limit holds only while this object exists, so it must outlive the loop. With a thread
  // argument of 0 the pointer stays null and TBB keeps its default; at the end of the function the
  // limit is lifted for the next run.
  std::unique_ptr<tbb::global_control> limit;
  if (state.range(1) > 0) {
    limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                  static_cast<size_t>(state.range(1)));
  }
  for (auto _ : state) {
    zorvane::ParticleArea::assign_vertex_particles(sphere, particles);
  }
  state.counters["vertices"] = static_cast<double>(sphere->GetNumberOfPoints());
  // Counting particles as items makes the inverse of the reported rate a time per particle, which
  // can be set against one iteration of BM_TwoBackSubstitutions.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParticleArea)
    ->Args({256, 1})
    ->Args({256, 0})
    ->Args({1024, 1})
    ->Args({1024, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Two back-substitutions with factorisations of the same size and pattern as the
// heat solver's (heat step and Poisson step on the same sphere).
void BM_TwoBackSubstitutions(benchmark::State& state) {
  auto sphere = zorvane::test::makeUVSphere(10.0, 200, 100);
  Eigen::MatrixXd V(sphere->GetNumberOfPoints(), 3);
  for (vtkIdType i = 0; i < sphere->GetNumberOfPoints(); i++) {
    double p[3];
    sphere->GetPoint(i, p);
    V.row(i) << p[0], p[1], p[2];
  }
  Eigen::MatrixXi F(sphere->GetNumberOfCells(), 3);
  for (vtkIdType c = 0; c < sphere->GetNumberOfCells(); c++) {
    // Takes three corners per cell, so the sphere must consist of triangles.
    for (int k = 0; k < 3; k++) F(c, k) = static_cast<int>(sphere->GetCell(c)->GetPointId(k));
  }
  const Eigen::SparseMatrix<double> L = zorvane::geometry::cotangentLaplacian(V, F);
  const Eigen::VectorXd m = zorvane::geometry::lumpedMass(V, F);
  Eigen::SparseMatrix<double> M(m.size(), m.size());
  for (Eigen::Index i = 0; i < m.size(); i++) M.insert(i, i) = m[i];
  const double h = zorvane::geometry::edgeLengths(V, F).mean();
  // Both factorisations happen here, outside the timing. The heat step uses the squared mean edge
  // length as its time step. L alone is singular, as constants lie in its null space, and the
  // small multiple of the mass matrix makes it factorisable.
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> heat(M + h * h * L), poisson(L + 1e-6 * M);
  Eigen::VectorXd rhs = Eigen::VectorXd::Zero(m.size());
  rhs[7] = 1.0;
  for (auto _ : state) {
    Eigen::VectorXd u = heat.solve(rhs);
    // Takes u directly instead of a divergence, so phi is no distance field; only the cost of the
    // second solve matters.
    Eigen::VectorXd phi = poisson.solve(u);
    benchmark::DoNotOptimize(phi.data());
  }
}
BENCHMARK(BM_TwoBackSubstitutions)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// The two halves of a warp: the kernel system from the sources (assembly) and the
// weights from the targets (solve).
void BM_WarpSolve(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const ParticleList sources = zorvane::test::ellipsoidParticles(count, kRadii, kCenter);
  const ParticleList targets = deformed(sources);
  auto points = vtkSmartPointer<vtkPoints>::New();
  std::vector<int> all;
  for (const auto& p : sources) all.push_back(static_cast<int>(points->InsertNextPoint(p[0], p[1], p[2])));
  SurfaceReconstructorPrivate engine;
  auto set = [](const ParticleList& list) {
    auto s = Transform::PointSetType::New();
    auto c = Transform::PointSetType::PointsContainer::New();
    for (size_t i = 0; i < list.size(); i++) c->InsertElement(i, list[i]);
    s->SetPoints(c);
    return s;
  };
  // Computed once before the loop, so it counts in neither half.
  const double sigma = engine.computeAverageDistanceToNeighbors(points, all);
  QuietStdout quiet;
  double tL = 0, tW = 0;
  for (auto _ : state) {
    // A new transform each time, so no system or weights carry over from an earlier iteration.
    // Each timed half includes converting its particle list to a point set.
    auto t = Transform::New();
    t->SetSigma(sigma);
    t->SetStiffness(1e-10);
    auto a = std::chrono::steady_clock::now();
    t->SetSourceLandmarks(set(sources));
    auto b = std::chrono::steady_clock::now();
    t->SetTargetLandmarks(set(targets));
    auto c = std::chrono::steady_clock::now();
    tL += std::chrono::duration<double, std::milli>(b - a).count();
    tW += std::chrono::duration<double, std::milli>(c - b).count();
  }
  // The sums are doubles in milliseconds, so this is a floating-point mean per iteration.
  state.counters["assembly_ms"] = tL / state.iterations();
  state.counters["solve_ms"] = tW / state.iterations();
  state.counters["sigma"] = sigma;
}
BENCHMARK(BM_WarpSolve)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(1);
}
// Expands to main, so it has to stand outside the anonymous namespace. The BENCHMARK lines
// register their functions during static initialisation, before main starts.
BENCHMARK_MAIN();
