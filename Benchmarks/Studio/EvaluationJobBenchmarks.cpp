// A shape evaluation job computes one curve on its own copy of the statistics and
// reports its progress through a signal. Baseline, in the same run: the same curve
// called directly on the statistics; "vs_direct" is the ratio of the job's run (goal: at
// most 1.1), "with_copy_vs_direct" adds the copy its constructor makes.
// Measured under the application's allocator setting (keep_freed_heap_for_reuse, which
// stays set for the benchmarks after this one): without it the job's copy of the
// statistics pushes the curve's temporaries onto pages the allocator has just given back,
// and a direct call on such a fresh copy costs the same ~1.3x as the job.
// Arg: 0 compactness, 1 specificity, 2 generalization; 50 shapes of 1,024 particles.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "Interface/HeapReuse.h"
#include "Job/ShapeEvaluationJob.h"
#include "Particles/ParticleShapeStatistics.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kShapes = 50;
constexpr int kParticles = 1024;

zorvane::ParticleShapeStatistics make_statistics() {
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0.0, 1.0);
  Eigen::VectorXd mean(3 * kParticles);
  for (Eigen::Index i = 0; i < mean.size(); i++) {
    mean[i] = 10.0 * std::sin(0.1 * static_cast<double>(i));
  }
  std::vector<Eigen::VectorXd> modes(4, Eigen::VectorXd(3 * kParticles));
  for (auto& mode : modes) {
    for (Eigen::Index i = 0; i < mode.size(); i++) {
      mode[i] = noise(random);
    }
    mode.normalize();
  }
  std::vector<Eigen::VectorXd> shapes;
  for (int s = 0; s < kShapes; s++) {
    Eigen::VectorXd shape = mean;
    for (size_t m = 0; m < modes.size(); m++) {
      shape += modes[m] * noise(random) * 8.0 / static_cast<double>(m + 1);
    }
    for (Eigen::Index i = 0; i < shape.size(); i++) {
      shape[i] += 0.05 * noise(random);
    }
    shapes.push_back(shape);
  }
  zorvane::ParticleShapeStatistics stats;
  stats.ImportPoints(shapes, std::vector<int>(kShapes, 1));
  stats.ComputeModes();
  return stats;
}

void BM_EvaluationJob(benchmark::State& state) {
  zorvane::keep_freed_heap_for_reuse();
  const auto type = static_cast<zorvane::ShapeEvaluationJob::JobType>(state.range(0));
  const zorvane::ParticleShapeStatistics stats = make_statistics();
  const std::function<void(float)> ignore = [](float) {};

  const auto direct = [&] {
    Eigen::VectorXd curve;
    switch (type) {
      case zorvane::ShapeEvaluationJob::CompactnessType:
        curve = stats.get_compactness(ignore);
        break;
      case zorvane::ShapeEvaluationJob::SpecificityType:
        curve = stats.get_specificity(ignore);
        break;
      case zorvane::ShapeEvaluationJob::GeneralizationType:
        curve = stats.get_generalization(ignore);
        break;
    }
    benchmark::DoNotOptimize(curve.data());
  };
  double copy_seconds = 0.0;
  double run_seconds = 0.0;
  double direct_seconds = 0.0;
  bool direct_first = true;
  for (auto _ : state) {
    // Alternating which goes first keeps warm caches from favouring either.
    for (int pass = 0; pass < 2; pass++) {
      if ((pass == 0) == direct_first) {
        const auto start = Clock::now();
        direct();
        direct_seconds += std::chrono::duration<double>(Clock::now() - start).count();
      } else {
        const auto start = Clock::now();
        zorvane::ShapeEvaluationJob job(type, stats);
        const auto copied = Clock::now();
        job.run();
        const auto ran = Clock::now();
        copy_seconds += std::chrono::duration<double>(copied - start).count();
        run_seconds += std::chrono::duration<double>(ran - copied).count();
      }
    }
    direct_first = !direct_first;
  }
  // The job's work on its thread, and with the copy of the statistics that its
  // constructor takes on the GUI thread.
  state.counters["vs_direct"] = run_seconds / direct_seconds;
  state.counters["with_copy_vs_direct"] = (copy_seconds + run_seconds) / direct_seconds;
}
BENCHMARK(BM_EvaluationJob)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvaluationJob)->Arg(1)->Arg(2)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace
