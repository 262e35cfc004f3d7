// update_particles runs for every particle update of a live optimization: it must cost
// no more than copying the particles (nothing per particle). Baseline: copying the same
// Particles into a vector in the same run; report the ratio of the two.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <chrono>
#include <vector>

#include "Analyze/Particles.h"
#include "Data/Preferences.h"
#include "Data/Session.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kShapes = 100;
constexpr int kDomains = 2;
constexpr int kParticles = 2048;

std::vector<zorvane::Particles> makeParticles() {
  std::vector<zorvane::Particles> list(kShapes);
  for (int s = 0; s < kShapes; s++) {
    for (int d = 0; d < kDomains; d++) {
      const Eigen::VectorXd values = Eigen::VectorXd::LinSpaced(3 * kParticles, s, s + d + 1);
      list[static_cast<size_t>(s)].set_local_particles(d, values);
      list[static_cast<size_t>(s)].set_world_particles(d, values);
    }
  }
  return list;
}

// Each iteration times one copy of the particles into a vector and one update of the
// session with them; the counter "vs_copy" is the update's time over the copy's.
void BM_UpdateParticles(benchmark::State& state) {
  const auto particles = makeParticles();
  Preferences prefs;
  zorvane::Session session(nullptr, prefs);
  session.update_particles(particles);  // the shapes exist, as during an optimization
  double copy_seconds = 0.0;
  double update_seconds = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::vector<zorvane::Particles> copy(particles);
    benchmark::DoNotOptimize(copy.data());
    const auto copied = Clock::now();
    session.update_particles(particles);
    benchmark::ClobberMemory();
    const auto updated = Clock::now();
    copy_seconds += std::chrono::duration<double>(copied - start).count();
    update_seconds += std::chrono::duration<double>(updated - copied).count();
  }
  state.counters["vs_copy"] = update_seconds / copy_seconds;
}
BENCHMARK(BM_UpdateParticles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The session reads its cache settings; keep them away from the user's store.
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
