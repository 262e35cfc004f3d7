#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Optimize/RemainingTimeEstimate.h"

using namespace zorvane;

namespace {

//! A run of the optimizer's shape: passes of 1000 iterations at 2, 4, ... 128 particles, then
//! 1000 iterations at 128, each iteration taking `fixed` seconds plus `per_particle` per
//! particle, reported every 0.1 s. Calls `at` with the report's time, what is done and the
//! seconds the run truly still needs.
struct SplitRun {
  double fixed;
  double per_particle;
  std::vector<int> counts = {2, 4, 8, 16, 32, 64, 128, 128};

  template <class Report>
  void run(Report at) const {
    double total = 0.0;
    for (int c : counts) total += 1000 * (fixed + per_particle * c);
    int64_t total_iterations = 0, total_particles = 0;
    for (int c : counts) {
      total_iterations += 1000;
      total_particles += 1000 * int64_t(c);
    }
    double seconds = 0.0, last_report = -1.0;
    int64_t iterations = 0, particles = 0;
    for (int c : counts) {
      for (int i = 0; i < 1000; i++) {
        seconds += fixed + per_particle * c;
        iterations++;
        particles += c;
        if (seconds - last_report >= 0.1) {
          last_report = seconds;
          at(seconds, iterations, particles, total_iterations - iterations, total_particles - particles,
             total - seconds);
        }
      }
    }
  }
};

}  // namespace

// The run's remaining time as the optimizer's progress line says it. Estimated per particle
// moved, the first passes' few particles made it several times the time the run went on for
// (the old estimate at 6.5 s of these runs: 8.7 and 2.3 times the truth). Fitted as a fixed
// part and a part per particle, it is within a tenth of the truth once two particle counts
// have been seen, and says nothing before.
TEST(RemainingTimeEstimate, FollowsARunWhoseIterationsHaveAFixedAndAPerParticleCost) {
  for (const SplitRun& run : {SplitRun{0.004, 0.0001}, SplitRun{0.0015, 0.0002}}) {
    SCOPED_TRACE(run.fixed);
    RemainingTimeEstimate estimate;
    int checked = 0;
    run.run([&](double seconds, int64_t iterations, int64_t particles, int64_t iterations_left,
                int64_t particles_left, double truth) {
      estimate.record(seconds, iterations, particles);
      const double said = estimate.remaining(iterations_left, particles_left);
      if (iterations <= 1000) {
        // Only the first count so far, and more particles to come.
        EXPECT_LT(said, 0.0) << seconds;
      } else if (iterations > 1100 && truth > 1.0) {
        EXPECT_NEAR(said, truth, 0.1 * truth) << seconds;
        checked++;
      }
    });
    EXPECT_GT(checked, 100);
  }
}

// A run at one particle count (no splits left) is estimated from its time per iteration; the
// origin is the first report, so that the set-up before the first iteration counts for none;
// a run with nothing left needs no time.
TEST(RemainingTimeEstimate, OneParticleCountAndTheEdges) {
  RemainingTimeEstimate estimate;
  EXPECT_LT(estimate.remaining(100, 1000), 0.0);
  // Five seconds of set-up, then iterations of 0.01 s at 10 particles.
  estimate.record(5.0, 1, 10);
  EXPECT_LT(estimate.remaining(100, 1000), 0.0);
  estimate.record(6.0, 101, 1010);
  EXPECT_NEAR(estimate.remaining(100, 1000), 1.0, 1e-9);
  EXPECT_LT(estimate.remaining(100, 4000), 0.0);
  EXPECT_EQ(estimate.remaining(0, 0), 0.0);
  estimate.reset();
  EXPECT_LT(estimate.remaining(100, 1000), 0.0);
}
