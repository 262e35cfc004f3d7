#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Support/CorrespondenceHarness.h"
#include "Support/EllipsoidDistance.h"

namespace zorvane {
namespace {

using test::CorrespondenceHarness;
using Point = CorrespondenceHarness::Point;

// Four ellipsoids of similar shape in 48^3 images of unit spacing.
std::vector<test::FloatImage::Pointer> ellipsoids() {
  const std::array<double, 3> axes[4] = {{15, 11, 9}, {16, 10, 9}, {14, 12, 8}, {15, 12, 10}};
  std::vector<test::FloatImage::Pointer> images;
  for (const auto& a : axes) {
    images.push_back(test::makeExactEllipsoidDistance({48, 48, 48}, {1, 1, 1}, a, {23.5, 23.5, 23.5}));
  }
  return images;
}

struct Outcome {
  std::vector<std::vector<Point>> particles;
  // The correspondence term's energy as the optimisation computes it before each
  // iteration of the last level (its regularisation decays over the run).
  std::vector<double> lastLevelEnergies;
  // The ensemble entropy at a fixed regularisation at the end.
  double entropyAtEnd = 0.0;
};

// From one particle per domain at its zero crossing, split to 64 with 50 iterations
// per level, on at most `threads` threads; curvature sampling (strength 0) and the
// ensemble entropy under the given relative weighting, the regularisation decaying
// from 10 to 0.1 over each level.
Outcome optimize(const std::vector<test::FloatImage::Pointer>& images, int threads, double weighting = 1.0) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  CorrespondenceHarness h(images, true, weighting, 10.0, 0.1, 50);
  Outcome outcome;
  h.optimizer->AddObserver(itk::IterationEvent(), [&](const itk::EventObject&) {
    outcome.lastLevelEnergies.push_back(h.correspondence->GetEnergy());
  });
  h.seed();
  while (h.system->GetNumberOfParticles(0) < 64) {
    h.split();
    outcome.lastLevelEnergies.clear();
    h.run(50);
  }
  outcome.entropyAtEnd = h.entropy();
  for (unsigned int d = 0; d < h.system->GetNumberOfDomains(); ++d) {
    std::vector<Point> points;
    for (uint64_t k = 0; k < h.system->GetNumberOfParticles(d); ++k) {
      points.push_back(h.system->GetPosition(k, d));
    }
    outcome.particles.push_back(points);
    // On the surface as the domain defines it.
    for (const Point& p : points) {
      EXPECT_LT(std::fabs(h.domains[d]->Sample(p)), 1e-3) << "domain " << d;
    }
  }
  return outcome;
}

TEST(CorrespondenceHarness, ParticlesSpreadOnTheSurfacesAndMoveIntoCorrespondence) {
  const auto images = ellipsoids();
  const Outcome serial = optimize(images, 1);
  ASSERT_EQ(serial.particles.size(), 4u);

  for (size_t d = 0; d < serial.particles.size(); ++d) {
    const auto& points = serial.particles[d];
    ASSERT_EQ(points.size(), 64u);
    // Even spacing: the nearest-neighbour distances vary little.
    double sum = 0.0, sum2 = 0.0;
    for (size_t i = 0; i < points.size(); ++i) {
      double nearest = std::numeric_limits<double>::max();
      for (size_t j = 0; j < points.size(); ++j) {
        if (i != j) {
          nearest = std::min(nearest, points[i].EuclideanDistanceTo(points[j]));
        }
      }
      sum += nearest;
      sum2 += nearest * nearest;
    }
    const double mean = sum / points.size();
    const double deviation = std::sqrt(std::max(0.0, sum2 / points.size() - mean * mean));
    EXPECT_LT(deviation / mean, 0.25) << "domain " << d << ", mean spacing " << mean;
  }
  ASSERT_EQ(serial.lastLevelEnergies.size(), 50u);
  EXPECT_LT(serial.lastLevelEnergies.back(), serial.lastLevelEnergies.front());
  // The particles are still spreading from their split pairs at the end, which
  // raises the shapes' variance; the correspondence term holds that down: without it
  // the ensemble ends further from correspondence.
  const Outcome unlinked = optimize(images, 1, 0.0);
  EXPECT_LT(serial.entropyAtEnd, unlinked.entropyAtEnd - 0.5);

  // The result does not depend on the number of threads.
  const Outcome parallel = optimize(images, 8);
  for (size_t d = 0; d < serial.particles.size(); ++d) {
    for (size_t k = 0; k < serial.particles[d].size(); ++k) {
      for (unsigned int c = 0; c < 3; ++c) {
        ASSERT_EQ(serial.particles[d][k][c], parallel.particles[d][k][c]) << d << " " << k << " " << c;
      }
    }
  }
}

}  // namespace
}  // namespace zorvane
