// Shape statistics on populations of 8192 particles (two domains of 4096), each
// iteration timing the statistics and a baseline on the same data:
// - modes and scores (ComputeModes + PrincipalComponentProjections) against the three
//   dense products they cannot avoid, timed alone: AᵀA, A·V and Aᵀ·modes (A the
//   centred D x n shapes); the ratio must stay at or below 2;
// - the median shape of 300 shapes of 4096 particles, against the naive sum that
//   computes every pair's L1 distance twice, on one and on three threads; the median
//   must take under a second.

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <Eigen/Core>
#include <chrono>
#include <random>
#include <vector>

#include "Particles/ParticleShapeStatistics.h"

namespace {

using Clock = std::chrono::steady_clock;
using zorvane::ParticleShapeStatistics;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::vector<Eigen::VectorXd> population(int shapes, int length, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  const int modes = 20;
  Eigen::MatrixXd directions(length, modes);
  for (Eigen::Index i = 0; i < directions.size(); i++) directions.data()[i] = normal(rng);
  std::vector<Eigen::VectorXd> result;
  for (int j = 0; j < shapes; j++) {
    Eigen::VectorXd shape = Eigen::VectorXd::Zero(length);
    for (int m = 0; m < modes; m++) shape += normal(rng) / (1.0 + m) * directions.col(m);
    for (Eigen::Index i = 0; i < length; i++) shape(i) += 0.01 * normal(rng);
    result.push_back(shape);
  }
  return result;
}

void BM_ModesAndScores(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int D = 3 * 4096 * 2;
  ParticleShapeStatistics stats;
  stats.ImportPoints(population(n, D, 1), {});
  const Eigen::MatrixXd A = stats.CentredShapes();
  std::mt19937 rng(2);
  std::normal_distribution<double> normal(0.0, 1.0);
  Eigen::MatrixXd V(n, n);
  for (Eigen::Index i = 0; i < V.size(); i++) V.data()[i] = normal(rng);

  double statisticsSeconds = 0.0, productSeconds = 0.0;
  for (auto _ : state) {
    auto start = Clock::now();
    stats.ComputeModes();
    stats.PrincipalComponentProjections();
    const double statistics = secondsSince(start);

    start = Clock::now();
    const Eigen::MatrixXd gram = A.transpose() * A;
    const Eigen::MatrixXd modes = A * V;
    const Eigen::MatrixXd scores = A.transpose() * modes;
    const double products = secondsSince(start);
    benchmark::DoNotOptimize(gram.data());
    benchmark::DoNotOptimize(scores.data());

    statisticsSeconds += statistics;
    productSeconds += products;
    state.SetIterationTime(statistics);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["shapes"] = n;
  state.counters["values_per_shape"] = D;
  state.counters["statistics_s"] = statisticsSeconds / iterations;
  state.counters["three_products_s"] = productSeconds / iterations;
  state.counters["ratio"] = statisticsSeconds / productSeconds;
}
BENCHMARK(BM_ModesAndScores)->Arg(100)->Arg(300)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MedianShape(benchmark::State& state) {
  const auto threads = static_cast<size_t>(state.range(0));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  const int n = 300;
  ParticleShapeStatistics stats;
  stats.ImportPoints(population(n, 3 * 4096, 3), {});

  double medianSeconds = 0.0, naiveSeconds = 0.0;
  int median = -1, naive = -1;
  for (auto _ : state) {
    auto start = Clock::now();
    median = stats.ComputeMedianShape(-32);
    const double seconds = secondsSince(start);

    // Baseline: every candidate sums its distances to all others, each pair twice.
    start = Clock::now();
    double best = 1e300;
    for (unsigned a = 0; a < static_cast<unsigned>(n); a++) {
      double sum = 0.0;
      for (unsigned b = 0; b < static_cast<unsigned>(n); b++) {
        if (b != a) sum += stats.L1Norm(a, b);
      }
      if (sum < best) {
        best = sum;
        naive = static_cast<int>(a);
      }
    }
    naiveSeconds += secondsSince(start);
    medianSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["median_s"] = medianSeconds / iterations;
  state.counters["naive_s"] = naiveSeconds / iterations;
  state.counters["same_median"] = median == naive ? 1 : 0;
  state.counters["threads"] = static_cast<double>(threads);
}
BENCHMARK(BM_MedianShape)->Arg(1)->Arg(3)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
