// The correspondence optimisation's hot paths.
//
// CovarianceBlocks/<M>/<N>: ComputeCovarianceMatrix of the ensemble entropy at M = 6,144
// rows (2,048 particles) and N = 32 shapes, and at the 50-subject population's 3,072 rows
// (1,024 particles) and N = 50 shapes, which keeps only the 3 x 3 diagonal blocks of
// the coordinates' precision. "full_over_blocks" is the time of forming the full
// M x M precision D U diag(s^2) U^T D^T (as one would without blocks), measured once in
// the same run, over the time of the block form (goal: at least 20);
// "precision_doubles_per_row" is the precision's size over M (3: 3 M doubles).
//
// OptimizerIteration/<S>/<P>/<mode>: one gradient-descent iteration of curvature
// sampling (strength 0) and the correspondence term (mode 0 mean energy, 1 ensemble
// entropy) on S shapes of P particles, every shape one of four ellipsoid distance
// images of 64^3 voxels (a shape's domain shares the grids of its image), timed on 8
// threads. The
// same iteration on one thread is measured in the same run: "speedup_8_over_1" (goal
// at S = 32: at least 5), "ms_per_shape_1_thread" (flat in S when the cost is linear
// in S). "reference_speedup" is the same ratio for a loop of pure arithmetic over S
// tasks, measured in the same run: what the machine's free cores allow at the time.
// "cpu_8_over_1" is the processor time (all threads) of an iteration on 8 threads over
// that on one thread: near 1 when the threads do not get in each other's way, whatever
// the machine's load. "allocs_per_evaluate" counts heap allocations inside the energy form of
// Evaluate (the particle's neighbourhood prepared beforehand), per particle (goal 0).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <Eigen/Dense>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "Support/CorrespondenceHarness.h"
#include "Support/EllipsoidDistance.h"
#include "AllocationCounter.h"

using zorvane::bench::allocations;
using zorvane::bench::countAllocations;

namespace {

using zorvane::LegacyCorrespondenceFunction;
using zorvane::LegacyShapeMatrix;
using zorvane::VectorFunction;
using zorvane::test::CorrespondenceHarness;
using Clock = std::chrono::steady_clock;
using Point = CorrespondenceHarness::Point;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_CovarianceBlocks(benchmark::State& state) {
  const auto M = static_cast<unsigned int>(state.range(0));
  const auto N = static_cast<unsigned int>(state.range(1));
  std::mt19937 random(11);
  std::normal_distribution<double> normal;
  vnl_matrix<double> y(M, N);
  for (unsigned int r = 0; r < M; ++r) {
    for (unsigned int c = 0; c < N; ++c) {
      y(r, c) = 0.01 * r + normal(random);
    }
  }
  LegacyShapeMatrix::Pointer matrix = LegacyShapeMatrix::New();
  matrix->SetMatrix(y);
  LegacyCorrespondenceFunction::Pointer function = LegacyCorrespondenceFunction::New();
  function->SetShapeMatrix(matrix);
  function->UseEntropy();

  // Baseline: the full precision, from the same decomposition.
  const auto baselineStart = Clock::now();
  {
    using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const Eigen::Map<const RowMajor> Y(y.data_block(), M, N);
    const Eigen::MatrixXd D = Y.colwise() - Y.rowwise().mean();
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(D.transpose() * D);
    const Eigen::VectorXd s = (eigen.eigenvalues().array() / (N - 1.0) + 1e-5).inverse();
    const Eigen::MatrixXd A = D * eigen.eigenvectors() * s.asDiagonal();
    const Eigen::MatrixXd full = A * A.transpose();
    benchmark::DoNotOptimize(full.data());
  }
  const double baseline = seconds(Clock::now() - baselineStart);

  double total = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    function->ComputeCovarianceMatrix();
    total += seconds(Clock::now() - start);
  }
  state.counters["full_over_blocks"] = baseline / (total / static_cast<double>(state.iterations()));
  state.counters["precision_doubles_per_row"] = static_cast<double>(function->GetPrecision()->size()) / M;
}
BENCHMARK(BM_CovarianceBlocks)->Args({6144, 32})->Args({3072, 50})->ArgNames({"M", "N"})->Unit(benchmark::kMillisecond);

// Four ellipsoids in 64^3 images, made once.
const std::array<double, 3> kAxes[4] = {{22, 16, 13}, {23, 15, 13}, {21, 17, 12}, {22, 17, 14}};

const std::vector<std::shared_ptr<CorrespondenceHarness::Domain>>& ellipsoidDomains() {
  static const auto domains = [] {
    std::vector<zorvane::test::FloatImage::Pointer> images;
    for (const auto& a : kAxes) {
      images.push_back(zorvane::test::makeExactEllipsoidDistance({64, 64, 64}, {1, 1, 1}, a, {31.5, 31.5, 31.5}));
    }
    return CorrespondenceHarness::makeDomains(images);
  }();
  return domains;
}

// S shapes of P particles spread over their ellipsoids (a Fibonacci sphere scaled to
// the ellipsoid's axes, then projected).
std::unique_ptr<CorrespondenceHarness> makeHarness(unsigned int shapes, unsigned int particles, bool entropy) {
  std::vector<std::shared_ptr<CorrespondenceHarness::Domain>> domains;
  for (unsigned int s = 0; s < shapes; ++s) {
    // A copy shares the prototype's read-only grids but is a domain of its own, as
    // every shape's domain is in a real run.
    domains.push_back(std::make_shared<CorrespondenceHarness::Domain>(*ellipsoidDomains()[s % 4]));
  }
  auto h = std::make_unique<CorrespondenceHarness>(domains, entropy, 1.0, 10.0, 0.1, 1000);
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  for (unsigned int d = 0; d < shapes; ++d) {
    std::vector<Point> points;
    for (unsigned int i = 0; i < particles; ++i) {
      const double z = 1.0 - 2.0 * (i + 0.5) / particles;
      const double r = std::sqrt(1.0 - z * z);
      Point p;
      const auto& a = kAxes[d % 4];
      p[0] = 31.5 + a[0] * r * std::cos(golden * i);
      p[1] = 31.5 + a[1] * r * std::sin(golden * i);
      p[2] = 31.5 + a[2] * z;
      points.push_back(p);
    }
    h->system->AddPositionList(points, d);
  }
  return h;
}

// 8-thread over 1-thread speedup of `tasks` tasks of pure arithmetic.
double referenceSpeedup(unsigned int tasks) {
  auto timed = [tasks](int threads) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    std::vector<double> results(tasks);
    const auto start = Clock::now();
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, tasks, 1),
        [&](const tbb::blocked_range<size_t>& range) {
          for (size_t t = range.begin(); t != range.end(); ++t) {
            double x = 0.0;
            for (int i = 0; i < 2000000; ++i) {
              x += std::sin(1e-3 * i + static_cast<double>(t));
            }
            results[t] = x;
          }
        },
        tbb::auto_partitioner());
    benchmark::DoNotOptimize(results.data());
    return seconds(Clock::now() - start);
  };
  return timed(1) / timed(8);
}

// Processor time of the whole process (every thread) so far.
double processorSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Wall-clock seconds per iteration; `processor` receives processor seconds per iteration.
double iterationSeconds(CorrespondenceHarness& h, int threads, int iterations, double* processor = nullptr) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  const double startProcessor = processorSeconds();
  const auto start = Clock::now();
  for (int i = 0; i < iterations; ++i) {
    h.run(1);
  }
  if (processor) {
    *processor = (processorSeconds() - startProcessor) / iterations;
  }
  return seconds(Clock::now() - start) / iterations;
}

// Heap allocations per energy-form Evaluate of the optimizer's gradient function, over
// the particles of domain 0, each prepared by BeforeEvaluate first.
double allocationsPerEvaluate(CorrespondenceHarness& h) {
  h.dual->BeforeIteration();
  VectorFunction::Pointer clone = h.dual->Clone();
  clone->SetDomainNumber(0);
  const unsigned int n = static_cast<unsigned int>(h.system->GetNumberOfParticles(0));
  long counted = 0;
  for (unsigned int k = 0; k < n; ++k) {
    clone->BeforeEvaluate(k, 0, h.system);
    double step = 0.0, energy = 0.0;
    allocations = 0;
    countAllocations = true;
    benchmark::DoNotOptimize(clone->Evaluate(k, 0, h.system, step, energy));
    benchmark::DoNotOptimize(clone->Energy(k, 0, h.system));
    countAllocations = false;
    counted += allocations.load();
  }
  h.dual->AfterIteration();
  return static_cast<double>(counted) / n;
}

void BM_OptimizerIteration(benchmark::State& state) {
  const auto shapes = static_cast<unsigned int>(state.range(0));
  const auto particles = static_cast<unsigned int>(state.range(1));
  const bool entropy = state.range(2) == 1;
  auto h = makeHarness(shapes, particles, entropy);
  iterationSeconds(*h, 8, 2);  // warm the caches
  double serialProcessor = 0.0, parallelProcessor = 0.0;
  const double serial = iterationSeconds(*h, 1, 3, &serialProcessor);
  iterationSeconds(*h, 8, 3, &parallelProcessor);

  double total = 0.0;
  {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 8);
    for (auto _ : state) {
      const auto start = Clock::now();
      h->run(1);
      total += seconds(Clock::now() - start);
    }
  }
  const double parallel = total / static_cast<double>(state.iterations());
  state.counters["ms_1_thread"] = serial * 1e3;
  state.counters["speedup_8_over_1"] = serial / parallel;
  state.counters["ms_per_shape_1_thread"] = serial * 1e3 / shapes;
  state.counters["allocs_per_evaluate"] = allocationsPerEvaluate(*h);
  state.counters["reference_speedup"] = referenceSpeedup(shapes);
  state.counters["cpu_8_over_1"] = parallelProcessor / serialProcessor;
}
BENCHMARK(BM_OptimizerIteration)
    ->ArgsProduct({{8, 32}, {256, 1024}, {0, 1}})
    ->ArgNames({"S", "P", "mode"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
