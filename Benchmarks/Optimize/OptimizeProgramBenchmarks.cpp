// Whole optimizations through the command line,
//   zorvane optimize --name params.xml
// of 16 ellipsoids to 512 particles (100 iterations per split, 100 optimization
// iterations), once on distance images (64^3, exact distances) and once on meshes with
// geodesics off. When the environment variable ZORVANE_BEFORE names another build of the
// program, the same parameter file runs through it as well, alternating with this build
// in the same benchmark iteration, and the counters compare the two:
//   over_before      wall time of this build over the other's
//   cpu_over_before  processor time (user + system of the child) over the other's; the
//                    steadier figure on a shared machine
//   identical_files  1 when every particle file of both runs is byte for byte the same
//   identical_local_files  the same for the shapes' own (local) particle files alone;
//                    the world files carry the alignment too
//   max_deviation_over_size  otherwise the largest distance between corresponding
//                    particles over the largest extent of that shape's particles
// Each run takes seconds to minutes: one iteration.
//
// OptimizeSubjects/<subjects>: the same command on 100, 400 and 1,600 small ellipsoid
// meshes (one domain, 16 particles, 5 iterations per split and 5 optimization
// iterations, geodesics off) on 5 threads (TBB_NUM_THREADS=5), with the counters above;
// at 1,600 also "over_400", the run's wall time over that of the 400-subject run of the
// same benchmark program (goal: at most 4.5, where a time linear in the subjects gives 4).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Image/Image.h"
#include "Support/EllipsoidDistance.h"
#include "Support/ShapeMakers.h"

namespace {

namespace fs = std::filesystem;

constexpr int kShapes = 16;
constexpr int kParticles = 512;

//! Semi-axes of shape s: varied along x and y so the population has a mode or two.
std::array<double, 3> radii(int s) {
  const double t = static_cast<double>(s) / (kShapes - 1);
  return {20.0 + 4.0 * t, 16.0 - 2.0 * t + (s % 3) * 0.5, 12.0 + (s % 2) * 0.75};
}

const fs::path& workFolder() {
  static const fs::path folder = [] {
    fs::path dir = fs::temp_directory_path() / ("zorvane-optimize-program-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::atexit([] { fs::remove_all(workFolder()); });
    return dir;
  }();
  return folder;
}

std::string parameterText(const std::string& domainType, const std::vector<std::string>& inputs) {
  std::ostringstream text;
  text << "<domain_type>" << domainType << "</domain_type>\n<inputs>\n";
  for (const auto& name : inputs) text << name << "\n";
  text << "</inputs>\n<number_of_particles>" << kParticles << "</number_of_particles>\n"
       << "<iterations_per_split>100</iterations_per_split>\n<optimization_iterations>100</optimization_iterations>\n"
       << "<verbosity>0</verbosity>\n";
  return text.str();
}

//! The image population's folder with its parameter file (made once).
const fs::path& imageCase() {
  static const fs::path dir = [] {
    fs::path d = workFolder() / "image";
    fs::create_directories(d);
    std::vector<std::string> inputs;
    for (int s = 0; s < kShapes; s++) {
      const std::string name = "shape" + std::to_string(s) + "_DT.nrrd";
      zorvane::Image(zorvane::test::makeExactEllipsoidDistance({64, 64, 64}, {1.0, 1.0, 1.0}, radii(s),
                                                               {31.5 + 0.25 * (s % 4), 31.5, 31.5}))
          .write((d / name).string(), false);
      inputs.push_back(name);
    }
    std::ofstream(d / "params.xml") << parameterText("image", inputs);
    return d;
  }();
  return dir;
}

//! The mesh population's folder with its parameter file (made once).
const fs::path& meshCase() {
  static const fs::path dir = [] {
    fs::path d = workFolder() / "mesh";
    fs::create_directories(d);
    std::vector<std::string> inputs;
    for (int s = 0; s < kShapes; s++) {
      const std::string name = "shape" + std::to_string(s) + ".vtk";
      const auto r = radii(s);
      auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
      writer->SetInputData(zorvane::test::makeEllipsoidMesh(r[0], r[1], r[2], 4));
      writer->SetFileName((d / name).string().c_str());
      writer->Write();
      inputs.push_back(name);
    }
    std::ofstream(d / "params.xml") << parameterText("mesh", inputs) << "<geodesics_enabled>0</geodesics_enabled>\n";
    return d;
  }();
  return dir;
}

struct RunTimes {
  double wall = 0.0;
  double cpu = 0.0;
};

//! Runs `program optimize --name params.xml` in `dir` writing into `output`; throws
//! unless it exits with status 0.
RunTimes runOptimize(const std::string& program, const fs::path& dir, const std::string& output,
                     const char* threads = nullptr) {
  fs::remove_all(dir / output);
  fs::create_directories(dir / output);
  // The parameter file names its output folder: one copy per program.
  const fs::path params = dir / (output + ".xml");
  {
    std::ifstream in(dir / "params.xml");
    std::ofstream out(params);
    out << in.rdbuf() << "<output_dir>" << output << "</output_dir>\n";
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (threads) setenv("TBB_NUM_THREADS", threads, 1);
    execl(program.c_str(), program.c_str(), "optimize", "--name", params.filename().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  RunTimes times;
  times.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  times.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(program + " optimize failed in " + dir.string());
  }
  return times;
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::array<double, 3>> readPoints(const fs::path& path) {
  std::vector<std::array<double, 3>> points;
  std::ifstream in(path);
  std::array<double, 3> p;
  while (in >> p[0] >> p[1] >> p[2]) points.push_back(p);
  return points;
}

struct Comparison {
  bool identical = true;
  //! The shapes' own coordinates alone (the world files also carry the alignment).
  bool identicalLocal = true;
  double maxDeviationOverSize = 0.0;
};

//! Compares the particle files of two output folders (every particle file of `a` must be
//! be in `b`). The other outputs (the binary transform file, the modes) are not particle
//! lists and are left out.
Comparison compareOutputs(const fs::path& a, const fs::path& b) {
  Comparison result;
  for (const auto& entry : fs::directory_iterator(a)) {
    if (entry.path().extension() != ".particles") continue;
    const fs::path other = b / entry.path().filename();
    if (!fs::exists(other)) throw std::runtime_error("missing in the other run: " + other.string());
    if (fileText(entry.path()) == fileText(other)) continue;
    result.identical = false;
    const std::string stem = entry.path().stem().string();
    if (stem.size() >= 6 && stem.compare(stem.size() - 6, 6, "_local") == 0) {
      result.identicalLocal = false;
    }
    const auto p = readPoints(entry.path());
    const auto q = readPoints(other);
    if (p.size() != q.size() || p.empty()) throw std::runtime_error("particle counts differ: " + other.string());
    std::array<double, 3> lower = p[0], upper = p[0];
    double worst = 0.0;
    for (size_t i = 0; i < p.size(); i++) {
      double d2 = 0.0;
      for (int k = 0; k < 3; k++) {
        lower[k] = std::min(lower[k], p[i][k]);
        upper[k] = std::max(upper[k], p[i][k]);
        d2 += (p[i][k] - q[i][k]) * (p[i][k] - q[i][k]);
      }
      worst = std::max(worst, std::sqrt(d2));
    }
    const double size = std::max({upper[0] - lower[0], upper[1] - lower[1], upper[2] - lower[2]});
    result.maxDeviationOverSize = std::max(result.maxDeviationOverSize, worst / size);
  }
  return result;
}

//! The wall time of this build's run; runs the other build too when ZORVANE_BEFORE names one.
double optimizeAgainstBefore(benchmark::State& state, const fs::path& dir, const char* threads = nullptr) {
  const char* before = std::getenv("ZORVANE_BEFORE");
  RunTimes ours, theirs;
  for (auto _ : state) {
    ours = runOptimize(ZORVANE_PROGRAM, dir, "out_current", threads);
    if (before && *before) {
      state.PauseTiming();
      theirs = runOptimize(before, dir, "out_before", threads);
      state.ResumeTiming();
    }
  }
  state.counters["s_wall"] = ours.wall;
  state.counters["s_cpu"] = ours.cpu;
  if (!before || !*before) {
    return ours.wall;
  }
  state.counters["s_wall_before"] = theirs.wall;
  state.counters["s_cpu_before"] = theirs.cpu;
  state.counters["over_before"] = ours.wall / theirs.wall;
  state.counters["cpu_over_before"] = ours.cpu / theirs.cpu;
  const Comparison c = compareOutputs(dir / "out_current", dir / "out_before");
  state.counters["identical_files"] = c.identical ? 1.0 : 0.0;
  state.counters["identical_local_files"] = c.identicalLocal ? 1.0 : 0.0;
  state.counters["max_deviation_over_size"] = c.maxDeviationOverSize;
  return ours.wall;
}

void BM_OptimizeImages(benchmark::State& state) { optimizeAgainstBefore(state, imageCase()); }
BENCHMARK(BM_OptimizeImages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_OptimizeMeshes(benchmark::State& state) { optimizeAgainstBefore(state, meshCase()); }
BENCHMARK(BM_OptimizeMeshes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

//! The folder of `subjects` small ellipsoid meshes with their parameter file (made once
//! per count).
fs::path subjectsCase(int subjects) {
  const fs::path d = workFolder() / ("subjects" + std::to_string(subjects));
  if (fs::exists(d / "params.xml")) return d;
  fs::create_directories(d);
  std::ostringstream text;
  text << "<domain_type>mesh</domain_type>\n<inputs>\n";
  for (int s = 0; s < subjects; s++) {
    const std::string name = "s" + std::to_string(s) + ".vtk";
    auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
    writer->SetInputData(
        zorvane::test::makeEllipsoidMesh(10.0 + 0.3 * (s % 7), 8.0 + 0.2 * (s % 5), 6.0 + 0.1 * (s % 3), 2));
    writer->SetFileName((d / name).string().c_str());
    writer->Write();
    text << name << "\n";
  }
  text << "</inputs>\n<number_of_particles>16</number_of_particles>\n"
       << "<iterations_per_split>5</iterations_per_split>\n<optimization_iterations>5</optimization_iterations>\n"
       << "<verbosity>0</verbosity>\n<geodesics_enabled>0</geodesics_enabled>\n";
  std::ofstream(d / "params.xml") << text.str();
  return d;
}

void BM_OptimizeSubjects(benchmark::State& state) {
  static double wall400 = 0.0;
  const int subjects = static_cast<int>(state.range(0));
  const double wall = optimizeAgainstBefore(state, subjectsCase(subjects), "5");
  if (subjects == 400) wall400 = wall;
  if (subjects == 1600 && wall400 > 0.0) state.counters["over_400"] = wall / wall400;
}
BENCHMARK(BM_OptimizeSubjects)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
