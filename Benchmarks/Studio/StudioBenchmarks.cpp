// update_particles runs for every particle update of a live optimization: it must cost
// no more than copying the particles (nothing per particle). Baseline: copying the same
// Particles into a vector in the same run; report the ratio of the two.
//
// save_project after an optimization writes every particle file and the project file:
// it must cost little more than writing the particle files alone. Baseline: writing the
// same files with Particles::save_particles_file in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Interface/SoftwareRenderThreads.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Utils/StudioDialogs.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kShapes = 100;
constexpr int kDomains = 2;
constexpr int kParticles = 2048;

std::vector<zorvane::Particles> makeParticles() {
  std::vector<zorvane::Particles> list(kShapes);
  for (int s = 0; s < kShapes; s++) {
    for (int d = 0; d < kDomains; d++) {
      const Eigen::VectorXd values = Eigen::VectorXd::LinSpaced(3 * kParticles, s, s + d + 1);
      list[static_cast<size_t>(s)].set_local_particles(d, values);
      list[static_cast<size_t>(s)].set_world_particles(d, values);
    }
  }
  return list;
}

// Each iteration times one copy of the particles into a vector and one update of the
// session with them; the counter "vs_copy" is the update's time over the copy's.
void BM_UpdateParticles(benchmark::State& state) {
  const auto particles = makeParticles();
  Preferences prefs;
  zorvane::Session session(prefs);
  session.update_particles(particles);  // the shapes exist, as during an optimization
  double copy_seconds = 0.0;
  double update_seconds = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::vector<zorvane::Particles> copy(particles);
    benchmark::DoNotOptimize(copy.data());
    const auto copied = Clock::now();
    session.update_particles(particles);
    benchmark::ClobberMemory();
    const auto updated = Clock::now();
    copy_seconds += std::chrono::duration<double>(copied - start).count();
    update_seconds += std::chrono::duration<double>(updated - copied).count();
  }
  state.counters["vs_copy"] = update_seconds / copy_seconds;
}
BENCHMARK(BM_UpdateParticles)->Unit(benchmark::kMillisecond);

//! Progress dialogs that show nothing: the benchmark runs without a window system.
class QuietDialogs : public zorvane::StudioDialogs {
  class Quiet : public zorvane::ProgressReporter {
    void set_value(int) override {}
    void set_label_text(const QString&) override {}
    bool was_canceled() override { return false; }
    void close() override {}
  };

 public:
  std::unique_ptr<zorvane::ProgressReporter> progress(QWidget*, const QString&, int, int) override {
    return std::make_unique<Quiet>();
  }
  // A benchmark has no one to answer: questions (the data collection consent at the end
  // of a run) are declined, and messages go to the error stream.
  bool question(QWidget*, const QString&, const QString&, bool) override { return false; }
  void critical(const QString& title, const QString& text) override { report(title, text); }
  void warning(const QString& title, const QString& text) override { report(title, text); }
  void information(const QString& title, const QString& text) override { report(title, text); }

 private:
  static void report(const QString& title, const QString& text) {
    std::cerr << title.toStdString() << ": " << text.toStdString() << "\n";
  }
};

constexpr int kSavedSubjects = 200;
constexpr int kSavedParticles = 1024;

// Each iteration gives the session new particles (untimed), times save_project, then
// times writing the same particle files directly; "vs_writes" is the ratio.
void BM_SaveProject(benchmark::State& state) {
  QTemporaryDir folder;
  const std::string root = folder.path().toStdString();
  auto project = std::make_shared<zorvane::Project>();
  project->set_domain_names({"0", "1"});
  std::vector<std::shared_ptr<zorvane::Subject>> subjects;
  std::vector<zorvane::Particles> particles(kSavedSubjects);
  for (int s = 0; s < kSavedSubjects; s++) {
    auto subject = std::make_shared<zorvane::Subject>();
    subject->set_number_of_domains(kDomains);
    std::vector<std::string> groomed, local, world;
    for (int d = 0; d < kDomains; d++) {
      const std::string stem = root + "/s" + std::to_string(s) + "_d" + std::to_string(d);
      const Eigen::VectorXd values = Eigen::VectorXd::LinSpaced(3 * kSavedParticles, s, s + d + 1);
      particles[static_cast<size_t>(s)].set_local_particles(d, values);
      particles[static_cast<size_t>(s)].set_world_particles(d, values);
      zorvane::Particles::save_particles_file(stem + "_local.particles", values);
      zorvane::Particles::save_particles_file(stem + "_world.particles", values);
      // The project file names its domains by the groomed columns; the files are not read.
      groomed.push_back(stem + "_groomed.vtk");
      local.push_back(stem + "_local.particles");
      world.push_back(stem + "_world.particles");
    }
    subject->set_groomed_filenames(groomed);
    subject->set_local_particle_filenames(local);
    subject->set_world_particle_filenames(world);
    subjects.push_back(subject);
  }
  project->set_subjects(subjects);
  const std::string file = root + "/bench.zvproj";
  project->save(file);

  Preferences prefs;
  zorvane::Session session(prefs);
  if (!session.load_project(QString::fromStdString(file)) || session.get_num_shapes() != kSavedSubjects ||
      session.get_domains_per_shape() != kDomains) {
    state.SkipWithError("the project did not load");
    return;
  }
  double save_seconds = 0.0;
  double write_seconds = 0.0;
  for (auto _ : state) {
    session.update_particles(particles);
    const auto start = Clock::now();
    if (!session.save_project(QString::fromStdString(file))) {
      state.SkipWithError("save_project failed");
      return;
    }
    const auto saved = Clock::now();
    for (const auto& shape : session.get_shapes()) {
      const auto subject = shape->get_subject();
      const auto local = subject->get_local_particle_filenames();
      const auto world = subject->get_world_particle_filenames();
      const auto shape_particles = shape->get_particles();
      for (int d = 0; d < kDomains; d++) {
        zorvane::Particles::save_particles_file(local[static_cast<size_t>(d)], shape_particles.get_local_particles(d));
        zorvane::Particles::save_particles_file(world[static_cast<size_t>(d)],
                                                shape_particles.get_raw_world_particles(d));
      }
    }
    const auto written = Clock::now();
    save_seconds += std::chrono::duration<double>(saved - start).count();
    write_seconds += std::chrono::duration<double>(written - saved).count();
  }
  state.counters["vs_writes"] = save_seconds / write_seconds;
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // The session reads its cache settings; keep them away from the user's store.
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  // The analysis panel is a widget: without an X server it draws offscreen.
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // Mesa's software OpenGL gets the program's thread count.
  zorvane::limit_software_render_threads();
  QApplication app(argc, argv);
  zorvane::StudioDialogs::set_instance(std::make_shared<QuietDialogs>());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
