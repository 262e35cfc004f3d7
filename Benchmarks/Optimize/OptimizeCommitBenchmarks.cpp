// The optimize commit: the result that `zorvane optimize` of a project writes as one set
// (StagedFiles), two particle files per subject in the particle folder and the project
// file beside it, staged and written by the optimizer's own writer (WritePointFilesTo,
// in parallel), then committed with the project file (Project::save_staged), as the
// command line does at the end of a run. Each commit replaces the files of the one
// before, as a second run does.
//
// OptimizeCommit/<subjects>: 100, 400 and 1,600 subjects of 16 particles (fixed domains:
// the writers' cost alone, without surfaces to set up). "us_per_subject" is the commit's
// time per subject; "per_subject_over_100" that time over the time per subject of the
// same commit of 100 subjects, measured in the same run, alternating with it (goal:
// within 1.5 up to 1,600 subjects); "over_plain_writes" the commit's time over writing
// the same files' bytes with a plain stream (no staging, no flush to disk);
// "over_first_write" its time over that of the same commit into an empty particle
// folder (a first run's, which replaces no particle file), measured in the same run.
//
// OptimizeRunShare/1600: a whole run as `zorvane optimize` runs it, in this process: load
// the project of 1,600 ellipsoid meshes, optimize them to 16 particles (5 iterations per
// split, 5 optimization iterations), save the project with the particle files as one
// set and commit it. "run_s" is the whole run's time; "commit_share" the time of one
// output set (the particle files written once more under their hidden names, as the
// run's last split writes them, then the project file and the commit) over the whole
// run (goal: under 0.05); "final_commit_share" the run's own project save and commit
// over the whole run. One iteration: it takes about a minute.

#include <benchmark/benchmark.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Durable/StagedFiles.h"
#include "Optimize/OptimizeParameters.h"
#include "Project/Project.h"
#include "Support/OptimizeRuns.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

//! A temporary folder removed with its content.
struct ScratchFolder {
  ScratchFolder() {
    char name[] = "/tmp/zorvane-bench-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~ScratchFolder() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeMesh(vtkPolyData* mesh, const std::string& path) {
  auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
  writer->SetInputData(mesh);
  writer->SetFileName(path.c_str());
  if (!writer->Write()) throw std::runtime_error("cannot write " + path);
}

//! "study.zvproj" in `folder`: `subjects` subjects whose one domain "k" is the groomed
//! mesh `mesh(s)`, with their particle files in "study_particles", and `optimize` as its
//! optimize settings.
std::string writeStudy(const std::string& folder, int subjects, const std::function<std::string(int)>& mesh,
                       const std::string& optimize) {
  const std::string name = folder + "/study.zvproj";
  std::ofstream out(name);
  out << R"({"data": [)";
  for (int s = 0; s < subjects; s++) {
    const std::string subject = "s" + std::to_string(s);
    out << (s > 0 ? ",\n" : "") << R"({"name": ")" << subject << R"(", "groomed_k": ")" << mesh(s)
        << R"(", "local_particles_k": "study_particles/)" << subject << R"(_local.particles", "world_particles_k": )"
        << R"("study_particles/)" << subject << R"(_world.particles"})";
  }
  out << R"(], "optimize": {)" << optimize << R"(}, "project": {"version": "2"}})" << "\n";
  out.close();
  if (!out) throw std::runtime_error("cannot write " + name);
  return name;
}

//! One output set of `project` from `optimize`, committed: its particle files staged
//! and written into its output folder, then the project file.
void commitOutput(test::OptimizeProbe& optimize, Project& project, const std::string& project_file) {
  StagedFiles files(fs::absolute(project_file).string());
  optimize.SetOutputCommit(&files);
  optimize.WritePointFilesTo(optimize.m_output_dir, true, false);
  optimize.SetOutputCommit(nullptr);
  if (!project.save_staged(project_file, files)) throw std::runtime_error("cannot save " + project_file);
  files.commit();
}

//! The project and the optimizer of an optimize commit of `subjects` subjects.
class CommitCase {
 public:
  explicit CommitCase(int subjects) : subjects_(subjects) {
    auto mesh = test::makeEllipsoidMesh(10.0, 8.0, 6.0, 2);
    writeMesh(mesh, dir_.file("shape.vtk"));
    project_file_ = writeStudy(
        dir_.path(), subjects, [](int) { return std::string("shape.vtk"); }, R"("number_of_particles": "16")");
    if (!project_.load(project_file_)) throw std::runtime_error("cannot load " + project_file_);
    // Fixed domains without surfaces keep their particles as given.
    std::vector<std::string> names;
    std::vector<std::vector<itk::Point<double, 3>>> points;
    std::vector<int> fixed;
    for (int s = 0; s < subjects; s++) {
      optimize_.AddMesh(nullptr);
      names.push_back("s" + std::to_string(s));
      points.push_back(test::meshVertices(mesh, 16));
      fixed.push_back(s);
    }
    optimize_.SetFilenames(names);
    optimize_.SetInitialPoints(points);
    optimize_.SetFixedDomains(fixed);
    test::setQuickRun(optimize_, 16, dir_.file("study_particles"));
    if (!optimize_.SetParameters()) throw std::runtime_error("set-up failed");
    // The measured commits and plain writes replace files, as a second run does.
    commit();
    plainWrites();
  }

  int subjects() const { return subjects_; }

  //! One commit; its time in seconds.
  double commit() {
    const auto start = Clock::now();
    commitOutput(optimize_, project_, project_file_);
    return secondsSince(start);
  }

  //! One commit whose particle files replace none (the particle folder moved aside
  //! first, removed after); its time in seconds.
  double firstCommit() {
    const std::string folder = dir_.file("study_particles");
    fs::rename(folder, folder + ".earlier");
    const double seconds = commit();
    fs::remove_all(folder + ".earlier");
    return seconds;
  }

  //! Writes the bytes of every file of the last commit with a plain stream into another
  //! folder; its time in seconds.
  double plainWrites() {
    if (plain_.empty()) {
      for (const auto& entry : fs::directory_iterator(dir_.file("study_particles"))) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        plain_.emplace_back(entry.path().filename().string(), bytes.str());
      }
      std::ifstream in(project_file_, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      plain_.emplace_back("study.zvproj", bytes.str());
      fs::create_directories(dir_.file("plain"));
    }
    const auto start = Clock::now();
    for (const auto& [name, bytes] : plain_) {
      std::ofstream out(dir_.file("plain/" + name), std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return secondsSince(start);
  }

 private:
  int subjects_;
  ScratchFolder dir_;
  std::string project_file_;
  Project project_;
  test::OptimizeProbe optimize_;
  std::vector<std::pair<std::string, std::string>> plain_;
};

//! The cases, made once each (the benchmark function may run more than once).
CommitCase& commitCase(int subjects) {
  static std::vector<std::unique_ptr<CommitCase>> cases;
  for (const auto& known : cases) {
    if (known->subjects() == subjects) return *known;
  }
  cases.push_back(std::make_unique<CommitCase>(subjects));
  return *cases.back();
}

void BM_OptimizeCommit(benchmark::State& state) {
  const int subjects = static_cast<int>(state.range(0));
  CommitCase& reference = commitCase(100);
  CommitCase& measured = commitCase(subjects);
  double ours = 0.0;
  double baseline = 0.0;
  double plain = 0.0;
  double first = 0.0;
  for (auto _ : state) {
    const double seconds = measured.commit();
    state.SetIterationTime(seconds);
    ours += seconds;
    baseline += reference.commit();
    plain += measured.plainWrites();
    first += measured.firstCommit();
    // The next measured commit replaces files again.
    measured.commit();
  }
  const double per_subject = ours / (static_cast<double>(state.iterations()) * subjects);
  state.counters["us_per_subject"] = per_subject * 1e6;
  state.counters["per_subject_over_100"] = per_subject / (baseline / (static_cast<double>(state.iterations()) * 100));
  state.counters["over_plain_writes"] = ours / plain;
  state.counters["over_first_write"] = ours / first;
}
BENCHMARK(BM_OptimizeCommit)->Arg(100)->Arg(400)->Arg(1600)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OptimizeRunShare(benchmark::State& state) {
  const int subjects = static_cast<int>(state.range(0));
  ScratchFolder dir;
  fs::create_directories(dir.file("meshes"));
  for (int s = 0; s < subjects; s++) {
    writeMesh(test::makeEllipsoidMesh(10.0 + 0.3 * (s % 7), 8.0 + 0.2 * (s % 5), 6.0 + 0.1 * (s % 3), 2),
              dir.file("meshes/s" + std::to_string(s) + ".vtk"));
  }
  const std::string study = writeStudy(
      dir.path(), subjects, [](int s) { return "meshes/s" + std::to_string(s) + ".vtk"; },
      R"("number_of_particles": "16", "iterations_per_split": "5", "optimization_iterations": "5")");
  // Names resolve from the project's folder, as the command line runs a project.
  struct InFolder {
    fs::path saved = fs::current_path();
    explicit InFolder(const std::string& folder) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(saved); }
  } in_folder(dir.path());
  const std::string name = fs::path(study).filename().string();
  for (auto _ : state) {
    const auto start = Clock::now();
    auto project = std::make_shared<Project>();
    if (!project->load(name)) throw std::runtime_error("cannot load " + study);
    test::OptimizeProbe optimize;
    OptimizeParameters params(project);
    params.set_up_optimize(&optimize);
    optimize.SetProject(project);
    StagedFiles result(fs::absolute(name).string());
    optimize.SetOutputCommit(&result);
    if (!optimize.Run()) {
      state.SkipWithError("the run failed");
      break;
    }
    optimize.SetOutputCommit(nullptr);
    const auto ran = Clock::now();
    if (!project->save_staged(name, result)) throw std::runtime_error("cannot save " + study);
    result.commit();
    const double run = secondsSince(start);
    const double final_commit = secondsSince(ran);
    state.SetIterationTime(run);

    const auto output = Clock::now();
    commitOutput(optimize, *project, name);
    const double commit = secondsSince(output);
    state.counters["run_s"] = run;
    state.counters["commit_share"] = commit / run;
    state.counters["final_commit_share"] = final_commit / run;
  }
}
BENCHMARK(BM_OptimizeRunShare)->Arg(1600)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace zorvane

BENCHMARK_MAIN();
