// The per-iteration callback: checkpoints and their folder names, Procrustes only while
// optimizing, bad-particle traces, the throttled progress report on a fake clock,
// exported points and transforms, and stopping a run from outside.

#include <gtest/gtest.h>

#include <algorithm>
#include <Eigen/Core>
#include <itkEventObject.h>
#include <itkPoint.h>
#include <vnl/vnl_matrix_fixed.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "Common/Logging.h"
#include "Optimize/GradientDescentOptimizer.h"
#include "Optimize/Optimize.h"
#include "Optimize/ParticleSystem.h"
#include "Optimize/Sampler.h"
#include "Support/LogCapture.h"
#include "Support/OptimizeRuns.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;
using test::OptimizeProbe;
using test::TempDir;
using Matrix = ParticleSystem::TransformType;

const itk::EventObject& anyEvent() {
  static const itk::IterationEvent event;
  return event;
}

class OptimizeCallback : public ::testing::Test {
 protected:
  //! shapes x dps ellipsoid domains with `points` particles each, set up, file output
  //! into out (created).
  void setUpRun(int shapes, int dps, int points, int level = 2) {
    out = dir.file("out");
    names = test::addEllipsoidShapes(optimize, {shapes, dps, points, level});
    test::setQuickRun(optimize, points, out);
    ASSERT_TRUE(optimize.SetParameters());
    system = optimize.GetSampler()->GetParticleSystem();
    fs::create_directory(out);
  }
  void callback() { optimize.IterateCallback(nullptr, anyEvent()); }

  bool transformsAreIdentity() const {
    Matrix identity;
    identity.set_identity();
    for (unsigned int d = 0; d < system->GetNumberOfDomains(); d++) {
      if ((system->GetTransform(d) - identity).absolute_value_max() > 1e-9) return false;
    }
    return true;
  }
  void resetTransforms() {
    Matrix identity;
    identity.set_identity();
    for (unsigned int d = 0; d < system->GetNumberOfDomains(); d++) system->SetTransform(d, identity);
  }

  TempDir dir;
  OptimizeProbe optimize;
  std::string out;
  std::vector<std::string> names;
  ParticleSystem* system = nullptr;
};

TEST_F(OptimizeCallback, CheckpointsFallOnMultiplesOfTheInterval) {
  setUpRun(3, 2, 16);
  const std::string marker = out + "/" + names[0] + "_local.particles";
  struct Case {
    int interval;
    std::set<int> firing;
  };
  for (const Case& c : std::vector<Case>{{0, {}}, {-1, {}}, {1, {1, 2, 3, 4, 5, 6, 7}}, {3, {3, 6}}}) {
    optimize.SetCheckpointingInterval(c.interval);
    optimize.m_checkpoint_counter = 0;
    std::set<int> fired;
    for (int i = 1; i <= 7; i++) {
      callback();
      if (fs::remove(marker)) fired.insert(i);
    }
    EXPECT_EQ(fired, c.firing) << "interval " << c.interval;
  }
}

TEST_F(OptimizeCallback, CheckpointFolderTakesItsWidthsFromTheTotals) {
  setUpRun(1, 1, 64);
  optimize.SetNumberOfParticles({128});
  optimize.m_iteration_count = 350;
  const std::string base = out + "/checkpoints/p064";
  for (const auto& [total, name] : std::vector<std::pair<int, std::string>>{
           {5000, "_init_iter0350"}, {9999, "_init_iter0350"}, {10000, "_init_iter00350"}}) {
    optimize.m_total_iterations = total;
    EXPECT_EQ(optimize.GetCheckpointDir(), base + name);
  }
  EXPECT_TRUE(fs::is_directory(out + "/checkpoints"));
  optimize.m_optimizing = true;
  optimize.SetOptimizationIterationsCompleted(100);
  optimize.m_total_iterations = 5000;
  EXPECT_EQ(optimize.GetCheckpointDir(), base + "_opt_iter0450");

  // Kept checkpoints go into such a folder.
  optimize.SetCheckpointingInterval(1);
  optimize.SetKeepCheckpoints(1);
  optimize.m_iteration_count = 0;
  optimize.m_optimizing = false;
  optimize.SetProcrustesInterval(0);
  callback();
  EXPECT_TRUE(fs::exists(base + "_init_iter0101/" + names[0] + "_world.particles"));
  EXPECT_TRUE(fs::exists(base + "_init_iter0101/transform"));
}

TEST_F(OptimizeCallback, ProcrustesOnlyWhileOptimizing) {
  setUpRun(3, 2, 16);
  optimize.SetCheckpointingInterval(0);
  struct Case {
    bool optimizing;
    int interval;
    int callbacksBeforeAlignment;  // -1: never within 4 callbacks
  };
  for (const Case& c : std::vector<Case>{{false, 1, -1}, {true, 0, -1}, {true, 3, 2}, {true, -1, 0}}) {
    resetTransforms();
    optimize.m_optimizing = c.optimizing;
    optimize.m_procrustes_counter = 0;
    optimize.SetProcrustesInterval(c.interval);
    int aligned = -1;
    for (int i = 0; i < 4 && aligned < 0; i++) {
      callback();
      if (!transformsAreIdentity()) aligned = i;
    }
    EXPECT_EQ(aligned, c.callbacksBeforeAlignment) << c.optimizing << " " << c.interval;
  }
}

TEST_F(OptimizeCallback, BadParticlesGetOneTraceLinePerCallback) {
  setUpRun(3, 1, 16);
  optimize.SetCheckpointingInterval(0);
  optimize.SetPerformGoodBad(true);
  // With a criterion angle of 0 every particle whose normals differ at all is bad.
  optimize.SetNormalAngle(0.0);
  ASSERT_TRUE(optimize.SetParameters());
  optimize.m_str_energy = "opt";
  callback();
  ASSERT_EQ(optimize.m_bad_ids.size(), 1u);
  const auto bad = optimize.m_bad_ids[0];
  ASSERT_FALSE(bad.empty());
  callback();
  EXPECT_EQ(optimize.m_bad_ids[0], bad);  // never listed twice
  EXPECT_EQ(std::set<int>(bad.begin(), bad.end()).size(), bad.size());
  for (int p : bad) {
    for (unsigned int s = 0; s < 3; s++) {
      const std::string trace =
          out + "/opt_BadParticles_domain0/particle" + std::to_string(p) + "/" + names[s] + ".particles";
      std::ostringstream expected;
      const auto& position = system->GetPosition(static_cast<uint64_t>(p), s);
      expected << position[0] << " " << position[1] << " " << position[2] << " \n";
      EXPECT_EQ(test::readFile(trace), expected.str() + expected.str()) << trace;
    }
  }
}

class ProgressCapture {
 public:
  ProgressCapture() {
    Logging::Instance().set_progress_callback([this](double value, std::string message) {
      values.push_back(value);
      messages.push_back(message);
    });
  }
  ~ProgressCapture() { Logging::Instance().set_progress_callback(nullptr); }
  std::vector<double> values;
  std::vector<std::string> messages;
};

// A run at 128 particles whose iterations take about 0.1 s each: the rest is estimated from the time
// per iteration (measured from the first report on, RemainingTimeEstimate), once a second, shown
// from 4 s on.
TEST_F(OptimizeCallback, ProgressIsThrottledAndEstimatesTheRest) {
  setUpRun(1, 1, 128, 3);
  const auto start = Optimize::TimePoint(std::chrono::hours(500000));
  optimize.useFakeClock(start);
  optimize.m_start_time = optimize.m_last_update_time = start;
  optimize.m_total_iterations = 1000;
  optimize.m_total_particle_iterations = 128000;
  optimize.m_optimizing = true;
  optimize.GetSampler()->GetOptimizer()->SetNumberOfIterations(350);
  optimize.GetSampler()->GetOptimizer()->SetMaximumNumberOfIterations(1000);
  const std::string head = "Optimizing : Particles: 128, Iteration: 350 / 1000";

  struct Step {
    int64_t microseconds;
    int iterations;
    std::string message;  // "" : no report
  };
  const std::vector<Step> steps = {
      {50000, 1, ""},                                 // within 100 ms of the start
      {200000, 2, head},                              // no estimate before 4 s
      {250000, 3, ""},                                // within 100 ms of the last report
      {5050000, 50, head + " (00:01:35 remaining)"},  // 950 iterations of 0.101 s
      {5550000, 55, head + " (00:01:35 remaining)"},  // one estimate a second
      {6200000, 62, head + " (00:01:34 remaining)"},
      {6250000, 1000, head + " (00:01:34 remaining)"},  // the last report always goes out
      {8000000, 1100, head + " (00:00:00 remaining)"},  // past the planned total
  };
  ProgressCapture progress;
  for (const Step& step : steps) {
    const size_t before = progress.messages.size();
    optimize.setClock(start, step.microseconds);
    optimize.m_iteration_count = step.iterations;
    optimize.m_particle_iterations = 128 * int64_t(step.iterations);
    optimize.UpdateProgress();
    if (step.message.empty()) {
      EXPECT_EQ(progress.messages.size(), before) << step.microseconds;
    } else {
      ASSERT_EQ(progress.messages.size(), before + 1) << step.microseconds;
      EXPECT_EQ(progress.messages.back(), step.message);
      EXPECT_DOUBLE_EQ(progress.values.back(), std::min(100.0, step.iterations * 100.0 / 1000));
    }
  }
}

TEST_F(OptimizeCallback, NoEstimateBeforeAnyWorkAndHoursGrowPastTwoDigits) {
  setUpRun(1, 1, 8);
  const auto start = Optimize::TimePoint(std::chrono::hours(500000));
  optimize.useFakeClock(start);
  optimize.m_start_time = optimize.m_last_update_time = start;
  optimize.m_total_iterations = 302401;
  optimize.m_total_particle_iterations = 302401 * 8;
  ProgressCapture progress;
  optimize.setClock(start, 5000000);
  optimize.UpdateProgress();
  // One iteration of 2 s, and 302400 to go.
  optimize.setClock(start, 7000000);
  optimize.m_iteration_count = 1;
  optimize.m_particle_iterations = 8;
  optimize.UpdateProgress();
  ASSERT_EQ(progress.messages.size(), 2u);
  EXPECT_EQ(progress.messages[0], "Initializing : Particles: 8, Iteration: 0 / 0");
  EXPECT_EQ(progress.messages[1], "Initializing : Particles: 8, Iteration: 0 / 0 (168:00:00 remaining)");
}

TEST_F(OptimizeCallback, ExportedPointsAndTransforms) {
  setUpRun(3, 2, 8);
  EXPECT_EQ(optimize.GetNumShapes(), 6);
  const auto before = optimize.GetProcrustesTransforms();
  ASSERT_EQ(before.size(), 3u);
  for (const auto& shape : before) EXPECT_TRUE(shape.empty());

  Matrix moved;
  moved.set_identity();
  moved(0, 3) = 7.0;
  system->SetTransform(3, moved);
  optimize.UpdateExportablePoints();
  const auto transforms = optimize.GetProcrustesTransforms();
  ASSERT_EQ(transforms.size(), 3u);
  for (const auto& shape : transforms) {
    ASSERT_EQ(shape.size(), 2u);
    for (const auto& values : shape) EXPECT_EQ(values.size(), 16u);
  }
  EXPECT_EQ(transforms[1][1][3], 7.0);
  EXPECT_EQ(transforms[1][1][0], 1.0);
  EXPECT_EQ(transforms[1][0][3], 0.0);

  const auto local = optimize.GetLocalPoints();
  const auto world = optimize.GetGlobalPoints();
  ASSERT_EQ(local.size(), 6u);
  EXPECT_EQ(world[3][0][0], local[3][0][0] + 7.0);
  EXPECT_EQ(world[2][0], local[2][0]);
}

TEST(OptimizeStop, AbortFromAnotherThreadEndsTheIterations) {
  TempDir dir;
  Optimize optimize;
  test::addEllipsoidShapes(optimize, {3, 1, 0});
  test::setQuickRun(optimize, 4, dir.path());
  optimize.SetOptimizationIterations(1000000);
  optimize.SetFileOutputEnabled(false);
  std::atomic<int> callbacks{0};
  optimize.SetIterationCallbackFunction([&] {
    // A safety net: a run that cannot be aborted ends the test instead of hanging it.
    if (++callbacks > 5000) throw std::runtime_error("the abort did not end the run");
  });
  std::thread stopper([&] {
    while (callbacks < 25) std::this_thread::yield();
    optimize.AbortOptimization();
  });
  bool result = false;
  EXPECT_NO_THROW(result = optimize.Run());
  stopper.join();
  EXPECT_TRUE(result);
  EXPECT_TRUE(optimize.GetAborted());
  EXPECT_LT(callbacks, 5000);
  // The remaining steps still ran.
  EXPECT_EQ(optimize.GetLocalPoints().size(), 3u);
}

// An abort ends the run where it is: no further split, phase or multiscale round is set up
// (splitting 2 particles up to thousands alone took seconds after the user had aborted).
// An abort that came while the inputs were loading ends the run before anything is set up,
// without an error of its own.
TEST(OptimizeStop, AnAbortStartsNoFurtherSplitPhaseOrRound) {
  for (const int multiscale : {0, 4}) {
    SCOPED_TRACE(multiscale ? "multiscale" : "plain");
    TempDir dir;
    Optimize optimize;
    test::addEllipsoidShapes(optimize, {3, 1, 0});
    test::setQuickRun(optimize, 64, dir.path());
    optimize.SetFileOutputEnabled(false);
    optimize.SetUseShapeStatisticsAfter(multiscale);
    int callbacks = 0;
    // The first pass runs with 2 particles per domain.
    optimize.SetIterationCallbackFunction([&] {
      if (++callbacks == 3) optimize.AbortOptimization();
    });
    test::LogCapture log;
    ASSERT_TRUE(optimize.Run());
    EXPECT_EQ(callbacks, 3);
    const auto points = optimize.GetLocalPoints();
    ASSERT_EQ(points.size(), 3u);
    for (const auto& domain : points) EXPECT_EQ(domain.size(), 2u);
    EXPECT_TRUE(log.errors().empty()) << log.errors().front();
  }

  Optimize unloaded;
  unloaded.SetDomainsPerShape(1);
  unloaded.SetNumberOfParticles({64});
  unloaded.AbortOptimization();
  test::LogCapture log;
  EXPECT_TRUE(unloaded.Run());
  EXPECT_TRUE(log.errors().empty()) << log.errors().front();
  EXPECT_TRUE(unloaded.GetLocalPoints().empty());
}

TEST(OptimizeStop, OptimizerStopEndsOnlyTheCurrentPass) {
  // Target 4 from one seeded particle: two splits of 10 iterations, then 20.
  for (bool stop : {false, true}) {
    TempDir dir;
    Optimize optimize;
    test::addEllipsoidShapes(optimize, {3, 1, 0});
    test::setQuickRun(optimize, 4, dir.path());
    optimize.SetFileOutputEnabled(false);
    int callbacks = 0;
    optimize.SetIterationCallbackFunction([&] {
      if (++callbacks == 3 && stop) optimize.OptimizerStop();
    });
    ASSERT_TRUE(optimize.Run());
    EXPECT_EQ(callbacks, stop ? 3 + 10 + 20 : 40);
    EXPECT_FALSE(optimize.GetAborted());
  }
}

}  // namespace
}  // namespace zorvane
