// Setting up a run from a project.
//
// GeodesicsToLandmarks/<landmarks>: OptimizeParameters::set_up_optimize on a project of
// three mesh subjects (10,242-vertex spheres) with geodesics to landmarks on and 1 or 3
// landmarks. "over_one_landmark" is the median, over five set-ups, of its time over
// the same set-up with one landmark run right after it (goal: at most 1.5 for three).

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Mesh/Mesh.h"
#include "Optimize/Optimize.h"
#include "Optimize/OptimizeParameters.h"
#include "Particles/ParticleFile.h"
#include "Project/Project.h"
#include "Support/ShapeMakers.h"

namespace {

namespace fs = boost::filesystem;
using namespace zorvane;
using Clock = std::chrono::steady_clock;

//! A project of three sphere meshes in a fresh temporary folder, with `landmarks`
//! definitions and a landmark file of that many points per subject.
struct Study {
  explicit Study(int landmarks) {
    folder = fs::temp_directory_path() / fs::unique_path("zorvane-setup-bench-%%%%-%%%%");
    fs::create_directories(folder);
    project = std::make_shared<Project>();
    project->set_filename((folder / "study.zvproj").string());
    project->set_domain_names({"sphere"});
    project->set_groomed_domain_types({DomainType::Mesh});
    project->set_landmark_definitions({std::vector<LandmarkDefinition>(landmarks)});
    const std::vector<std::array<double, 3>> corners = {{10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
    for (int s = 0; s < 3; s++) {
      const std::string mesh = (folder / ("s" + std::to_string(s) + ".vtk")).string();
      Mesh(test::makeIcosphere(10.0 + s, 5)).write(mesh);
      std::vector<itk::Point<double, 3>> points;
      for (int i = 0; i < landmarks; i++) {
        itk::Point<double, 3> p;
        for (int k = 0; k < 3; k++) p[k] = corners[i][k] * (10.0 + s) / 10.0;
        points.push_back(p);
      }
      const std::string file = (folder / ("s" + std::to_string(s) + ".particles")).string();
      particles::write_particles_from_vector(file, points);
      auto subject = std::make_shared<Subject>();
      subject->set_display_name("s" + std::to_string(s));
      subject->set_number_of_domains(1);
      subject->set_groomed_filenames({mesh});
      subject->set_landmarks_filenames({file});
      project->get_subjects().push_back(subject);
    }
    OptimizeParameters params(project);
    params.set_use_geodesics_to_landmarks(true);
    params.save_to_project();
  }
  ~Study() {
    boost::system::error_code error;
    fs::remove_all(folder, error);
  }

  double setUpSeconds() const {
    const auto start = Clock::now();
    Optimize run;
    OptimizeParameters(project).set_up_optimize(&run);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  fs::path folder;
  std::shared_ptr<Project> project;
};

void BM_GeodesicsToLandmarks(benchmark::State& state) {
  Study study(static_cast<int>(state.range(0)));
  Study baseline(1);
  // The baseline runs right after each measured set-up, so both see the same machine
  // load; the median of the ratios is reported.
  std::vector<double> ratios;
  for (auto _ : state) {
    const double elapsed = study.setUpSeconds();
    state.SetIterationTime(elapsed);
    ratios.push_back(elapsed / baseline.setUpSeconds());
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["over_one_landmark"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_GeodesicsToLandmarks)
    ->Arg(1)
    ->Arg(3)
    ->ArgNames({"landmarks"})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
