// Shape-model evaluation of 60 shapes of 1024 particles and particle-file input and
// output of a million particles, each against a baseline run in the same process:
// - the specificity curve on 8 threads against the same curve on 1 thread (the two
//   curves must agree bit for bit, checked at the end of the 8-thread run);
// - the generalization curve against one single-value call with N - 1 modes;
// - reading and writing text particle files against stream extraction and insertion
//   of the same numbers.

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <Eigen/Core>
#include <cmath>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Particles/ParticleFile.h"
#include "Particles/ParticleSystemEvaluation.h"
#include "Particles/ShapeEvaluation.h"

namespace {

using zorvane::ParticleSystemEvaluation;
using zorvane::ShapeEvaluation;

constexpr int kShapes = 60;
constexpr int kParticles = 1024;

//! 60 shapes: a bumpy sphere plus 12 random modes of decreasing weight.
const ParticleSystemEvaluation& population() {
  static const ParticleSystemEvaluation system = [] {
    std::mt19937 rng(3);
    std::normal_distribution<double> normal(0.0, 1.0);
    Eigen::VectorXd mean(3 * kParticles);
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < kParticles; i++) {
      const double z = 1.0 - (2.0 * i + 1.0) / kParticles;
      const double r = std::sqrt(1.0 - z * z);
      mean.segment<3>(3 * i) << 10 * r * std::cos(golden * i), 10 * r * std::sin(golden * i), 10 * z;
    }
    const int modes = 12;
    Eigen::MatrixXd directions(3 * kParticles, modes);
    for (Eigen::Index i = 0; i < directions.size(); i++) directions.data()[i] = 0.1 * normal(rng);
    Eigen::MatrixXd shapes(3 * kParticles, kShapes);
    for (int j = 0; j < kShapes; j++) {
      shapes.col(j) = mean;
      for (int m = 0; m < modes; m++) shapes.col(j) += normal(rng) / (1.0 + m) * directions.col(m);
    }
    return ParticleSystemEvaluation(shapes);
  }();
  return system;
}

Eigen::VectorXd& specificityOnOneThread() {
  static Eigen::VectorXd curve;
  return curve;
}

void BM_SpecificityCurve(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  Eigen::VectorXd curve;
  for (auto _ : state) {
    curve = ShapeEvaluation::ComputeFullSpecificity(population());
    benchmark::DoNotOptimize(curve.data());
  }
  if (threads == 1) {
    specificityOnOneThread() = curve;
  } else if (specificityOnOneThread().size() > 0) {
    state.counters["identical_to_1_thread"] = curve == specificityOnOneThread() ? 1 : 0;
  }
  state.counters["threads"] = threads;
}
BENCHMARK(BM_SpecificityCurve)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GeneralizationCurve(benchmark::State& state) {
  for (auto _ : state) {
    Eigen::VectorXd curve = ShapeEvaluation::ComputeFullGeneralization(population());
    benchmark::DoNotOptimize(curve.data());
  }
}
BENCHMARK(BM_GeneralizationCurve)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

//! Baseline: one single-value generalization with all N - 1 modes.
void BM_GeneralizationAllModesBaseline(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ShapeEvaluation::ComputeGeneralization(population(), kShapes - 1, ""));
  }
}
BENCHMARK(BM_GeneralizationAllModesBaseline)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- particle files ------------------------------------------------------------------

constexpr int kFileParticles = 1000000;

const Eigen::VectorXd& millionParticles() {
  static const Eigen::VectorXd values = [] {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> uniform(-100.0, 100.0);
    Eigen::VectorXd v(3 * kFileParticles);
    for (Eigen::Index i = 0; i < v.size(); i++) v(i) = uniform(rng);
    return v;
  }();
  return values;
}

const std::string& fileName() {
  static const std::string name = [] {
    std::string n = "/tmp/zorvane-bench-XXXXXX";
    int fd = mkstemp(n.data());
    if (fd >= 0) ::close(fd);
    return n;
  }();
  return name;
}

void BM_WriteParticles(benchmark::State& state) {
  for (auto _ : state) {
    zorvane::particles::write_particles(fileName(), millionParticles());
  }
  state.counters["particles"] = kFileParticles;
}
BENCHMARK(BM_WriteParticles)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

//! Baseline: stream insertion of the same numbers in the same layout.
void BM_StreamInsertionBaseline(benchmark::State& state) {
  const Eigen::VectorXd& v = millionParticles();
  for (auto _ : state) {
    std::ofstream out(fileName() + ".stream");
    for (Eigen::Index i = 0; i < v.size(); i += 3) out << v(i) << " " << v(i + 1) << " " << v(i + 2) << "\n";
  }
}
BENCHMARK(BM_StreamInsertionBaseline)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadParticles(benchmark::State& state) {
  zorvane::particles::write_particles(fileName(), millionParticles());
  Eigen::Index count = 0;
  for (auto _ : state) {
    const Eigen::VectorXd v = zorvane::particles::read_particles(fileName());
    count = v.size() / 3;
  }
  state.counters["particles"] = static_cast<double>(count);
}
BENCHMARK(BM_ReadParticles)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

//! Baseline: stream extraction of the same file.
void BM_StreamExtractionBaseline(benchmark::State& state) {
  zorvane::particles::write_particles(fileName(), millionParticles());
  for (auto _ : state) {
    std::ifstream in(fileName());
    std::vector<double> values;
    double x, y, z;
    while (in >> x >> y >> z) values.insert(values.end(), {x, y, z});
    benchmark::DoNotOptimize(values.data());
  }
  std::remove(fileName().c_str());
  std::remove((fileName() + ".stream").c_str());
}
BENCHMARK(BM_StreamExtractionBaseline)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
