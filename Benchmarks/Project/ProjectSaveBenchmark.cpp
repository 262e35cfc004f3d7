// Saving a 500-subject project: every save runs update_subjects, which reads the first
// subject's meshes for their point-field names and rebuilds every subject's row. The
// baseline is the bare JSON serialisation of the same rows, measured in the same run.

#include "Mesh/Mesh.h"
#include <benchmark/benchmark.h>
#include <vtkPolyData.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Project/Project.h"
#include "Project/ProjectUtils.h"
#include "Support/ShapeMakers.h"

namespace {

using namespace zorvane;

constexpr int subject_count = 500;

// Owns the scratch folder and the project whose subjects name files in it; the folder goes when
// the fixture is destroyed, so it must outlive every save.
struct Fixture {
  boost::filesystem::path folder;
  Project project;

  Fixture() {
    folder = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("zv-bench-%%%%-%%%%");
    boost::filesystem::create_directories(folder);
    // The one mesh file written here serves both domains of all subjects; the groomed and particle
    // names set below get no file from this fixture.
    Mesh(test::makeUVSphere(0.5, 32)).write((folder / "mesh.vtk").string());

    project.set_domain_names({"femur", "pelvis"});
    std::vector<std::shared_ptr<Subject>> subjects;
    for (int i = 0; i < subject_count; i++) {
      auto subject = std::make_shared<Subject>();
      const std::string n = std::to_string(i);
      subject->set_display_name("subject" + n);
      subject->set_original_filenames({(folder / "mesh.vtk").string(), (folder / "mesh.vtk").string()});
      subject->set_groomed_filenames({"g" + n + "_femur.vtk", "g" + n + "_pelvis.vtk"});
      subject->set_world_particle_filenames({"w" + n + "_femur.particles", "w" + n + "_pelvis.particles"});
      subject->set_groomed_transforms({std::vector<double>(16, 0.25), std::vector<double>(16, 0.5)});
      // Even i gives "right" and odd i "left", so subject0 is right, subject1 left, and each side
      // gets 250 subjects.
      subject->set_group_values(StringMap{{"side", i % 2 ? "left" : "right"}});
      subjects.push_back(subject);
    }
    project.set_subjects(subjects);
  }
  ~Fixture() { boost::filesystem::remove_all(folder); }
};

// Built on the first call and shared by the benchmarks, which call it ahead of their loops so that
// set-up is not timed; destroyed at normal program exit.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_SaveProject(benchmark::State& state) {
  auto& f = fixture();
  const std::string path = (f.folder / "p.zvproj").string();
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.project.save(path));
  }
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond);

void BM_BaselineJsonDump(benchmark::State& state) {
  auto& f = fixture();
  const std::string path = (f.folder / "baseline.json").string();
  std::vector<StringMap> rows;
  // Rows are collected before the loop, so the baseline leaves out the cost of building them.
  for (const auto& subject : f.project.get_subjects()) rows.push_back(subject->get_table_values());
  for (auto _ : state) {
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    nlohmann::ordered_json data = nlohmann::ordered_json::array();
    for (const auto& row : rows) {
      // ordered_json keeps insertion order, so keys are written in the order the row yields them.
      nlohmann::ordered_json object = nlohmann::ordered_json::object();
      for (const auto& [key, value] : row) object[key] = value;
      data.push_back(object);
    }
    document["data"] = data;
    // The temporary stream is flushed and closed at the end of this statement, so each iteration's
    // time includes the file output.
    std::ofstream(path) << document.dump(4);
  }
}
BENCHMARK(BM_BaselineJsonDump)->Unit(benchmark::kMillisecond);

}  // namespace
