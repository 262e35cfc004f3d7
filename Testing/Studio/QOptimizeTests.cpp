// The application's optimizer run: throttled snapshots on a fake clock, world positions
// through the transforms, abort and NaN handling, grouping per shape, and a real run on
// a thread of its own watched from this one.

#include <gtest/gtest.h>

#include <itkEventObject.h>
#include <vnl/vnl_matrix_fixed.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Analyze/Particles.h"
#include "Optimize/ParticleSystem.h"
#include "Optimize/QOptimize.h"
#include "Optimize/Sampler.h"
#include "Support/OptimizeRuns.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

using Matrix = ParticleSystem::TransformType;

//! A live optimizer on a clock the test sets.
class ClockedQOptimize : public QOptimize {
 public:
  using Optimize::m_iteration_count;

  // Readings are offsets from the same base that time_ starts with, so set_time_ms(0) is the
  // starting reading. Each call sets an absolute time and does not add to the previous one.
  void set_time_ms(int64_t milliseconds) { time_ = TimePoint(std::chrono::hours(400000)) + std::chrono::milliseconds(milliseconds); }
  // Steps a single iteration on the calling thread, without Run(), so a test can set the clock and
  // change the particle system between two iterations.
  void iterate() { IterateCallback(nullptr, itk::IterationEvent()); }

 protected:
  TimePoint now() const override { return time_; }

 private:
  TimePoint time_ = TimePoint(std::chrono::hours(400000));
};

//! A live optimizer on the real clock that remembers its last reading: at an emission that
//! is the reading the throttle decided on.
class RecordingClockQOptimize : public QOptimize {
 public:
  // Rebuilds a time point from the stored tick count. Before the first reading the count is 0,
  // which is the clock's epoch.
  TimePoint last_reading() const { return TimePoint(TimePoint::duration(last_reading_.load())); }

 protected:
  // The override has to stay const, which is why last_reading_ is mutable. It is an atomic tick
  // count so that it can be stored on the run's thread and loaded from another without a lock.
  TimePoint now() const override {
    const TimePoint time = Optimize::now();
    last_reading_.store(time.time_since_epoch().count());
    return time;
  }

 private:
  mutable std::atomic<TimePoint::rep> last_reading_{0};
};

class QOptimizeSnapshots : public ::testing::Test {
 protected:
  //! shapes x dps ellipsoid domains with `points` starting particles each, ready to
  //! iterate without writing anything.
  void setUpRun(int shapes, int dps, int points) {
    // The middle two numbers are domains per shape and starting particles, so setUpRun(3, 2, 6)
    // gives 3 shapes with 2 domains each and 6 particles in each domain.
    test::addEllipsoidShapes(optimize, {shapes, dps, points, 2});
    test::setQuickRun(optimize, points, dir.path());
    optimize.SetFileOutputEnabled(false);
    optimize.SetProcrustesInterval(0);
    optimize.SetCheckpointingInterval(0);
    ASSERT_TRUE(optimize.SetParameters());
    // Fetched after SetParameters() has succeeded. The pointer is borrowed: the fixture never
    // deletes it, and tests use it to change positions and transforms ahead of an iteration.
    system = optimize.GetSampler()->GetParticleSystem();
  }

  // Declared before the optimizer and therefore destroyed after it, so the folder handed to
  // setQuickRun outlives the object that was given it.
  test::TempDir dir;
  ClockedQOptimize optimize;
  ParticleSystem* system = nullptr;
};

TEST_F(QOptimizeSnapshots, TakenOnTheFirstIterationThenAfterMoreThan100ms) {
  // times_ms and snapshot run in parallel: entry i holds the clock reading for iteration i and
  // whether that iteration must emit.
  struct Case {
    const char* name;
    std::vector<int64_t> times_ms;
    std::vector<bool> snapshot;
  };
  // The wait counts from the last snapshot and must exceed 100 ms. In the first case 100 is
  // refused (100 - 0 is not more than 100), 150 is taken, 250 is refused (250 - 150 = 100) and 300
  // is taken. In the second case 101 passes although 100 was refused just before, so a refused
  // iteration does not restart the wait.
  const std::vector<Case> cases = {
      {"every 50 ms", {0, 50, 100, 150, 200, 250, 300, 350, 400, 450},
       {true, false, false, true, false, false, true, false, false, true}},
      {"exactly 100 ms later", {0, 100, 101}, {true, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own optimizer, because the time of the last snapshot would otherwise
    // carry over while the clock jumps back to 0.
    ClockedQOptimize fresh;
    test::addEllipsoidShapes(fresh, {2, 1, 8, 2});
    test::setQuickRun(fresh, 8, dir.path());
    fresh.SetFileOutputEnabled(false);
    fresh.SetProcrustesInterval(0);
    fresh.SetCheckpointingInterval(0);
    ASSERT_TRUE(fresh.SetParameters());
    QSignalSpy spy(&fresh, &QOptimize::progress);
    for (size_t i = 0; i < c.times_ms.size(); i++) {
      // Comparing the count around each single iteration shows which one emitted; a total at the
      // end could hide two errors that cancel out.
      const int before = spy.count();
      fresh.set_time_ms(c.times_ms[i]);
      fresh.iterate();
      EXPECT_EQ(spy.count() - before, c.snapshot[i] ? 1 : 0) << "iteration " << i + 1;
    }
    for (const auto& arguments : spy) {
      EXPECT_EQ(arguments.at(0).toInt(), 0);
      EXPECT_EQ(arguments.at(1).toString(), QString(""));
    }
    EXPECT_EQ(fresh.GetLocalPoints().size(), 2u);
  }
}

TEST_F(QOptimizeSnapshots, WorldPositionIsTransformTimesPrefixTransform) {
  setUpRun(1, 1, 4);
  Matrix translation, scale;
  translation.set_identity();
  translation(0, 3) = 1.0;
  scale.set_identity();
  scale(0, 0) = scale(1, 1) = scale(2, 2) = 2.0;
  // The prefix transform acts first: x = 1 is scaled to 2 and then moved to 3. The opposite order
  // would give (1 + 1) * 2 = 4, so the x value tells the two apart, while y and z are 2 either
  // way.
  system->SetTransform(0, translation);
  system->SetPrefixTransform(0, scale);
  // GetPosition gives a reference here, so these writes change the system itself, and they must
  // come before iterate() to be in the snapshot.
  auto& p = system->GetPosition(0, 0);
  p[0] = p[1] = p[2] = 1.0;
  optimize.iterate();
  const auto local = optimize.GetLocalPoints();
  const auto world = optimize.GetGlobalPoints();
  ASSERT_EQ(world.size(), 1u);
  ASSERT_EQ(world[0].size(), 4u);
  EXPECT_DOUBLE_EQ(local[0][0][0], 1.0);
  EXPECT_DOUBLE_EQ(world[0][0][0], 3.0);
  EXPECT_DOUBLE_EQ(world[0][0][1], 2.0);
  EXPECT_DOUBLE_EQ(world[0][0][2], 2.0);
}

TEST_F(QOptimizeSnapshots, AnAbortedRunDoesNothingMore) {
  setUpRun(2, 1, 8);
  optimize.iterate();
  const auto before = optimize.GetLocalPoints();
  const int iterations = optimize.m_iteration_count;
  // Moves a particle first, so that a snapshot wrongly taken after the abort would differ from the
  // earlier one.
  system->GetPosition(0, 0)[0] += 5.0;
  optimize.AbortOptimization();
  QSignalSpy spy(&optimize, &QOptimize::progress);
  // Ten seconds on, the throttle would let a snapshot through, so the missing signal can only be
  // due to the abort.
  optimize.set_time_ms(10000);
  optimize.iterate();
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(optimize.m_iteration_count, iterations);
  EXPECT_EQ(optimize.GetLocalPoints()[0][0], before[0][0]);
}

TEST_F(QOptimizeSnapshots, NaNInTheFirstTransformFailsTheRun) {
  setUpRun(2, 1, 8);
  Matrix broken;
  broken.set_identity();
  broken(0, 0) = std::numeric_limits<double>::quiet_NaN();
  system->SetTransform(0, broken);
  QSignalSpy spy(&optimize, &QOptimize::progress);
  // Caught by hand because the message is checked as well as the type.
  try {
    optimize.iterate();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Optimize failed! Please try changing parameters.");
  }
  // The failure has to come before the snapshot: no signal goes out and no positions are stored.
  EXPECT_EQ(spy.count(), 0);
  EXPECT_TRUE(optimize.GetLocalPoints().empty());
}

TEST_F(QOptimizeSnapshots, ParticlesAreGroupedPerShape) {
  setUpRun(3, 2, 6);
  optimize.iterate();
  const auto local = optimize.GetLocalPoints();
  const auto world = optimize.GetGlobalPoints();
  ASSERT_EQ(local.size(), 6u);
  const auto particles = optimize.GetParticles();
  ASSERT_EQ(particles.size(), 3u);
  for (size_t s = 0; s < 3; s++) {
    ASSERT_EQ(particles[s].get_local_particles().size(), 2u);
    for (int d = 0; d < 2; d++) {
      const auto expected_local = Particles::eigen_to_point_vector(particles[s].get_local_particles(d));
      const auto expected_world = Particles::eigen_to_point_vector(particles[s].get_world_particles(d));
      // The flat lists hold the domains shape by shape, so shape 1, domain 1 is entry 1 * 2 + 1 =
      // 3.
      EXPECT_EQ(expected_local, local[s * 2 + d]) << "shape " << s << " domain " << d;
      EXPECT_EQ(expected_world, world[s * 2 + d]) << "shape " << s << " domain " << d;
    }
  }
}

TEST_F(QOptimizeSnapshots, BeforeTheFirstSnapshotEveryShapeIsEmpty) {
  QOptimize empty;
  EXPECT_TRUE(empty.GetParticles().empty());
  setUpRun(4, 1, 8);
  // Once set up, there is one entry per shape even without an iteration, but the entries hold no
  // domains. An optimizer without shapes gives no entries at all.
  const auto particles = optimize.GetParticles();
  ASSERT_EQ(particles.size(), 4u);
  for (const auto& p : particles) {
    EXPECT_TRUE(p.get_local_particles().empty());
    EXPECT_TRUE(p.get_world_particles().empty());
  }
}

TEST(QOptimizeRuns, ARunOnItsOwnThreadIsWatchedThroughSnapshots) {
  test::TempDir dir;
  RecordingClockQOptimize optimize;
  test::addEllipsoidShapes(optimize, {3, 1, 0, 2});
  test::setQuickRun(optimize, 32, dir.path());
  optimize.SetIterationsPerSplit(50);
  // Long enough for several snapshots.
  optimize.SetOptimizationIterations(300);
  optimize.SetFileOutputEnabled(false);

  // Touched only by the queued slot and by this thread, which are the same thread, so it needs no
  // lock.
  std::vector<size_t> pulled;
  QObject receiver;
  // Emitted on the run's thread, delivered here queued, as the panel receives it.
  QObject::connect(&optimize, &QOptimize::progress, &receiver, [&](int, QString) {
    size_t particles = 0;
    for (const auto& p : optimize.GetParticles()) {
      // The combined vector holds three coordinates per particle, so 96 values count as 32
      // particles.
      particles += static_cast<size_t>(p.get_combined_local_particles().size() / 3);
    }
    pulled.push_back(particles);
  });
  // The clock readings the throttle decided on, taken at each emission on the run's thread
  // (a time taken at the receiver, or after the copy, would include the copy's and the
  // delivery's delays).
  std::vector<QOptimize::TimePoint> emitted;
  std::mutex emitted_mutex;
  QObject::connect(
      &optimize, &QOptimize::progress, &optimize,
      [&](int, QString) {
        // The direct connection runs this on the run's thread, before the next iteration can store
        // a newer reading. The lock guards the vector during the run; after join() it is read
        // without one.
        std::lock_guard<std::mutex> lock(emitted_mutex);
        emitted.push_back(optimize.last_reading());
      },
      Qt::DirectConnection);

  std::atomic<bool> done{false};
  bool result = false;
  std::thread run([&] {
    // The result is written before the flag is set, and it is read only after join().
    result = optimize.Run();
    done = true;
  });
  while (!done) {
    // Queued signals are delivered only while this thread processes events, so it keeps pumping,
    // for up to 20 ms at a time, instead of blocking in join().
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  run.join();
  // Signals emitted just before the run ended may still be queued. Without this last pass, pulled
  // could be shorter than emitted.
  QCoreApplication::processEvents();
  ASSERT_TRUE(result);

  ASSERT_GE(emitted.size(), 2u);
  for (size_t i = 1; i < emitted.size(); i++) {
    EXPECT_GT(emitted[i] - emitted[i - 1], std::chrono::milliseconds(100)) << "signal " << i;
  }
  EXPECT_EQ(pulled.size(), emitted.size());

  // After the run the snapshot is the final state of the particle system.
  auto* system = optimize.GetSampler()->GetParticleSystem();
  const auto particles = optimize.GetParticles();
  ASSERT_EQ(particles.size(), 3u);
  // With one domain per shape, d serves both as the shape index in the snapshot and as the domain
  // index in the system.
  for (unsigned int d = 0; d < 3; d++) {
    const auto local = Particles::eigen_to_point_vector(particles[d].get_local_particles(0));
    const auto world = Particles::eigen_to_point_vector(particles[d].get_world_particles(0));
    ASSERT_EQ(local.size(), 32u);
    for (uint64_t k = 0; k < 32; k++) {
      EXPECT_EQ(local[k], system->GetPosition(k, d));
      EXPECT_EQ(world[k], system->GetTransformedPosition(k, d));
    }
  }
  const auto transforms = optimize.GetProcrustesTransforms();
  ASSERT_EQ(transforms.size(), 3u);
  for (const auto& shape : transforms) {
    ASSERT_EQ(shape.size(), 1u);
    // One flattened 4 x 4 matrix for each domain.
    EXPECT_EQ(shape[0].size(), 16u);
  }
}

}  // namespace
}  // namespace zorvane
