// The offline analysis through the command line,
//   zorvane analyze --name population.zvproj --output out/analysis.json
// of mesh populations of 100, 400 and 1,600 subjects of 16 particles (ellipsoids of 162
// vertices, one domain, no groups; the command's defaults, range 3 and 21 steps: 40 mode
// files for each of the N - 1 modes and a mesh per subject, 4,063 files at 100 subjects),
// each into an empty output folder.
//
// AnalyzeCommand/<subjects>: "s_per_subject" is the command's wall time over its number of
// subjects; "per_subject_over_100" that time per subject over the time per subject of the
// same command on 100 subjects, run in the same iteration just before it (goal: within
// 1.5 up to 1,600 subjects); "cpu_per_subject_over_100" the same ratio of the children's
// processor time (user + system), the steadier figure on a shared machine; "files" the
// files written, "s" and "s_100" the two runs' wall times. Minutes at 1,600: one
// iteration.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>

#include "Support/AnalysisProjects.h"

namespace {

namespace fs = std::filesystem;

constexpr int kParticles = 16;
constexpr int kBaseline = 100;

//! The populations' folder, removed with them at the end of the program.
struct WorkFolder {
  WorkFolder() : path(fs::temp_directory_path() / ("zorvane-analyze-command-" + std::to_string(getpid()))) {
    fs::create_directories(path);
  }
  ~WorkFolder() {
    std::error_code error;
    fs::remove_all(path, error);
  }
  fs::path path;
};

const fs::path& workFolder() {
  static const WorkFolder folder;
  return folder.path;
}

//! The folder of the population of `subjects`, written at its first use.
fs::path population(int subjects) {
  static std::map<int, fs::path> made;
  auto found = made.find(subjects);
  if (found != made.end()) return found->second;
  const fs::path folder = workFolder() / ("population_" + std::to_string(subjects));
  fs::create_directories(folder);
  zorvane::test::writeMeshPopulation(folder.string(), subjects, kParticles);
  return made[subjects] = folder;
}

struct Run {
  double wall = 0;
  double cpu = 0;
  size_t files = 0;
};

//! One `zorvane analyze` of the population of `subjects` into its emptied "out" folder.
Run analyze(int subjects) {
  const fs::path folder = population(subjects);
  fs::remove_all(folder / "out");
  fs::create_directories(folder / "out");
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    // The program's log goes nowhere: the terminal is not what is measured.
    if (!freopen("/dev/null", "w", stdout)) _exit(126);
    execl(ZORVANE_PROGRAM, ZORVANE_PROGRAM, "analyze", "--name", "population.zvproj", "--output", "out/analysis.json",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  Run run;
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("zorvane analyze failed in " + folder.string());
  }
  for (const auto& entry : fs::directory_iterator(folder / "out")) {
    run.files += entry.is_regular_file() ? 1 : 0;
  }
  return run;
}

void BM_AnalyzeCommand(benchmark::State& state) {
  const int subjects = static_cast<int>(state.range(0));
  // Written before the clock runs.
  population(kBaseline);
  population(subjects);
  Run baseline, measured;
  for (auto _ : state) {
    baseline = analyze(kBaseline);
    measured = analyze(subjects);
  }
  state.counters["s"] = measured.wall;
  state.counters["s_100"] = baseline.wall;
  state.counters["s_per_subject"] = measured.wall / subjects;
  state.counters["per_subject_over_100"] = (measured.wall / subjects) / (baseline.wall / kBaseline);
  state.counters["cpu_per_subject_over_100"] = (measured.cpu / subjects) / (baseline.cpu / kBaseline);
  state.counters["files"] = static_cast<double>(measured.files);
}
BENCHMARK(BM_AnalyzeCommand)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
