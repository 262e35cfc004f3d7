// The live optimizer's snapshot holds the lock the GUI thread waits on: it must cost
// about what copying the particles costs. Baseline: copying the same positions into
// two preallocated vectors (local and world) in the same run. The GUI's pull (grouping
// the snapshot per shape and handing it to the session) must stay within 3x of that
// copy as well.
#include <benchmark/benchmark.h>

#include <itkPoint.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "Analyze/Particles.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Optimize/ParticleSystem.h"
#include "Optimize/QOptimize.h"
#include "Optimize/Sampler.h"
#include "Support/AnalyticSphereDomain.h"

namespace {

using Clock = std::chrono::steady_clock;
using Point = itk::Point<double, 3>;

constexpr int kShapes = 200;
constexpr int kDomains = 2;
constexpr int kParticles = 1024;

//! A live optimizer whose particle system holds kShapes x kDomains sphere domains with
//! kParticles particles each, as loaded by a run.
class LoadedQOptimize : public zorvane::QOptimize {
 public:
  LoadedQOptimize() {
    SetDomainsPerShape(kDomains);
    auto* system = GetSampler()->GetParticleSystem();
    for (int d = 0; d < kShapes * kDomains; d++) {
      Point center;
      center.Fill(0.0);
      center[0] = 30.0 * d;
      system->AddDomain(std::make_shared<zorvane::test::AnalyticSphereDomain>(10.0, center));
      for (uint64_t k = 0; k < kParticles; k++) {
        Point& p = system->GetPosition(k, static_cast<unsigned int>(d));
        p[0] = center[0] + 10.0 * std::cos(0.01 * k);
        p[1] = 10.0 * std::sin(0.01 * k);
        p[2] = 0.001 * k;
      }
    }
    m_num_shapes = kShapes * kDomains;
  }
};

// Each iteration times the baseline copy, then one snapshot (the lock-hold time), then
// the pull: "snapshot_vs_copy" and "pull_vs_copy" are the ratios.
void BM_LiveOptimizerSnapshot(benchmark::State& state) {
  LoadedQOptimize optimize;
  auto* system = optimize.GetSampler()->GetParticleSystem();
  Preferences prefs;
  zorvane::Session session(prefs);
  optimize.UpdateExportablePoints();
  session.update_particles(optimize.GetParticles());  // the shapes exist, as during a run

  std::vector<std::vector<Point>> local(kShapes * kDomains, std::vector<Point>(kParticles));
  std::vector<std::vector<Point>> world(kShapes * kDomains, std::vector<Point>(kParticles));
  double copy_seconds = 0.0;
  double snapshot_seconds = 0.0;
  double pull_seconds = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (unsigned int d = 0; d < kShapes * kDomains; d++) {
      for (uint64_t k = 0; k < kParticles; k++) {
        const Point& p = system->GetPosition(k, d);
        local[d][k] = p;
        world[d][k] = p;
      }
    }
    benchmark::DoNotOptimize(local.data());
    benchmark::DoNotOptimize(world.data());
    benchmark::ClobberMemory();
    const auto copied = Clock::now();
    optimize.UpdateExportablePoints();
    const auto snapped = Clock::now();
    session.update_particles(optimize.GetParticles());
    benchmark::ClobberMemory();
    const auto pulled = Clock::now();
    copy_seconds += std::chrono::duration<double>(copied - start).count();
    snapshot_seconds += std::chrono::duration<double>(snapped - copied).count();
    pull_seconds += std::chrono::duration<double>(pulled - snapped).count();
  }
  state.counters["snapshot_vs_copy"] = snapshot_seconds / copy_seconds;
  state.counters["pull_vs_copy"] = pull_seconds / copy_seconds;
}
BENCHMARK(BM_LiveOptimizerSnapshot)->Unit(benchmark::kMillisecond);

}  // namespace
