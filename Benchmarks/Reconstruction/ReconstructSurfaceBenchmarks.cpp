// Dense surface reconstruction (thin-plate spline unless named otherwise).
//
// - BM_SampleNext against BM_BackSubstitutionAndMapping: a sample's warp after the first
//   (the solved transform kept, so one back-substitution, plus mapping a 20k-vertex
//   dense mean) against exactly that work done by hand, same run. Goal: <= 1.5x.
//   BM_SampleFirst is the first sample (decomposition included).
// - BM_SamplesAlongModes: the whole operation, 3 modes x 5 samples, 512 particles,
//   the 20k-vertex dense mean, files included; per_sample_ms is its time over 15.
//   BM_SampleFiles is the files of one sample alone (text mesh and two particle files),
//   so per_sample_ms is about BM_SampleNext + BM_SampleFiles.
// - BM_MapVertices/threads: generateWarpedMeshes on 1 thread and on 8. Goal: >= 5x.
// - BM_MeanSurface/K: meanSurface on 8 distance transforms of 64^3 with 512 particles,
//   K = -1 (every shape) and K = 3. Goal: K = 3 <= 0.5x K = every shape.

#include <benchmark/benchmark.h>

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Alignment/Transforms/itkKernelTransform2.h"
#include "Mesh/Mesh.h"
#include "Reconstruction/ReconstructSurface.h"
#include "Support/EllipsoidPopulation.h"
#include "Support/ShapeMakers.h"
#include "Utils/Utils.h"

namespace {

using zorvane::test::ParticleList;
using TPS = zorvane::ThinPlateSplineTransform;
using Reconstruct = zorvane::ReconstructSurface<TPS>;

const std::array<double, 3> kRadii = {28.0, 22.0, 18.0};
const std::array<double, 3> kCenter = {0.0, 0.0, 0.0};
constexpr int kParticles = 512;

std::string scratchFolder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorvane-recon-bench-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    if (!made) std::abort();
    return std::string(made);
  }();
  return folder;
}

// Silences the progress lines on standard output while it lives.
class QuietStdout {
 public:
  QuietStdout() : saved_(std::cout.rdbuf(sink_.rdbuf())) {}
  ~QuietStdout() { std::cout.rdbuf(saved_); }

 private:
  std::ostringstream sink_;
  std::streambuf* saved_;
};

// A UV sphere of 19602 vertices stretched onto the ellipsoid.
vtkSmartPointer<vtkPolyData> denseEllipsoid() {
  auto mesh = zorvane::test::makeUVSphere(1.0, 200, 100);
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); i++) {
    double p[3];
    mesh->GetPoint(i, p);
    mesh->GetPoints()->SetPoint(i, p[0] * kRadii[0], p[1] * kRadii[1], p[2] * kRadii[2]);
  }
  return mesh;
}

// Shape s of a population: the ellipsoid stretched and bent a little differently.
ParticleList shape(int s) {
  ParticleList points = zorvane::test::ellipsoidParticles(kParticles, kRadii, kCenter);
  for (auto& p : points) {
    p[0] *= 1.0 + 0.03 * std::sin(1.7 * s);
    p[1] += 0.8 * std::sin(0.1 * p[2] + s);
    p[2] *= 1.0 + 0.02 * std::cos(2.3 * s);
  }
  return points;
}

// An object holding the 20k-vertex dense mean and the mean of `shapes` shapes as its
// sparse mean, every particle good.
std::unique_ptr<Reconstruct> heldMean(int shapes) {
  auto r = std::make_unique<Reconstruct>();
  r->denseMean = denseEllipsoid();
  std::vector<ParticleList> all;
  for (int s = 0; s < shapes; s++) all.push_back(shape(s));
  auto sparse = vtkSmartPointer<vtkPoints>::New();
  sparse->SetDataTypeToDouble();
  for (int i = 0; i < kParticles; i++) {
    double m[3] = {0.0, 0.0, 0.0};
    for (const auto& points : all)
      for (int d = 0; d < 3; d++) m[d] += points[static_cast<size_t>(i)][d] / shapes;
    sparse->InsertNextPoint(m);
  }
  r->sparseMean = sparse;
  r->goodPoints.assign(kParticles, true);
  r->setNumOfParticles(kParticles);
  return r;
}

void BM_SampleFirst(benchmark::State& state) {
  const ParticleList target = shape(1);
  for (auto _ : state) {
    state.PauseTiming();
    auto r = heldMean(8);
    state.ResumeTiming();
    auto mesh = r->getMesh(target);
    benchmark::DoNotOptimize(mesh.numPoints());
  }
}
BENCHMARK(BM_SampleFirst)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SampleNext(benchmark::State& state) {
  auto r = heldMean(8);
  const ParticleList targets[2] = {shape(1), shape(2)};
  r->getMesh(targets[0]);
  int k = 0;
  for (auto _ : state) {
    auto mesh = r->getMesh(targets[k ^= 1]);
    benchmark::DoNotOptimize(mesh.numPoints());
  }
}
BENCHMARK(BM_SampleNext)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same solved warp given new targets (one back-substitution) and every
// vertex of the dense mean mapped in a parallel loop into a plain array.
void BM_BackSubstitutionAndMapping(benchmark::State& state) {
  auto r = heldMean(8);
  auto makeSet = [](const ParticleList& list) {
    auto set = TPS::PointSetType::New();
    auto container = TPS::PointSetType::PointsContainer::New();
    for (size_t i = 0; i < list.size(); i++) container->InsertElement(i, list[i]);
    set->SetPoints(container);
    return set;
  };
  ParticleList sources;
  for (int i = 0; i < kParticles; i++) {
    itk::Point<double, 3> p;
    r->sparseMean->GetPoint(i, p.GetDataPointer());
    sources.push_back(p);
  }
  auto transform = TPS::New();
  transform->SetStiffness(1e-10);
  transform->SetSourceLandmarks(makeSet(sources));
  const ParticleList targets[2] = {shape(1), shape(2)};
  std::vector<itk::Point<double, 3>> vertices(static_cast<size_t>(r->denseMean->GetNumberOfPoints()));
  for (size_t i = 0; i < vertices.size(); i++) r->denseMean->GetPoint(static_cast<vtkIdType>(i), vertices[i].GetDataPointer());
  std::vector<double> moved(3 * vertices.size());
  int k = 0;
  for (auto _ : state) {
    transform->SetTargetLandmarks(makeSet(targets[k ^= 1]));
    tbb::parallel_for(tbb::blocked_range<size_t>(0, vertices.size(), 256), [&](const tbb::blocked_range<size_t>& range) {
      for (size_t i = range.begin(); i < range.end(); i++) {
        const auto q = transform->TransformPoint(vertices[i]);
        for (int d = 0; d < 3; d++) moved[3 * i + d] = q[d];
      }
    });
    benchmark::DoNotOptimize(moved.data());
  }
}
BENCHMARK(BM_BackSubstitutionAndMapping)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SamplesAlongModes(benchmark::State& state) {
  const std::string folder = scratchFolder() + "/modes";
  std::filesystem::create_directories(folder);
  std::vector<std::string> files;
  for (int s = 0; s < 8; s++) {
    files.push_back(folder + "/shape" + std::to_string(s) + ".particles");
    zorvane::test::writeParticleFile(files.back(), shape(s));
  }
  auto r = heldMean(8);
  r->setOutPath(folder);
  r->setNumOfModes(3);
  r->setNumOfSamplesPerMode(5);
  r->setMaxStdDev(2.0f);
  double total = 0.0;
  for (auto _ : state) {
    QuietStdout quiet;
    const auto start = std::chrono::steady_clock::now();
    r->samplesAlongPCAModes(files);
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["per_sample_ms"] = total / (15.0 * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SamplesAlongModes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_SampleFiles(benchmark::State& state) {
  const std::string folder = scratchFolder() + "/files";
  std::filesystem::create_directories(folder);
  zorvane::Mesh mesh(denseEllipsoid());
  const ParticleList sparse = shape(1);
  for (auto _ : state) {
    QuietStdout quiet;
    mesh.write(folder + "/sample_dense.vtk", false);
    Utils::writeSparseShape((folder + "/sample_dense.particles").c_str(), mesh.polyData()->GetPoints());
    Utils::writeSparseShape((folder + "/sample_sparse.particles").c_str(), sparse);
  }
}
BENCHMARK(BM_SampleFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: threads.
void BM_MapVertices(benchmark::State& state) {
  auto r = heldMean(8);
  const ParticleList target = shape(3);
  r->getMesh(target);  // solves the warp kept by the object
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(state.range(0)));
  // The same solved warp as the object's: mapping only.
  auto makeSet = [](const ParticleList& list) {
    auto set = TPS::PointSetType::New();
    auto container = TPS::PointSetType::PointsContainer::New();
    for (size_t i = 0; i < list.size(); i++) container->InsertElement(i, list[i]);
    set->SetPoints(container);
    return set;
  };
  ParticleList sources;
  for (int i = 0; i < kParticles; i++) {
    itk::Point<double, 3> p;
    r->sparseMean->GetPoint(i, p.GetDataPointer());
    sources.push_back(p);
  }
  auto transform = TPS::New();
  transform->SetStiffness(1e-10);
  transform->SetSourceLandmarks(makeSet(sources));
  transform->SetTargetLandmarks(makeSet(target));
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    mesh->DeepCopy(r->denseMean);
    state.ResumeTiming();
    r->generateWarpedMeshes(transform, mesh);
    benchmark::DoNotOptimize(mesh.GetPointer());
  }
  state.counters["vertices"] = static_cast<double>(r->denseMean->GetNumberOfPoints());
}
BENCHMARK(BM_MapVertices)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: number of representative shapes (-1: every shape).
void BM_MeanSurface(benchmark::State& state) {
  static const zorvane::test::EllipsoidPopulation population = [] {
    const std::string folder = scratchFolder() + "/population";
    std::filesystem::create_directories(folder);
    return zorvane::test::makeEllipsoidPopulation(folder, 8, kParticles, 64);
  }();
  static const std::vector<std::string> particleFiles = [] {
    std::vector<std::string> files;
    for (size_t s = 0; s < population.local.size(); s++) {
      files.push_back(scratchFolder() + "/population/shape" + std::to_string(s) + ".particles");
      zorvane::test::writeParticleFile(files.back(), population.local[s]);
    }
    return files;
  }();
  const std::string out = scratchFolder() + "/mean" + std::to_string(state.range(0));
  std::filesystem::create_directories(out);
  for (auto _ : state) {
    Reconstruct r;
    r.setOutPath(out);
    r.setOutPrefix(out);
    r.setNumOfParticles(kParticles);
    r.setNumOfClusters(static_cast<int>(state.range(0)));
    QuietStdout quiet;
    r.meanSurface(population.files, particleFiles, particleFiles);
    benchmark::DoNotOptimize(r.denseMean.GetPointer());
  }
}
BENCHMARK(BM_MeanSurface)->Arg(-1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
