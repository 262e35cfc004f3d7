// The attribute, regression and time-series correspondence terms.
//
// GeneralCorrespondenceBlocks: CorrespondenceFunction::ComputeUpdates in the entropy form
// at 2,048 particles with positions and normals (M = 12,288 value rows) and N = 32 shapes,
// keeping only the precision's 3 x 3 block at each particle's first row.
// "full_over_blocks" is the time of forming the full M x M precision (H U) diag(s^2)
// (H U)^T from the centred matrix (centring, Gram matrix, decomposition and the product,
// as one would without blocks), measured once in the same run, over the time of
// ComputeUpdates (goal: at least 20); "precision_doubles_per_row" is the precision's
// size over M (goal: at most 3); "allocs_per_evaluate" counts heap allocations inside
// the energy form of Evaluate, per particle (goal 0).
//
// MixedEffectsFit: MixedEffectsShapeMatrix::EstimateParameters for 3,072 rows and 30
// shapes (10 subjects x 3 time points), timed on 8 threads ("ms_8_threads", goal under
// 100); "speedup_8_over_1" against the same fit on one thread in the same run, whose
// processor time is "cpu_ms_1_thread" (what the fit costs whatever the machine's load);
// "identical_to_1_thread" is 1 when both fits give the same parameters bit for bit.
//
// DisentangledCovariances: DisentangledCorrespondenceFunction::ComputeCovarianceMatrices
// in the entropy form for T = 3 time points, N = 20 subjects and 1,024 particles per
// domain. "time_precision_doubles_per_row" and "subject_precision_doubles_per_row" are
// the sizes of the time-point and subject precisions over dims x T and dims x N (goal: at
// most 3 each; full dims x dims blocks would take 1.7 GB); "speedup_8_over_1" compares 8
// threads with one; "allocs_per_evaluate" as above.

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <Eigen/Dense>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "Optimize/Function/CorrespondenceFunction.h"
#include "Optimize/Function/DisentangledCorrespondenceFunction.h"
#include "Optimize/Matrix/MixedEffectsShapeMatrix.h"
#include "Optimize/ParticleSystem.h"
#include "Support/AnalyticSphereDomain.h"
#include "AllocationCounter.h"

using zorvane::bench::allocations;
using zorvane::bench::countAllocations;

namespace {

using zorvane::CorrespondenceFunction;
using zorvane::DisentangledCorrespondenceFunction;
using zorvane::LegacyShapeMatrix;
using zorvane::MixedEffectsShapeMatrix;
using zorvane::ParticleSystem;
using zorvane::ShapeGradientMatrix;
using zorvane::ShapeMatrix;
using zorvane::VectorFunction;
using Clock = std::chrono::steady_clock;
using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

vnl_matrix<double> randomMatrix(unsigned int rows, unsigned int cols, unsigned int seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  vnl_matrix<double> m(rows, cols);
  double* data = m.data_block();
  for (size_t i = 0; i < m.size(); ++i) {
    data[i] = 0.001 * static_cast<double>(i / cols) + normal(random);
  }
  return m;
}

// `domains` sphere domains of `particles` particles each (only the counts are read).
ParticleSystem::Pointer systemOf(unsigned int domains, unsigned int dps, unsigned int particles) {
  ParticleSystem::Pointer system = ParticleSystem::New();
  system->SetDomainsPerShape(dps);
  for (unsigned int d = 0; d < domains; ++d) {
    system->AddDomain(std::make_shared<zorvane::test::AnalyticSphereDomain>(10.0));
    system->GetPosition(particles - 1, d);
  }
  return system;
}

// Heap allocations per call of the energy form of Evaluate over every particle.
template <typename F>
double allocationsPerEvaluate(F& function, ParticleSystem* system, unsigned int domains, unsigned int particles) {
  double step = 0.0, energy = 0.0, sink = 0.0;
  allocations = 0;
  countAllocations = true;
  for (unsigned int d = 0; d < domains; ++d) {
    for (unsigned int k = 0; k < particles; ++k) {
      sink += function.Evaluate(k, d, system, step, energy)[0] + energy;
    }
  }
  countAllocations = false;
  benchmark::DoNotOptimize(sink);
  return static_cast<double>(allocations.load()) / (static_cast<double>(domains) * particles);
}

void BM_GeneralCorrespondenceBlocks(benchmark::State& state) {
  const unsigned int P = 2048, N = 32, M = 6 * P;
  ParticleSystem::Pointer system = systemOf(N, 1, P);
  ShapeMatrix::Pointer values = ShapeMatrix::New();
  ShapeGradientMatrix::Pointer gradients = ShapeGradientMatrix::New();
  values->SetMatrix(randomMatrix(M, N, 11));
  gradients->SetMatrix(randomMatrix(M, 3 * N, 12));
  CorrespondenceFunction::Pointer function = CorrespondenceFunction::New();
  function->SetShapeMatrix(values);
  function->SetShapeGradientMatrix(gradients);
  function->SetXYZ(0, true);
  function->SetNormals(0, true);
  function->SetAttributesPerDomain({0});
  function->UseEntropy();

  // Baseline: the full precision, from the same decomposition.
  const auto baselineStart = Clock::now();
  {
    const Eigen::Map<const RowMajor> X(values->data_block(), M, N);
    const Eigen::MatrixXd H = X.colwise() - X.rowwise().mean();
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(H.transpose() * H);
    const Eigen::VectorXd s = (eigen.eigenvalues().array() / (N - 1.0) + 1e-5).inverse();
    const Eigen::MatrixXd A = H * eigen.eigenvectors() * s.asDiagonal();
    const Eigen::MatrixXd full = A * A.transpose();
    benchmark::DoNotOptimize(full.data());
  }
  const double baseline = seconds(Clock::now() - baselineStart);

  double total = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    function->ComputeUpdates(system);
    total += seconds(Clock::now() - start);
  }
  state.counters["full_over_blocks"] = baseline / (total / static_cast<double>(state.iterations()));
  state.counters["precision_doubles_per_row"] = static_cast<double>(function->GetPrecision()->size()) / M;
  state.counters["allocs_per_evaluate"] = allocationsPerEvaluate(*function, system, N, P);
}
BENCHMARK(BM_GeneralCorrespondenceBlocks)->Unit(benchmark::kMillisecond);

void BM_MixedEffectsFit(benchmark::State& state) {
  const unsigned int M = 3072, subjects = 10, n = 3, N = subjects * n;
  MixedEffectsShapeMatrix::Pointer matrix = MixedEffectsShapeMatrix::New();
  matrix->SetMatrix(randomMatrix(M, N, 21));
  matrix->ResizeMeanMatrix(static_cast<int>(M), static_cast<int>(N));
  std::vector<double> times;
  for (unsigned int j = 0; j < N; ++j) {
    times.push_back(static_cast<double>(j % n) + 0.1 * (j / n));
  }
  matrix->SetExplanatory(times);
  matrix->SetTimePointsPerSubject(static_cast<int>(n));

  const auto fitSeconds = [&](int threads) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    const auto start = Clock::now();
    matrix->EstimateParameters();
    return seconds(Clock::now() - start);
  };
  timespec before{}, after{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
  const double serial = fitSeconds(1);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
  const double serialProcessor =
      static_cast<double>(after.tv_sec - before.tv_sec) + 1e-9 * static_cast<double>(after.tv_nsec - before.tv_nsec);
  const vnl_vector<double> slope = matrix->GetSlope(), intercept = matrix->GetIntercept();
  const vnl_matrix<double> randomSlopes = matrix->GetSlopeRand(), randomIntercepts = matrix->GetInterceptRand();

  double total = 0.0;
  for (auto _ : state) {
    total += fitSeconds(8);
  }
  const double parallel = total / static_cast<double>(state.iterations());
  state.counters["ms_8_threads"] = parallel * 1e3;
  state.counters["speedup_8_over_1"] = serial / parallel;
  state.counters["cpu_ms_1_thread"] = serialProcessor * 1e3;
  state.counters["identical_to_1_thread"] =
      matrix->GetSlope() == slope && matrix->GetIntercept() == intercept && matrix->GetSlopeRand() == randomSlopes &&
              matrix->GetInterceptRand() == randomIntercepts
          ? 1.0
          : 0.0;
}
BENCHMARK(BM_MixedEffectsFit)->Unit(benchmark::kMillisecond);

void BM_DisentangledCovariances(benchmark::State& state) {
  const unsigned int T = 3, N = 20, P = 1024, dims = 3 * P;
  ParticleSystem::Pointer system = systemOf(T * N, T, P);
  LegacyShapeMatrix::Pointer matrix = LegacyShapeMatrix::New();
  matrix->SetMatrix(randomMatrix(T * dims, N, 31));
  matrix->SetDomainsPerShape(static_cast<int>(T));
  DisentangledCorrespondenceFunction::Pointer function = DisentangledCorrespondenceFunction::New();
  function->SetShapeMatrix(matrix);
  function->SetParticleSystem(system);
  function->UseEntropy();

  const auto computeSeconds = [&](int threads) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    const auto start = Clock::now();
    function->ComputeCovarianceMatrices();
    return seconds(Clock::now() - start);
  };
  const double serial = computeSeconds(1);
  double total = 0.0;
  for (auto _ : state) {
    total += computeSeconds(8);
  }
  double timeDoubles = 0.0, subjectDoubles = 0.0;
  for (const auto& blocks : *function->GetTimePointPrecisions()) {
    timeDoubles += static_cast<double>(blocks.size());
  }
  for (const auto& blocks : *function->GetSubjectPrecisions()) {
    subjectDoubles += static_cast<double>(blocks.size());
  }
  state.counters["speedup_8_over_1"] = serial / (total / static_cast<double>(state.iterations()));
  state.counters["time_precision_doubles_per_row"] = timeDoubles / (static_cast<double>(dims) * T);
  state.counters["subject_precision_doubles_per_row"] = subjectDoubles / (static_cast<double>(dims) * N);
  state.counters["allocs_per_evaluate"] = allocationsPerEvaluate(*function, system, T * N, P);
}
BENCHMARK(BM_DisentangledCovariances)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
