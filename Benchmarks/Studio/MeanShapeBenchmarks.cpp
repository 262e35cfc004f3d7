// The analysis panel's mean shape is rebuilt on every analysis redraw: the mean
// particles, a computed shape and the feature map averaged over the samples.
// Baseline, in the same run: summing the samples' 100 feature vectors plus making one
// computed shape of the same mean particles; "vs_baseline" is the ratio (goal: at most 2).
// 100 shapes of 1,024 particles; the samples' surfaces and features are loaded before
// timing (a warm feature cache), as after the first redraw.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "Analysis/AnalysisTool.h"
#include "Analyze/ShapeModel.h"
#include "Analyze/MeshGenerator.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/MeshManager.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kShapes = 100;
constexpr int kParticles = 1024;
const char* const kFeature = "thickness";

//! kParticles spiral points on a sphere of radius 10, stretched a little per shape.
Eigen::VectorXd sphere_particles(int shape) {
  Eigen::VectorXd values(3 * kParticles);
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  const double stretch = 1.0 + 0.002 * shape;
  for (int i = 0; i < kParticles; i++) {
    const double y = 1.0 - 2.0 * (i + 0.5) / kParticles;
    const double r = std::sqrt(1.0 - y * y);
    values.segment<3>(3 * i) << 10.0 * stretch * r * std::cos(golden * i), 10.0 * y,
        10.0 * r * std::sin(golden * i);
  }
  return values;
}

void BM_MeanShape(benchmark::State& state) {
  Preferences prefs;
  auto session = QSharedPointer<zorvane::Session>::create(prefs);
  session->get_project()->set_domain_names({"d0"});
  session->get_mesh_manager()->get_mesh_generator()->set_reconstruction_method(
      zorvane::MeshGenerator::RECONSTRUCTION_LEGACY_C);
  std::vector<zorvane::Particles> list(kShapes);
  for (int s = 0; s < kShapes; s++) {
    const Eigen::VectorXd values = sphere_particles(s);
    list[static_cast<size_t>(s)].set_local_particles(0, values);
    list[static_cast<size_t>(s)].set_world_particles(0, values);
  }
  session->update_particles(list);
  // Particle files make the project's particles present; they are not read.
  for (const auto& subject : session->get_project()->get_subjects()) {
    subject->set_world_particle_filenames({"d0"});
  }
  session->get_project()->update_subjects();
  zorvane::AnalysisTool tool(prefs);
  tool.set_session(session);
  tool.set_feature_map(kFeature);

  std::vector<Eigen::VectorXf> features;
  for (const auto& shape : session->get_shapes()) {
    shape->get_reconstructed_meshes(true);
    features.push_back(Eigen::VectorXf::LinSpaced(kParticles, 0.0f, static_cast<float>(features.size())));
    shape->set_point_features(kFeature, features.back());
  }
  const zorvane::Particles mean = tool.get_mean_shape_points();
  tool.get_mean_shape()->get_reconstructed_meshes(true);
  if (tool.get_mean_shape()->get_point_features(kFeature).size() != kParticles) {
    state.SkipWithError("no averaged feature");
    return;
  }

  double panel_seconds = 0.0;
  double baseline_seconds = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto shape = tool.get_mean_shape();
    benchmark::DoNotOptimize(shape.get());
    const auto built = Clock::now();
    Eigen::VectorXf sum = Eigen::VectorXf::Zero(kParticles);
    for (const auto& values : features) {
      sum += values;
    }
    benchmark::DoNotOptimize(sum.data());
    const auto computed = session->get_shape_model().create_shape_from_points(mean);
    benchmark::DoNotOptimize(computed.get());
    const auto done = Clock::now();
    panel_seconds += std::chrono::duration<double>(built - start).count();
    baseline_seconds += std::chrono::duration<double>(done - built).count();
  }
  state.counters["vs_baseline"] = panel_seconds / baseline_seconds;
}
BENCHMARK(BM_MeanShape)->Unit(benchmark::kMicrosecond);

}  // namespace
