// The session's shape model: compute_stats gathers every shape's particles and runs the
// statistics; gathering must cost little beside the statistics themselves. Baseline:
// the same statistics calls on the same, already gathered particles, in the same run;
// "vs_stats" is the ratio (goal: at most 1.2).
//
// A principal-mode shape is asked for on every slider move: the mean moved along the
// mode must cost little more than the bare mean + e * s. Baseline: that Eigen
// expression; "vs_eigen" is the ratio for the shared mode shape (goal: at most 2), and
// "model_vs_eigen" the model's whole answer (split into domains, with its read-outs).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "Analysis/AnalysisTool.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/ShapeModel.h"
#include "Analyze/StatisticsShapes.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Project/Project.h"
#include "Project/Subject.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kShapes = 200;
constexpr int kParticles = 2048;

//! A session of kShapes shapes of kParticles particles over `domains` domains.
QSharedPointer<zorvane::Session> makeSession(Preferences& prefs, int domains) {
  auto session = QSharedPointer<zorvane::Session>::create(prefs);
  std::vector<std::string> names;
  for (int d = 0; d < domains; d++) {
    names.push_back("d" + std::to_string(d));
  }
  session->get_project()->set_domain_names(names);
  std::vector<zorvane::Particles> list(kShapes);
  const int per_domain = kParticles / domains;
  for (int s = 0; s < kShapes; s++) {
    for (int d = 0; d < domains; d++) {
      Eigen::VectorXd values = Eigen::VectorXd::LinSpaced(3 * per_domain, d * 10.0, d * 10.0 + 1.0);
      for (Eigen::Index i = 0; i < values.size(); i++) {
        values[i] += 0.01 * std::sin(0.37 * s * (i % 7 + 1) + d);
      }
      list[static_cast<size_t>(s)].set_local_particles(d, values);
      list[static_cast<size_t>(s)].set_world_particles(d, values);
    }
  }
  session->update_particles(list);
  for (const auto& subject : session->get_project()->get_subjects()) {
    subject->set_world_particle_filenames(names);
  }
  session->get_project()->update_subjects();
  return session;
}

void BM_ComputeStats(benchmark::State& state) {
  const int domains = static_cast<int>(state.range(0));
  Preferences prefs;
  auto session = makeSession(prefs, domains);
  zorvane::AnalysisTool tool(prefs);
  tool.set_session(session);

  std::vector<Eigen::VectorXd> points;
  for (const auto& shape : session->get_shapes()) {
    points.push_back(shape->get_global_correspondence_points());
  }
  const std::vector<int> ids(kShapes, 1);
  const std::vector<int> counts(static_cast<size_t>(domains), kParticles / domains);

  double panel_seconds = 0.0;
  double stats_seconds = 0.0;
  for (auto _ : state) {
    tool.reset_stats();
    const auto start = Clock::now();
    if (session->get_shape_model().compute_stats() != zorvane::ShapeModel::Result::Ready) {
      state.SkipWithError("compute_stats failed");
      return;
    }
    const auto computed = Clock::now();
    zorvane::ParticleShapeStatistics stats;
    stats.ImportPoints(points, ids);
    stats.SetNumberOfParticlesArray(counts);
    if (domains >= 2) {
      stats.ComputeMultiLevelAnalysisStatistics(points, static_cast<unsigned>(domains));
    }
    stats.ComputeModes();
    if (domains >= 2) {
      stats.ComputeRelPoseModesForMca();
      stats.ComputeShapeDevModesForMca();
    }
    benchmark::DoNotOptimize(stats.Eigenvalues().data());
    const auto done = Clock::now();
    panel_seconds += std::chrono::duration<double>(computed - start).count();
    stats_seconds += std::chrono::duration<double>(done - computed).count();
  }
  state.counters["vs_stats"] = panel_seconds / stats_seconds;
}
BENCHMARK(BM_ComputeStats)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ShapePoints(benchmark::State& state) {
  Preferences prefs;
  auto session = makeSession(prefs, 2);
  zorvane::AnalysisTool tool(prefs);
  tool.set_session(session);
  zorvane::ShapeModel& model = session->get_shape_model();
  if (model.compute_stats() != zorvane::ShapeModel::Result::Ready) {
    state.SkipWithError("compute_stats failed");
    return;
  }
  const zorvane::ParticleShapeStatistics& stats = model.get_stats();
  const Eigen::VectorXd& mean = stats.Mean();
  const Eigen::MatrixXd& vectors = stats.Eigenvectors();
  const Eigen::Index column = vectors.cols() - 1;
  const double scale = std::sqrt(stats.Eigenvalues().back()) * 1.5;

  Eigen::VectorXd bare;
  Eigen::VectorXd shared;
  zorvane::ModeReadout readout;
  double bare_seconds = 0.0;
  double shared_seconds = 0.0;
  double panel_seconds = 0.0;
  constexpr int kRepeats = 200;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int r = 0; r < kRepeats; r++) {
      bare.noalias() = mean + vectors.col(column) * scale;
      benchmark::DoNotOptimize(bare.data());
    }
    const auto bare_done = Clock::now();
    for (int r = 0; r < kRepeats; r++) {
      zorvane::shape_along_mode(mean, vectors, stats.Eigenvalues(), 0, 1.5, shared, readout);
      benchmark::DoNotOptimize(shared.data());
    }
    const auto shared_done = Clock::now();
    for (int r = 0; r < kRepeats; r++) {
      const zorvane::Particles particles = model.get_shape_points(0, 1.5, &readout);
      benchmark::DoNotOptimize(&particles);
    }
    const auto panel_done = Clock::now();
    bare_seconds += std::chrono::duration<double>(bare_done - start).count();
    shared_seconds += std::chrono::duration<double>(shared_done - bare_done).count();
    panel_seconds += std::chrono::duration<double>(panel_done - shared_done).count();
  }
  state.counters["vs_eigen"] = shared_seconds / bare_seconds;
  state.counters["model_vs_eigen"] = panel_seconds / bare_seconds;
}
BENCHMARK(BM_ShapePoints)->Unit(benchmark::kMillisecond);

}  // namespace
