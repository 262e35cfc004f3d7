// The network panel refreshes its views on every progress report of a running step and
// its testing table on every completed mesh.
// - BM_QuillnetProgress: one progress report on the Augmentation tab over a data file of
//   1,000 samples, their surfaces already built (a warm mesh cache). Baseline, in the same
//   run: reading that file and the particle files it names; "vs_baseline" is the ratio
//   (goal: at most 2).
// - BM_QuillnetTestingTable: the testing table of 20 test subjects whose distances are
//   all known but one. Baseline: one `Mesh::distance` between a prediction and its
//   groomed surface; "vs_distance" is the ratio (goal: at most 2).
#include <benchmark/benchmark.h>

#include <vtkPolyDataWriter.h>

#include <QCoreApplication>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Analyze/MeshGenerator.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/MeshManager.h"
#include "Analyze/Shape.h"
#include "Mesh/Mesh.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Quillnet/QuillnetCsv.h"
#include "Quillnet/QuillnetJob.h"
#include "Quillnet/QuillnetParameters.h"
#include "Quillnet/QuillnetTool.h"
#include "Support/ShapeMakers.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

//! Works in a fresh temporary folder and restores the current folder afterwards.
class TemporaryWorkingFolder {
 public:
  TemporaryWorkingFolder() : saved_(fs::current_path()) { fs::current_path(dir_.path().toStdString()); }
  ~TemporaryWorkingFolder() { fs::current_path(saved_); }

 private:
  QTemporaryDir dir_;
  fs::path saved_;
};

constexpr int kSamples = 1000;
constexpr int kParticles = 64;

//! kParticles spiral points on a sphere of radius 10, stretched by the sample number.
void write_particles(const std::string& path, int sample) {
  std::ofstream out(path);
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  const double stretch = 1.0 + 0.0005 * sample;
  for (int i = 0; i < kParticles; i++) {
    const double y = 1.0 - 2.0 * (i + 0.5) / kParticles;
    const double r = std::sqrt(1.0 - y * y);
    out << 10.0 * stretch * r * std::cos(golden * i) << " " << 10.0 * y << " " << 10.0 * r * std::sin(golden * i)
        << "\n";
  }
}

QSharedPointer<zorvane::Session> network_session(Preferences& prefs) {
  auto session = QSharedPointer<zorvane::Session>::create(prefs);
  session->get_mesh_manager()->get_mesh_generator()->set_reconstruction_method(
      zorvane::MeshGenerator::RECONSTRUCTION_LEGACY_C);
  session->set_tool_state(zorvane::Session::QUILLNET_C);
  return session;
}

void BM_QuillnetProgress(benchmark::State& state) {
  TemporaryWorkingFolder folder_guard;
  fs::create_directories("quillnet/Augmentation/Generated-Particles");
  std::string data;
  std::vector<std::string> files;
  for (int s = 0; s < kSamples; s++) {
    const bool generated = s % 2 == 1;
    const std::string file = generated ? "quillnet/Augmentation/Generated-Particles/Generated_sample_" +
                                             std::to_string(s) + ".particles"
                                       : "sample_" + std::to_string(s) + ".particles";
    write_particles(file, s);
    files.push_back(file);
    data += "image_" + std::to_string(s) + ".nrrd," + file + ",0.25,-1.5,3\n";
  }
  std::ofstream("quillnet/Augmentation/TotalData.csv") << data;

  Preferences prefs;
  auto session = network_session(prefs);
  zorvane::QuillnetTool tool(prefs);
  tool.set_session(session);
  tool.findChild<QTabWidget*>("tab_widget")->setCurrentIndex(zorvane::QuillnetTool::Augmentation);
  for (const auto& shape : tool.get_shapes()) {
    shape->get_reconstructed_meshes(true);
  }
  QCoreApplication::processEvents();
  if (tool.get_shapes().size() != kSamples) {
    state.SkipWithError("the samples were not shown");
    return;
  }

  double panel_seconds = 0.0;
  double baseline_seconds = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    tool.handle_progress(50);
    const auto refreshed = Clock::now();
    QFile file("quillnet/Augmentation/TotalData.csv");
    file.open(QIODevice::ReadOnly);
    const auto samples = zorvane::split_quillnet_samples(file.readAll().toStdString());
    benchmark::DoNotOptimize(samples.data());
    for (const auto& sample : samples) {
      Eigen::VectorXd points;
      zorvane::Shape::import_point_file(sample.particle_file, points);
      benchmark::DoNotOptimize(points.data());
    }
    const auto done = Clock::now();
    panel_seconds += std::chrono::duration<double>(refreshed - start).count();
    baseline_seconds += std::chrono::duration<double>(done - refreshed).count();
  }
  state.counters["vs_baseline"] = panel_seconds / baseline_seconds;
}
BENCHMARK(BM_QuillnetProgress)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_QuillnetTestingTable(benchmark::State& state) {
  constexpr int kSubjects = 100;
  TemporaryWorkingFolder folder_guard;
  std::vector<std::shared_ptr<zorvane::Subject>> subjects;
  auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
  for (int s = 0; s < kSubjects; s++) {
    auto subject = std::make_shared<zorvane::Subject>();
    subject->set_display_name("s" + std::to_string(s));
    subject->set_number_of_domains(1);
    const std::string groomed = "s" + std::to_string(s) + "_groomed.vtk";
    writer->SetInputData(zorvane::test::makeUVSphere(10.0 + 0.01 * s, 48));
    writer->SetFileName(groomed.c_str());
    writer->Write();
    subject->set_groomed_filenames({groomed});
    const std::string particles = "s" + std::to_string(s) + ".particles";
    write_particles(particles, s);
    subject->set_local_particle_filenames({particles});
    subject->set_world_particle_filenames({particles});
    subjects.push_back(subject);
  }
  {
    zorvane::Project project;
    project.set_domain_names({"d0"});
    project.set_subjects(subjects);
    project.save("bench.zvproj");
  }
  Preferences prefs;
  auto session = network_session(prefs);
  if (!session->load_project("bench.zvproj")) {
    state.SkipWithError("the project did not load");
    return;
  }
  // The project's own settings came with it: back to the network tool mode.
  session->set_tool_state(zorvane::Session::QUILLNET_C);
  const zorvane::QuillnetJob job(session->get_project(), zorvane::QuillnetTool::Testing);
  const std::string folder = "quillnet/model/test_predictions/FT_Predictions/";
  fs::create_directories(folder);
  const auto tests = job.get_list(zorvane::QuillnetJob::IdType, zorvane::QuillnetJob::TestingSplit);
  for (const auto& index : tests) {
    write_particles(folder + "predicted_ft_" + index + ".particles", 2 * std::stoi(index));
  }

  zorvane::QuillnetTool tool(prefs);
  tool.set_session(session);
  tool.findChild<QTabWidget*>("tab_widget")->setCurrentIndex(zorvane::QuillnetTool::Testing);
  for (const auto& shape : tool.get_shapes()) {
    shape->get_reconstructed_meshes(true);
  }
  QCoreApplication::processEvents();
  tool.update_testing_meshes();
  if (tool.get_shapes().size() != tests.size() || tests.size() != 20) {
    state.SkipWithError("the predictions were not shown");
    return;
  }
  const zorvane::Mesh prediction(tool.get_shapes()[0]->get_reconstructed_meshes(false).meshes()[0]->get_poly_data());
  const zorvane::Mesh groomed(
      session->get_shapes()[std::stoi(tests[0])]->get_groomed_meshes(true).meshes()[0]->get_poly_data());

  // Nineteen known distances and one new: a refresh with all twenty known plus the one
  // distance the new prediction costs.
  double table_seconds = 0.0;
  double distance_seconds = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    tool.update_testing_meshes();
    const auto refreshed = Clock::now();
    const auto distance = prediction.distance(groomed, zorvane::Mesh::PointToCell);
    benchmark::DoNotOptimize(distance.data());
    const auto done = Clock::now();
    table_seconds += std::chrono::duration<double>(refreshed - start).count();
    distance_seconds += std::chrono::duration<double>(done - refreshed).count();
  }
  state.counters["vs_distance"] = (table_seconds + distance_seconds) / distance_seconds;
}
BENCHMARK(BM_QuillnetTestingTable)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
