// One frame of the live optimisation window: 10 domains of 1024 particles on spheres
// of radius 10, drawn on screen (run under xvfb-run with Mesa's software GL when there
// is no display). A reference, with no goal: the window is off unless a parameter
// file switches it on. "per_render" is the frame's time over a bare render of the same
// scene, measured in the same run: what the per-frame point update, deep copy and
// glyph filters add to the drawing itself.

#include <benchmark/benchmark.h>
#include <vtkRenderWindow.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "Optimize/OptimizationVisualizer.h"
#include "Optimize/ParticleSystem.h"
#include "Support/AnalyticSphereDomain.h"

// Last: the X headers define macros that clash with others.
#include <X11/Xlib.h>

namespace {

using zorvane::OptimizationVisualizer;
using zorvane::ParticleSystem;
using zorvane::test::AnalyticSphereDomain;
using Clock = std::chrono::steady_clock;

// The connection stays open so that Xvfb does not reset between windows.
bool xServerReachable() {
  static const bool reachable = [] {
    const char* display = std::getenv("DISPLAY");
    return display && *display && XOpenDisplay(nullptr) != nullptr;
  }();
  return reachable;
}

// Domain j holds n particles spread evenly on the sphere, turned by j / 10 radians
// about z, so that the links between domains are short.
ParticleSystem::Pointer makeSystem(unsigned int domains, size_t n) {
  ParticleSystem::Pointer ps = ParticleSystem::New();
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  for (unsigned int j = 0; j < domains; ++j) {
    ps->AddDomain(std::make_shared<AnalyticSphereDomain>(10.0));
    for (size_t i = 0; i < n; ++i) {
      const double z = 1.0 - 2.0 * (i + 0.5) / n;
      const double r = std::sqrt(1.0 - z * z);
      const double t = golden * i + 0.1 * j;
      ParticleSystem::PointType p;
      p[0] = 10.0 * r * std::cos(t);
      p[1] = 10.0 * r * std::sin(t);
      p[2] = 10.0 * z;
      ps->AddPosition(p, j);
    }
  }
  return ps;
}

void BM_VisualizerFrame(benchmark::State& state) {
  if (!xServerReachable()) {
    state.SkipWithError("no X server reachable (run under xvfb-run)");
    return;
  }
  ParticleSystem::Pointer ps = makeSystem(10, 1024);
  OptimizationVisualizer viz;
  viz.IterationCallback(ps);  // assembles the scene and fills the points

  const int renders = 5;
  const auto renderStart = Clock::now();
  for (int r = 0; r < renders; ++r) {
    viz.GetRenderWindow()->Render();
  }
  const double renderTime = std::chrono::duration<double>(Clock::now() - renderStart).count() / renders;

  const auto loopStart = Clock::now();
  for (auto _ : state) {
    viz.IterationCallback(ps);
  }
  const double loopTime = std::chrono::duration<double>(Clock::now() - loopStart).count();
  const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["per_render"] = loopTime / iterations / renderTime;
}
BENCHMARK(BM_VisualizerFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
