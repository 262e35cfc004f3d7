// The optimization run object's own costs.
//
// IterateCallback: the work between two iterations with every diagnostic off, on 5
// shapes of 1,024 particles (goal: under 2 us a call, no allocation outside the
// throttled progress report). "over_clock_read" is its time over one read of the
// system clock, which every call makes (measured in the same run); "allocs_per_call"
// counts heap allocations per call, the report's ten a second included.
//
// WriteOutput: WritePointFiles + WriteTransformFile for 100 shapes of 4,096 particles
// (goal: under 1 s). "over_plain_text" is its time over writing the same numbers to
// the same number of files with a plain stream (no temporary file, no flush to disk),
// measured in the same run.
//
// TinyRun: a whole run of 5 ellipsoid meshes to 32 particles (10 iterations per split,
// 20 optimization iterations) writing its files; "over_no_files" is its time over the
// same run with file output off; "max_rss_mb" the process's peak resident size after
// the runs.

#include <benchmark/benchmark.h>
#include <itkEventObject.h>
#include <sys/resource.h>
#include <vtkPolyData.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>

#include "Optimize/Optimize.h"
#include "Optimize/ParticleSystem.h"
#include "Optimize/Sampler.h"
#include "Support/OptimizeRuns.h"
#include "AllocationCounter.h"

using zorvane::bench::allocations;
using zorvane::bench::countAllocations;

namespace zorvane {
namespace {

//! A temporary folder removed with its content.
struct ScratchFolder {
  ScratchFolder() {
    char name[] = "/tmp/zorvane-bench-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

template <class F>
double secondsPer(F&& f, int repeats) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; i++) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}

void BM_IterateCallback(benchmark::State& state) {
  ScratchFolder dir;
  test::OptimizeProbe optimize;
  test::addEllipsoidShapes(optimize, {5, 1, 1024, 4});
  test::setQuickRun(optimize, 1024, dir.path());
  optimize.SetCheckpointingInterval(0);
  optimize.SetFileOutputEnabled(false);
  if (!optimize.SetParameters()) {
    state.SkipWithError("set-up failed");
    return;
  }
  optimize.ComputeTotalIterations();
  optimize.m_start_time = optimize.m_last_update_time = std::chrono::system_clock::now();
  const itk::IterationEvent event;

  allocations = 0;
  countAllocations = true;
  for (auto _ : state) {
    optimize.IterateCallback(nullptr, event);
  }
  countAllocations = false;
  const double calls = static_cast<double>(state.iterations());
  state.counters["allocs_per_call"] = static_cast<double>(allocations.load()) / calls;

  const double clock = secondsPer([] { benchmark::DoNotOptimize(std::chrono::system_clock::now()); }, 1000000);
  const double callback = secondsPer([&] { optimize.IterateCallback(nullptr, event); }, 200000);
  state.counters["us_per_call"] = callback * 1e6;
  state.counters["over_clock_read"] = callback / clock;
}
BENCHMARK(BM_IterateCallback)->Unit(benchmark::kMicrosecond);

void BM_WriteOutput(benchmark::State& state) {
  const int shapes = 100;
  const int particles = 4096;
  ScratchFolder dir;
  Optimize optimize;
  // Fixed domains without surfaces take their particles as given: the writers' cost
  // alone, without a hundred surfaces to set up.
  std::vector<std::string> names;
  std::vector<std::vector<itk::Point<double, 3>>> points(shapes);
  auto mesh = test::makeEllipsoidMesh(10.0, 8.0, 6.0, 5);
  for (int s = 0; s < shapes; s++) {
    optimize.AddMesh(nullptr);
    names.push_back("shape" + std::to_string(s));
    points[s] = test::meshVertices(mesh, particles);
  }
  optimize.SetFilenames(names);
  optimize.SetInitialPoints(points);
  std::vector<int> fixed(shapes);
  for (int s = 0; s < shapes; s++) fixed[s] = s;
  optimize.SetFixedDomains(fixed);
  test::setQuickRun(optimize, particles, dir.path());
  if (!optimize.SetParameters()) {
    state.SkipWithError("set-up failed");
    return;
  }
  optimize.WritePointFiles();

  for (auto _ : state) {
    optimize.WritePointFiles();
    optimize.WriteTransformFile();
  }

  auto* system = optimize.GetSampler()->GetParticleSystem();
  const double plain = secondsPer(
      [&] {
        for (unsigned int d = 0; d < system->GetNumberOfDomains(); d++) {
          for (const char* kind : {"_plain_local.txt", "_plain_world.txt"}) {
            std::ofstream out(dir.file(names[d] + kind));
            for (uint64_t k = 0; k < system->GetNumberOfParticles(d); k++) {
              const auto& p = system->GetPosition(k, d);
              out << p[0] << " " << p[1] << " " << p[2] << "\n";
            }
          }
        }
      },
      3);
  const double ours = secondsPer(
      [&] {
        optimize.WritePointFiles();
        optimize.WriteTransformFile();
      },
      3);
  state.counters["s_per_write"] = ours;
  state.counters["over_plain_text"] = ours / plain;
}
BENCHMARK(BM_WriteOutput)->Unit(benchmark::kMillisecond)->Iterations(3);

double tinyRun(const std::string& folder, bool files) {
  Optimize optimize;
  test::addEllipsoidShapes(optimize, {});
  test::setQuickRun(optimize, 32, folder);
  optimize.SetFileOutputEnabled(files);
  const auto start = std::chrono::steady_clock::now();
  optimize.Run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TinyRun(benchmark::State& state) {
  ScratchFolder dir;
  double with = 0.0;
  double without = 0.0;
  for (auto _ : state) {
    with += tinyRun(dir.path(), true);
    state.PauseTiming();
    without += tinyRun(dir.path(), false);
    state.ResumeTiming();
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["over_no_files"] = with / without;
  state.counters["s_without_files"] = without / static_cast<double>(state.iterations());
  state.counters["max_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_TinyRun)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace zorvane

BENCHMARK_MAIN();
