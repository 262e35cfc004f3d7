// Whole optimizer iterations through the sampler, and the sampler's set-up steps.
//
// MeshIteration/<S>/<P>/<geodesics>: one iteration (curvature sampling and the
// ensemble entropy) on S sphere meshes of 10,000 faces with P particles each, geodesics
// off (0) or on (1), timed on 8 threads per iteration of optimizer runs of 5 iterations,
// after 20 warm-up iterations that fill the geodesic caches. Measured in the same run:
// "speedup_8_over_1" (a twin run built alike, run on one thread through the same
// states afterwards; goal at S = 32 without geodesics: at least 5) beside
// "reference_speedup" (the same ratio for a loop of pure arithmetic over S tasks, the
// eight-thread loops back to back, the median of five: what the machine's free cores
// allow at the time), "cpu_8_over_1" (processor time of all threads on 8 threads over
// that on one: near 1 when the threads do not get in each other's way, whatever the
// machine's load) and "same_particles" (1 when the twins' particles are still bit for
// bit the same at the end);
// "per_geodesics_off" (this iteration over the same iteration with geodesics off, both
// after the warm-up; goal with geodesics: at most 3); "heat_solves_per_iter" and
// "cache_hit_rate" (the share of geodesic distance queries that needed no heat solve)
// over the timed iterations; "cache_fill" (the fullest geodesic cache over its limit).
//
// ImageIteration/<S>/<P>: the same on ellipsoid distance images of 64^3 voxels.
//
// ImageRun/<S>/<P>: whole optimization runs (Optimize::Run: the splits from one particle
// per shape up to P, then the optimization) of S ellipsoid distance images of 64^3
// voxels, set up from a parameter file as the command line sets them up (not timed),
// with the default settings except 100 iterations per split and 100 optimization
// iterations (a tenth of the defaults, in the same proportion) and file output off.
// Two runs built alike, the first with TBB_NUM_THREADS=8, then the other with 1:
// "speedup_8_over_1" (wall time) beside "reference_speedup", the compute-bound
// reference's speedup on 8 processes over one (200 LAPACK eigendecompositions of
// 160 x 160: Benchmarks/Support/LapackReference.h), measured just before; "efficiency"
// is the first over the second (goal at 16 x 256 and 32 x 1,024: at least 0.8);
// "one_thread_over_reference" the one-thread run's wall time over the reference's
// one-process time; "cpu_8_over_1" the processor time of the 8-thread run over the
// one-thread run's; "same_particles" 1 when the two end with the same particles bit for bit.
//
// AddImage/<n>: AddImage of an ellipsoid distance image of n^3 voxels; "per_set_image"
// is its time over the image domain's SetImage alone (the rest is the surface mesh
// kept for a free-form constraint), measured in the same run.
//
// AllocateDomainsAndNeighborhoods: the set-up of one mesh domain of 40,962 vertices
// with a painted free-form constraint; "per_gradient_fields" is its time over the
// constraint's computeGradientFields on the same surface alone, measured in the same
// run (near 1: the sampler adds little to the constraint's own preparation).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <itkImage.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Image/Image.h"
#include "LapackReference.h"
#include "Mesh/Mesh.h"
#include "Optimize/Constraints/FreeFormConstraint.h"
#include "Optimize/Domain/ImplicitSurfaceDomain.h"
#include "MeshWrapper/VtkMeshWrapper.h"
#include "Optimize/Function/CurvatureSamplingFunction.h"
#include "Optimize/Function/LegacyCorrespondenceFunction.h"
#include "Optimize/Function/SamplingFunction.h"
#include "Optimize/GradientDescentOptimizer.h"
#include "Optimize/Optimize.h"
#include "Optimize/OptimizeParameterFile.h"
#include "Optimize/ParticleSystem.h"
#include "Optimize/Sampler.h"
#include "Support/EllipsoidDistance.h"
#include "Support/PointFields.h"
#include "Support/ShapeMakers.h"

namespace {

using zorvane::MeshWrapper;
using zorvane::Sampler;
using zorvane::VtkMeshWrapper;
using Clock = std::chrono::steady_clock;
using Point = Sampler::PointType;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Passes every query to a VtkMeshWrapper and counts the distance queries, and those
// that needed a heat solve. Each wrapper serves one optimizer task at a time, so the
// counters need no lock.
class CountingWrapper : public MeshWrapper {
 public:
  explicit CountingWrapper(std::shared_ptr<VtkMeshWrapper> inner) : inner_(std::move(inner)) {}

  double ComputeDistance(const PointType& a, int ia, const PointType& b, int ib,
                         vnl_vector_fixed<double, 3>* grad) const override {
    const size_t before = inner_->GetGeodesicSolveCount();
    const double d = inner_->ComputeDistance(a, ia, b, ib, grad);
    count(before);
    return d;
  }
  bool IsWithinDistance(const PointType& a, int ia, const PointType& b, int ib, double test,
                        double& dist) const override {
    const size_t before = inner_->GetGeodesicSolveCount();
    const bool within = inner_->IsWithinDistance(a, ia, b, ib, test, dist);
    count(before);
    return within;
  }
  PointType GeodesicWalk(PointType p, int idx, vnl_vector_fixed<double, 3> v) const override {
    return inner_->GeodesicWalk(p, idx, v);
  }
  PointType GetPointOnMesh() const override { return inner_->GetPointOnMesh(); }
  const PointType& GetMeshLowerBound() const override { return inner_->GetMeshLowerBound(); }
  const PointType& GetMeshUpperBound() const override { return inner_->GetMeshUpperBound(); }
  vnl_vector_fixed<double, 3> ProjectVectorToSurfaceTangent(const PointType& p, int idx,
                                                            vnl_vector_fixed<double, 3>& v) const override {
    return inner_->ProjectVectorToSurfaceTangent(p, idx, v);
  }
  vnl_vector_fixed<float, 3> SampleNormalAtPoint(PointType p, int idx) const override {
    return inner_->SampleNormalAtPoint(p, idx);
  }
  GradNType SampleGradNAtPoint(PointType p, int idx) const override { return inner_->SampleGradNAtPoint(p, idx); }
  PointType SnapToMesh(PointType p, int idx) const override { return inner_->SnapToMesh(p, idx); }
  void InvalidateParticle(int idx) override { inner_->InvalidateParticle(idx); }
  bool IsGeodesicsEnabled() const override { return inner_->IsGeodesicsEnabled(); }
  vtkSmartPointer<vtkPolyData> GetPolydata() const override { return inner_->GetPolydata(); }

  size_t queries() const { return queries_; }
  size_t solvingQueries() const { return solvingQueries_; }
  size_t solves() const { return inner_->GetGeodesicSolveCount(); }
  //! Rows in the geodesic cache over its limit.
  double cacheFill() const {
    const size_t limit = inner_->GetGeodesicCacheLimit();
    return limit > 0 ? static_cast<double>(inner_->GetGeodesicCacheSize()) / static_cast<double>(limit) : 0.0;
  }

 private:
  void count(size_t solvesBefore) const {
    ++queries_;
    if (inner_->GetGeodesicSolveCount() != solvesBefore) {
      ++solvingQueries_;
    }
  }

  std::shared_ptr<VtkMeshWrapper> inner_;
  mutable size_t queries_ = 0;
  mutable size_t solvingQueries_ = 0;
};

// Processor time of the whole process (every thread) so far.
double processorSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// `count` points of a Fibonacci sphere of the given radius.
std::vector<Point> spherePoints(unsigned int count, double radius) {
  std::vector<Point> points;
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  for (unsigned int i = 0; i < count; ++i) {
    const double z = 1.0 - 2.0 * (i + 0.5) / count;
    const double r = std::sqrt(1.0 - z * z);
    Point p;
    p[0] = radius * r * std::cos(golden * i);
    p[1] = radius * r * std::sin(golden * i);
    p[2] = radius * z;
    points.push_back(p);
  }
  return points;
}

struct MeshRun {
  std::unique_ptr<Sampler> sampler = std::make_unique<Sampler>();
  std::vector<std::shared_ptr<CountingWrapper>> wrappers;

  size_t queries() const {
    size_t n = 0;
    for (const auto& w : wrappers) n += w->queries();
    return n;
  }
  size_t solvingQueries() const {
    size_t n = 0;
    for (const auto& w : wrappers) n += w->solvingQueries();
    return n;
  }
  size_t solves() const {
    size_t n = 0;
    for (const auto& w : wrappers) n += w->solves();
    return n;
  }
  double cacheFill() const {
    double fill = 0.0;
    for (const auto& w : wrappers) fill = std::max(fill, w->cacheFill());
    return fill;
  }

  // Wall-clock seconds per iteration of one optimizer run of `iterations` iterations
  // on `threads` threads; `processor` receives the processor seconds (all threads) per
  // iteration.
  double iterate(int threads, unsigned int iterations, double* processor = nullptr) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    zorvane::GradientDescentOptimizer& optimizer = *sampler->GetOptimizer();
    optimizer.SetMaximumNumberOfIterations(iterations);
    optimizer.SetNumberOfIterations(0);
    optimizer.SetTolerance(0.0);
    const double startProcessor = processorSeconds();
    const auto start = Clock::now();
    sampler->Execute();
    if (processor) {
      *processor = (processorSeconds() - startProcessor) / iterations;
    }
    return seconds(Clock::now() - start) / iterations;
  }
};

// S spheres of 10,000 faces (radii varying a little), P particles each, set up.
std::unique_ptr<MeshRun> makeMeshRun(unsigned int shapes, unsigned int particles, bool geodesics) {
  auto run = std::make_unique<MeshRun>();
  std::vector<std::vector<Point>> starts;
  for (unsigned int s = 0; s < shapes; ++s) {
    const double radius = 40.0 + 0.25 * (s % 8);
    auto wrapper = std::make_shared<CountingWrapper>(
        std::make_shared<VtkMeshWrapper>(zorvane::test::makeUVSphere(radius, 100, 52), geodesics));
    run->wrappers.push_back(wrapper);
    run->sampler->AddMesh(wrapper);
    starts.push_back(spherePoints(particles, radius));
  }
  Sampler& sampler = *run->sampler;
  sampler.SetInitialPoints(starts);
  for (zorvane::SamplingFunction* f :
       std::vector<zorvane::SamplingFunction*>{sampler.GetGradientFunction(), sampler.GetCurvatureGradientFunction()}) {
    f->SetFlatCutoff(0.3);
    f->SetNeighborhoodToSigmaRatio(3.0);
  }
  sampler.GetCurvatureGradientFunction()->SetAdaptivityStrength(0.0);
  sampler.GetEnsembleEntropyFunction()->SetMinimumVariance(10.0);
  sampler.SetInitializing(true);
  sampler.Execute();
  sampler.SetInitializing(false);
  return run;
}

// 8-thread over 1-thread speedup of `tasks` tasks of pure arithmetic, the eight-thread
// figure taken as the optimizer's is, over loops that follow one another (one untimed
// loop first wakes the workers): the median of five measurements, since one is at the
// mercy of whatever else the machine runs.
double referenceSpeedup(unsigned int tasks) {
  auto loop = [tasks] {
    std::vector<double> results(tasks);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, tasks, 1), [&](const tbb::blocked_range<size_t>& range) {
      for (size_t t = range.begin(); t != range.end(); ++t) {
        double x = 0.0;
        for (int i = 0; i < 2000000; ++i) {
          x += std::sin(1e-3 * i + static_cast<double>(t));
        }
        results[t] = x;
      }
    });
    benchmark::DoNotOptimize(results.data());
  };
  auto timed = [&loop](int threads, int loops) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    if (loops > 1) {
      loop();
    }
    const auto start = Clock::now();
    for (int i = 0; i < loops; ++i) {
      loop();
    }
    return seconds(Clock::now() - start) / loops;
  };
  std::array<double, 5> speedups;
  for (double& speedup : speedups) {
    speedup = timed(1, 1) / timed(8, 3);
  }
  std::nth_element(speedups.begin(), speedups.begin() + 2, speedups.end());
  return speedups[2];
}

// Iterations before timing (the particles settle and the geodesic caches fill), and
// iterations per timed optimizer run.
constexpr unsigned int kWarmUp = 20;
constexpr unsigned int kTimed = 5;

// Per-iteration wall-clock and processor seconds of the twin runs below, averaged over
// the benchmark's iterations.
struct TwinTimes {
  double serial = 0.0;
  double parallel = 0.0;
  double serialProcessor = 0.0;
  double parallelProcessor = 0.0;
};

// Times two runs built alike: `eight` on eight threads for the benchmark's iterations
// (kTimed iterations each, the benchmark's time), then `one` on one thread for as many.
// The particles come out the same on any number of threads, so both runs go through
// the same states and the two times are of the same work: the work per iteration
// changes as a run goes on (repeated short runs restart the time steps), so a
// one-thread figure taken once at the start would not compare with an eight-thread
// figure averaged over later states. Each run's optimizer runs follow one another, as
// in a real run; alternating the two would leave the eight-thread run's workers asleep
// at the start of each of its runs.
TwinTimes timeTwins(MeshRun& one, MeshRun& eight, benchmark::State& state) {
  TwinTimes times;
  for (auto _ : state) {
    double processor = 0.0;
    const double parallel = eight.iterate(8, kTimed, &processor);
    state.SetIterationTime(parallel);
    times.parallel += parallel;
    times.parallelProcessor += processor;
  }
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    double processor = 0.0;
    times.serial += one.iterate(1, kTimed, &processor);
    times.serialProcessor += processor;
  }
  const double n = static_cast<double>(state.iterations());
  times.serial /= n;
  times.parallel /= n;
  times.serialProcessor /= n;
  times.parallelProcessor /= n;
  return times;
}

// 1 when the two runs' particles are the same bit for bit (they went through the same states).
double sameParticles(MeshRun& a, MeshRun& b) {
  zorvane::ParticleSystem& pa = *a.sampler->GetParticleSystem();
  zorvane::ParticleSystem& pb = *b.sampler->GetParticleSystem();
  if (pa.GetNumberOfDomains() != pb.GetNumberOfDomains()) {
    return 0.0;
  }
  for (unsigned int d = 0; d < pa.GetNumberOfDomains(); ++d) {
    if (pa.GetNumberOfParticles(d) != pb.GetNumberOfParticles(d)) {
      return 0.0;
    }
    for (unsigned int k = 0; k < pa.GetNumberOfParticles(d); ++k) {
      if (pa.GetPosition(k, d) != pb.GetPosition(k, d)) {
        return 0.0;
      }
    }
  }
  return 1.0;
}

void reportSpeedup(benchmark::State& state, const TwinTimes& times, MeshRun& one, MeshRun& eight,
                   unsigned int shapes) {
  state.counters["speedup_8_over_1"] = times.serial / times.parallel;
  state.counters["reference_speedup"] = referenceSpeedup(shapes);
  state.counters["cpu_8_over_1"] = times.parallelProcessor / times.serialProcessor;
  state.counters["same_particles"] = sameParticles(one, eight);
}

void BM_MeshIteration(benchmark::State& state) {
  const auto shapes = static_cast<unsigned int>(state.range(0));
  const auto particles = static_cast<unsigned int>(state.range(1));
  const bool geodesics = state.range(2) == 1;
  auto one = makeMeshRun(shapes, particles, geodesics);
  auto eight = makeMeshRun(shapes, particles, geodesics);
  one->iterate(8, kWarmUp);
  eight->iterate(8, kWarmUp);

  const size_t queries = eight->queries(), solving = eight->solvingQueries(), solves = eight->solves();
  const TwinTimes times = timeTwins(*one, *eight, state);
  const double timed = static_cast<double>(state.iterations()) * kTimed;
  reportSpeedup(state, times, *one, *eight, shapes);
  state.counters["heat_solves_per_iter"] = static_cast<double>(eight->solves() - solves) / timed;
  const double asked = static_cast<double>(eight->queries() - queries);
  state.counters["cache_hit_rate"] =
      asked > 0 ? 1.0 - static_cast<double>(eight->solvingQueries() - solving) / asked : 1.0;
  state.counters["cache_fill"] = eight->cacheFill();
  if (geodesics) {
    auto flat = makeMeshRun(shapes, particles, false);
    flat->iterate(8, kWarmUp);
    // As many timed runs as the geodesic run had, so both average over as far a stretch.
    double flatTime = 0.0;
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
      flatTime += flat->iterate(8, kTimed);
    }
    state.counters["per_geodesics_off"] = times.parallel / (flatTime / static_cast<double>(state.iterations()));
  } else {
    state.counters["per_geodesics_off"] = 1.0;
  }
}
BENCHMARK(BM_MeshIteration)
    ->ArgsProduct({{8, 32}, {256, 1024}, {0, 1}})
    ->ArgNames({"S", "P", "geodesics"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(1.0);

// S ellipsoid distance images of 64^3 voxels (semi-axes varying a little), P particles
// each, set up; the same iteration as the mesh run's.
std::unique_ptr<MeshRun> makeImageRun(unsigned int shapes, unsigned int particles) {
  auto run = std::make_unique<MeshRun>();
  std::vector<std::vector<Point>> starts;
  for (unsigned int s = 0; s < shapes; ++s) {
    const double radius = 20.0 + 0.25 * (s % 8);
    const std::array<double, 3> axes = {radius, 0.9 * radius, 0.8 * radius};
    run->sampler->AddImage(zorvane::test::makeExactEllipsoidDistance({64, 64, 64}, {1, 1, 1}, axes, {31.5, 31.5, 31.5}),
                           4.0, "");
    std::vector<Point> points = spherePoints(particles, 1.0);
    for (Point& p : points) {
      for (unsigned int k = 0; k < 3; ++k) {
        p[k] = 31.5 + axes[k] * p[k];
      }
    }
    starts.push_back(points);
  }
  Sampler& sampler = *run->sampler;
  sampler.SetInitialPoints(starts);
  for (zorvane::SamplingFunction* f :
       std::vector<zorvane::SamplingFunction*>{sampler.GetGradientFunction(), sampler.GetCurvatureGradientFunction()}) {
    f->SetFlatCutoff(0.3);
    f->SetNeighborhoodToSigmaRatio(3.0);
  }
  sampler.GetEnsembleEntropyFunction()->SetMinimumVariance(10.0);
  sampler.SetInitializing(true);
  sampler.Execute();
  sampler.SetInitializing(false);
  return run;
}

// ImageIteration/<S>/<P>: as MeshIteration without geodesics, on image domains.
void BM_ImageIteration(benchmark::State& state) {
  const auto shapes = static_cast<unsigned int>(state.range(0));
  const auto particles = static_cast<unsigned int>(state.range(1));
  auto one = makeImageRun(shapes, particles);
  auto eight = makeImageRun(shapes, particles);
  one->iterate(8, kWarmUp);
  eight->iterate(8, kWarmUp);
  reportSpeedup(state, timeTwins(*one, *eight, state), *one, *eight, shapes);
}
BENCHMARK(BM_ImageIteration)
    ->ArgsProduct({{8, 32}, {256, 1024}})
    ->ArgNames({"S", "P"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(1.0);

// S ellipsoid distance images (64^3, semi-axes varied along x and y) and a parameter
// file for P particles in a temporary folder, removed with the object.
struct ImageRunCase {
  std::filesystem::path folder;
  std::filesystem::path parameters;

  ImageRunCase(unsigned int shapes, unsigned int particles) {
    char name[] = "/tmp/zorvane-image-run-XXXXXX";
    folder = ::mkdtemp(name);
    std::ofstream file(folder / "params.xml");
    file << "<domain_type>image</domain_type>\n<inputs>\n";
    for (unsigned int s = 0; s < shapes; ++s) {
      const double t = shapes > 1 ? static_cast<double>(s) / (shapes - 1) : 0.0;
      const std::array<double, 3> axes = {20.0 + 4.0 * t, 16.0 - 2.0 * t + (s % 3) * 0.5, 12.0 + (s % 2) * 0.75};
      const std::string image = "shape" + std::to_string(s) + "_DT.nrrd";
      zorvane::Image(zorvane::test::makeExactEllipsoidDistance({64, 64, 64}, {1.0, 1.0, 1.0}, axes,
                                                               {31.5 + 0.25 * (s % 4), 31.5, 31.5}))
          .write((folder / image).string(), false);
      file << image << "\n";
    }
    file << "</inputs>\n<number_of_particles>" << particles << "</number_of_particles>\n"
         << "<iterations_per_split>100</iterations_per_split>\n"
         << "<optimization_iterations>100</optimization_iterations>\n<verbosity>0</verbosity>\n";
    parameters = folder / "params.xml";
  }
  ~ImageRunCase() { std::filesystem::remove_all(folder); }
};

struct RunResult {
  double wall = 0.0;
  double processor = 0.0;
  std::vector<zorvane::Optimize::PointList> particles;
};

// One whole run of the case on `threads` threads (through TBB_NUM_THREADS, as a user
// caps a run); only Run is timed.
RunResult wholeRun(const ImageRunCase& run, int threads) {
  zorvane::Optimize optimize;
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(run.folder);
  const bool loaded = zorvane::OptimizeParameterFile().load_parameter_file(run.parameters.string(), &optimize);
  std::filesystem::current_path(here);
  if (!loaded) {
    throw std::runtime_error("the parameter file of the whole run did not load");
  }
  optimize.SetFileOutputEnabled(false);
  setenv("TBB_NUM_THREADS", std::to_string(threads).c_str(), 1);
  RunResult result;
  const double processor = processorSeconds();
  const auto start = Clock::now();
  optimize.Run();
  result.wall = seconds(Clock::now() - start);
  result.processor = processorSeconds() - processor;
  unsetenv("TBB_NUM_THREADS");
  result.particles = optimize.GetLocalPoints();
  return result;
}

void BM_ImageRun(benchmark::State& state) {
  const auto shapes = static_cast<unsigned int>(state.range(0));
  const auto particles = static_cast<unsigned int>(state.range(1));
  const ImageRunCase run(shapes, particles);
  double reference = 0.0, referenceOne = 0.0, one = 0.0, eight = 0.0, cpuOne = 0.0, cpuEight = 0.0;
  bool same = true;
  for (auto _ : state) {
    reference += zorvane::bench::lapackReferenceSpeedup(8, 3);
    referenceOne += zorvane::bench::lapackReference(1).wall;
    const RunResult parallel = wholeRun(run, 8);
    const RunResult serial = wholeRun(run, 1);
    state.SetIterationTime(parallel.wall);
    eight += parallel.wall;
    one += serial.wall;
    cpuEight += parallel.processor;
    cpuOne += serial.processor;
    same = same && parallel.particles == serial.particles;
  }
  state.counters["speedup_8_over_1"] = one / eight;
  state.counters["reference_speedup"] = reference / static_cast<double>(state.iterations());
  state.counters["efficiency"] = one / eight / state.counters["reference_speedup"];
  state.counters["one_thread_over_reference"] = one / referenceOne;
  state.counters["cpu_8_over_1"] = cpuEight / cpuOne;
  state.counters["same_particles"] = same ? 1.0 : 0.0;
}
BENCHMARK(BM_ImageRun)
    ->Args({16, 256})
    ->Args({32, 1024})
    ->ArgNames({"S", "P"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

void BM_AddImage(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const double c = (static_cast<double>(n) - 1.0) / 2.0;
  auto image = zorvane::test::makeExactEllipsoidDistance({n, n, n}, {1, 1, 1}, {0.35 * n, 0.3 * n, 0.25 * n}, {c, c, c});

  const auto baselineStart = Clock::now();
  {
    zorvane::ImplicitSurfaceDomain<float> domain;
    domain.SetImage(image.GetPointer(), 4.0);
  }
  const double baseline = seconds(Clock::now() - baselineStart);

  double total = 0.0;
  for (auto _ : state) {
    Sampler sampler;
    const auto start = Clock::now();
    sampler.AddImage(image, 4.0, "");
    total += seconds(Clock::now() - start);
  }
  state.counters["per_set_image"] = total / static_cast<double>(state.iterations()) / baseline;
}
BENCHMARK(BM_AddImage)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AllocateDomainsAndNeighborhoods(benchmark::State& state) {
  // 40,962 vertices, the upper half painted.
  auto paint = zorvane::test::makeIcosphere(20.0, 6);
  zorvane::test::addFloatPointField(paint, "ffc_paint", [](double, double, double z) { return z > 0 ? 1.0f : 0.0f; });
  zorvane::FreeFormConstraint ffc;
  ffc.setDefinition(paint);
  ffc.setPainted(true);
  ffc.createInoutPolyData();

  const auto baselineStart = Clock::now();
  {
    auto surface = std::make_shared<zorvane::Mesh>(zorvane::test::makeIcosphere(20.0, 6));
    zorvane::FreeFormConstraint copy = ffc;
    copy.computeGradientFields(surface);
  }
  const double baseline = seconds(Clock::now() - baselineStart);

  double total = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    Sampler sampler;
    sampler.SetMeshFFCMode(true);
    sampler.AddMesh(std::make_shared<VtkMeshWrapper>(zorvane::test::makeIcosphere(20.0, 6)));
    sampler.AddFreeFormConstraint(0, ffc);
    state.ResumeTiming();
    const auto start = Clock::now();
    sampler.AllocateDomainsAndNeighborhoods();
    total += seconds(Clock::now() - start);
  }
  state.counters["per_gradient_fields"] = total / static_cast<double>(state.iterations()) / baseline;
}
BENCHMARK(BM_AllocateDomainsAndNeighborhoods)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
