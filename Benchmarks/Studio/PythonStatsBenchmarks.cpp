// The group p-value job on the stand-in statistics package, through the embedded
// interpreter: 1,024 particles, groups of 20 and 20 shapes, 100 permutations. Baseline,
// in the same run: 101 vectorised Hotelling T-squared passes over all particles (the
// observed groups and 100 shuffles) with the package's own pass; "vs_passes" is the
// job's time over theirs (goal: at most 1.5).
#include <benchmark/benchmark.h>

#pragma push_macro("slots")
#undef slots
#include <pybind11/eigen.h>
#include <pybind11/embed.h>
#pragma pop_macro("slots")

#include <chrono>
#include <random>
#include <vector>

#include "Job/GroupPvalueJob.h"
#include "Particles/ParticleShapeStatistics.h"

namespace py = pybind11;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kParticles = 1024;
constexpr int kShapesPerGroup = 20;

// Builds two groups around one random base shape of 3 * 1024 = 3072 coordinates, each shape with
// its own noise. The fixed seed gives every call the same data.
zorvane::ParticleShapeStatistics makeGroups() {
  std::mt19937 random(5);
  std::normal_distribution<double> noise(0.0, 0.1);
  std::uniform_real_distribution<double> place(-10.0, 10.0);
  Eigen::VectorXd base(3 * kParticles);
  for (Eigen::Index i = 0; i < base.size(); i++) {
    base[i] = place(random);
  }
  std::vector<Eigen::VectorXd> shapes;
  std::vector<int> ids;
  for (int s = 0; s < 2 * kShapesPerGroup; s++) {
    Eigen::VectorXd shape = base;
    for (Eigen::Index i = 0; i < shape.size(); i++) {
      // Only the second group is shifted, by 0.3 at every seventh coordinate. As 7 is no multiple
      // of 3, the shift falls on x, y and z in turn: index 0 is x of particle 0, 7 is y of
      // particle 2, 14 is z of particle 4.
      shape[i] += noise(random) + (s >= kShapesPerGroup && i % 7 == 0 ? 0.3 : 0.0);
    }
    shapes.push_back(shape);
    ids.push_back(s < kShapesPerGroup ? 1 : 2);
  }
  zorvane::ParticleShapeStatistics stats;
  stats.ImportPoints(shapes, ids);
  return stats;
}

void BM_GroupPvalueJob(benchmark::State& state) {
  const auto stats = makeGroups();
  py::object passes = py::module_::import("zorvane.stats");
  py::dict scope;
  scope["stats"] = passes;
  scope["group1"] = stats.get_group1_matrix();
  scope["group2"] = stats.get_group2_matrix();
  // The labels mark the leading columns as group 1, so group1 must come first in the
  // concatenation. Joining the points happens here, outside the timing. The generator is seeded
  // inside passes(), so each iteration repeats the same shuffles.
  py::exec(R"(
import numpy as np
points = np.concatenate([stats._points(group1, "group1"), stats._points(group2, "group2")], axis=2)
labels = np.zeros(points.shape[2], dtype=bool)
labels[:group1.shape[1]] = True

def passes():
    rng = np.random.default_rng(42)
    stats.hotelling_t2(points, labels)
    for _ in range(100):
        stats.hotelling_t2(points, rng.permutation(labels))
)",
           scope);
  py::object run_passes = scope["passes"];

  double job_seconds = 0.0;
  double passes_seconds = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    // Constructing the job counts towards its time.
    zorvane::GroupPvalueJob job(stats);
    job.run();
    benchmark::DoNotOptimize(job.get_group_pvalues().data());
    const auto ran = Clock::now();
    run_passes();
    const auto passed = Clock::now();
    job_seconds += std::chrono::duration<double>(ran - start).count();
    passes_seconds += std::chrono::duration<double>(passed - ran).count();
  }
  // A ratio of sums over all iterations, so one slow iteration weighs less than in a mean of
  // ratios.
  state.counters["vs_passes"] = job_seconds / passes_seconds;
}
BENCHMARK(BM_GroupPvalueJob)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  // Must exist before any Python call and outlive the Python objects, which the benchmark holds as
  // locals.
  py::scoped_interpreter interpreter;
  // Position 0 puts this folder ahead of other import paths; the benchmark's import of
  // zorvane.stats relies on it.
  py::module_::import("sys").attr("path").attr("insert")(0, ZORVANE_PYTHON_PACKAGES);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
