// What a Python iteration callback adds to each optimizer iteration (goal: under 5 us).
//
// The callable crosses into the run exactly as Optimize.SetIterationCallbackFunction
// takes it: pybind11's function conversion wraps a Python `lambda: None`, and every call
// takes the interpreter lock again (a nested acquisition, as in a run started from
// Python) before calling it. Timed through IterateCallback, the work between two
// iterations, on 5 ellipsoid meshes of 32 particles with every diagnostic off;
// "added_us" is its time with the callback minus its time without it, both measured in
// this run ("over_no_callback" the ratio). A whole run is too noisy on a shared machine
// to resolve microseconds: OptimizeCallbackBenchmark.py times the tiny run itself.

#include <benchmark/benchmark.h>
#include <itkEventObject.h>
#include <pybind11/embed.h>
#include <pybind11/functional.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "Optimize/Optimize.h"
#include "Support/OptimizeRuns.h"

namespace py = pybind11;

namespace zorvane {
namespace {

template <class F>
double secondsPer(F&& f, int repeats) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; i++) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}

void BM_PythonIterationCallback(benchmark::State& state) {
  py::scoped_interpreter interpreter;
  char name[] = "/tmp/zorvane-bench-XXXXXX";
  const std::string folder = ::mkdtemp(name);
  {
    test::OptimizeProbe optimize;
    test::addEllipsoidShapes(optimize, {5, 1, 32, 2});
    test::setQuickRun(optimize, 32, folder);
    optimize.SetCheckpointingInterval(0);
    optimize.SetFileOutputEnabled(false);
    if (!optimize.SetParameters()) {
      state.SkipWithError("set-up failed");
      return;
    }
    optimize.ComputeTotalIterations();
    optimize.m_start_time = optimize.m_last_update_time = std::chrono::system_clock::now();
    const itk::IterationEvent event;
    const auto noop = py::eval("lambda: None").cast<std::function<void()>>();

    optimize.SetIterationCallbackFunction(noop);
    for (auto _ : state) {
      optimize.IterateCallback(nullptr, event);
    }

    // Alternating rounds, the best of each: the machine's load moves both alike.
    double with = 1e9;
    double without = 1e9;
    for (int round = 0; round < 5; round++) {
      optimize.SetIterationCallbackFunction(nullptr);
      without = std::min(without, secondsPer([&] { optimize.IterateCallback(nullptr, event); }, 100000));
      optimize.SetIterationCallbackFunction(noop);
      with = std::min(with, secondsPer([&] { optimize.IterateCallback(nullptr, event); }, 100000));
    }
    optimize.SetIterationCallbackFunction(nullptr);
    state.counters["us_per_call"] = with * 1e6;
    state.counters["added_us"] = (with - without) * 1e6;
    state.counters["over_no_callback"] = with / without;
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PythonIterationCallback)->Unit(benchmark::kMicrosecond)->Iterations(100000);

}  // namespace
}  // namespace zorvane

BENCHMARK_MAIN();
