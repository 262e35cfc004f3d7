// Multi-level analysis: shape-deviation and relative-pose parts of multi-domain shapes.

#include <gtest/gtest.h>

#include <Eigen/SVD>
#include <random>
#include <vector>

#include "Particles/ParticleShapeStatistics.h"
#include "Support/ShapePopulations.h"

namespace {

using zorvane::ParticleShapeStatistics;
using Eigen::MatrixXd;
using Eigen::VectorXd;

// The counts must add up to kParticles. The first particles of the domains, 0, 8 and 20, are
// written out in the tests below and change with them.
const std::vector<int> kCounts = {8, 12, 6};
constexpr int kParticles = 26;

//! Shapes of three sphere domains of 8, 12 and 6 particles with random radii and
//! centres (seeded).
std::vector<VectorXd> threeDomainShapes(int n, unsigned seed) {
  // The seed makes a population repeatable within one build. The standard leaves the
  // distribution's algorithm open, so tests should not compare with literal coordinates.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<VectorXd> shapes;
  for (int s = 0; s < n; s++) {
    VectorXd shape(3 * kParticles);
    Eigen::Index offset = 0;
    for (size_t d = 0; d < kCounts.size(); d++) {
      // Centres lie about 10 apart along x, at least 8 after the random shifts, and radii stay
      // between 2 and 4, so neighbouring spheres do not overlap. Braces evaluate the draws from
      // left to right, which fixes which one becomes x, y and z.
      const std::array<double, 3> centre = {10.0 * d + uniform(rng), uniform(rng), uniform(rng)};
      const VectorXd domain = zorvane::test::sphereParticles(kCounts[d], 3.0 + uniform(rng), centre);
      shape.segment(offset, domain.size()) = domain;
      // Offsets count coordinates, not particles: the domains start at 0, 24 and 60.
      offset += domain.size();
    }
    shapes.push_back(shape);
  }
  return shapes;
}

// Both matrices have one column per shape. A deviation column holds three values per particle, a
// pose column three per domain.
struct Parts {
  MatrixXd deviation;  // one uncentred shape-deviation vector per column
  MatrixXd pose;       // one uncentred relative-pose vector per column
};

Parts analyse(const std::vector<VectorXd>& shapes, const std::vector<int>& counts) {
  ParticleShapeStatistics stats;
  // The counts are set first because the analysis needs them to split each shape into domains.
  stats.SetNumberOfParticlesArray(counts);
  stats.ComputeMultiLevelAnalysisStatistics(shapes, static_cast<unsigned>(counts.size()));
  // Adding the mean back undoes the centring. Without this, changing one shape would move the mean
  // and so alter the columns of all shapes, and the tests could not compare shape by shape.
  return {stats.ShapeDeviationCentred().colwise() + stats.ShapeDeviationMean(),
          stats.RelativePoseCentred().colwise() + stats.RelativePoseMean()};
}

TEST(MultiLevelAnalysisTest, PartsOfOneShape) {
  const auto shapes = threeDomainShapes(5, 1);
  ParticleShapeStatistics stats;
  stats.SetNumberOfParticlesArray(kCounts);
  stats.ComputeMultiLevelAnalysisStatistics(shapes, 3);
  EXPECT_EQ(stats.MultiLevelDomains(), 3u);
  EXPECT_EQ(stats.MultiLevelShapes(), 5u);
  ASSERT_EQ(stats.ParticleRows().rows(), kParticles);
  // Three columns for each of the 5 shapes, one row per particle.
  ASSERT_EQ(stats.ParticleRows().cols(), 15);
  // Particle 7, y of shape 2: column 3 * 2 + 1 = 7 here, entry 3 * 7 + 1 = 22 in the shape vector.
  EXPECT_EQ(stats.ParticleRows()(7, 3 * 2 + 1), shapes[2](3 * 7 + 1));

  // Shape 3 by hand: particle 10 lies in domain 1 (particles 8 .. 19).
  const VectorXd& shape = shapes[3];
  Eigen::Vector3d centroid = Eigen::Vector3d::Zero(), all = Eigen::Vector3d::Zero();
  // The mean over all 26 particles, not over the three centroids, so larger domains weigh more.
  for (int j = 0; j < kParticles; j++) all += shape.segment<3>(3 * j) / kParticles;
  for (int j = 8; j < 20; j++) centroid += shape.segment<3>(3 * j) / 12.0;
  const Parts parts{stats.ShapeDeviationCentred().colwise() + stats.ShapeDeviationMean(),
                    stats.RelativePoseCentred().colwise() + stats.RelativePoseMean()};
  // Deviation is measured from the centroid of the particle's own domain; entry 30 is the x of
  // particle 10.
  EXPECT_TRUE(parts.deviation.col(3).segment<3>(30).isApprox(shape.segment<3>(30) - centroid, 1e-12));
  // Relative pose is the domain's centroid measured from the centroid of the whole shape; entry 3
  // starts domain 1.
  EXPECT_TRUE(parts.pose.col(3).segment<3>(3).isApprox(centroid - all, 1e-12));
}

TEST(MultiLevelAnalysisTest, TranslationsOfShapesAndDomains) {
  const auto shapes = threeDomainShapes(6, 2);
  const Parts before = analyse(shapes, kCounts);
  const Eigen::Vector3d t(1.5, -2.0, 0.75);

  auto moved = shapes;
  for (int j = 0; j < kParticles; j++) moved[1].segment<3>(3 * j) += t;
  const Parts whole = analyse(moved, kCounts);
  // All centroids move by the same t, so it cancels in both differences.
  EXPECT_TRUE(whole.deviation.isApprox(before.deviation, 1e-12));
  EXPECT_TRUE(whole.pose.isApprox(before.pose, 1e-12));

  for (int d = 0; d < 3; d++) {
    SCOPED_TRACE(d);
    auto shifted = shapes;
    const int first = d == 0 ? 0 : d == 1 ? 8 : 20;
    for (int j = first; j < first + kCounts[d]; j++) shifted[4].segment<3>(3 * j) += t;
    const Parts after = analyse(shifted, kCounts);
    // The shifted particles and their centroid move together, so only the pose can change.
    EXPECT_TRUE(after.deviation.isApprox(before.deviation, 1e-12));
    // Shifting one domain by t moves the centroid of the whole shape by share * t. That domain's
    // offset then changes by (1 - share) * t and the others' by -share * t. For d = 1 the share is
    // 12 / 26, so the x shift of 1.5 gives about +0.808 for domain 1 and -0.692 for the other two.
    const double share = static_cast<double>(kCounts[d]) / kParticles;
    for (int e = 0; e < 3; e++) {
      // Both branches are turned into Vector3d because the two Eigen expressions have different
      // types, which the conditional operator could not join.
      const Eigen::Vector3d expected = e == d ? Eigen::Vector3d((1.0 - share) * t) : Eigen::Vector3d(-share * t);
      const Eigen::Vector3d change = after.pose.col(4).segment<3>(3 * e) - before.pose.col(4).segment<3>(3 * e);
      EXPECT_TRUE(change.isApprox(expected, 1e-9)) << change.transpose();
    }
    // Other shapes keep their parts.
    EXPECT_TRUE(after.pose.col(0).isApprox(before.pose.col(0), 1e-12));
  }

  // Values past the particles of all domains are ignored.
  auto longer = shapes;
  for (auto& shape : longer) {
    // Keeps the 78 coordinates and adds 4 values, which is not even a whole number of particles.
    // Their size would make any use of them plain.
    shape.conservativeResize(shape.size() + 4);
    shape.tail(4).setConstant(1e6);
  }
  const Parts extended = analyse(longer, kCounts);
  EXPECT_EQ(extended.deviation, before.deviation);
  EXPECT_EQ(extended.pose, before.pose);
}

TEST(MultiLevelAnalysisTest, ModesOfBothParts) {
  ParticleShapeStatistics stats;
  // The generator's second and third spheres (12 + 6 particles) are analysed as one domain of 18.
  stats.SetNumberOfParticlesArray({8, 18});
  const int n = 10;
  const auto shapes = threeDomainShapes(n, 3);
  stats.ComputeMultiLevelAnalysisStatistics(shapes, 2);
  ASSERT_EQ(stats.ComputeRelPoseModesForMca(), 0);
  ASSERT_EQ(stats.ComputeShapeDevModesForMca(), 0);

  struct Part {
    const MatrixXd& centred;
    const MatrixXd& modes;
    const std::vector<double>& values;
  };
  for (const Part& part : {Part{stats.ShapeDeviationCentred(), stats.ShapeDeviationEigenvectors(),
                                stats.ShapeDeviationEigenvalues()},
                           Part{stats.RelativePoseCentred(), stats.RelativePoseEigenvectors(),
                                stats.RelativePoseEigenvalues()}}) {
    ASSERT_EQ(part.modes.rows(), part.centred.rows());
    ASSERT_EQ(part.modes.cols(), n);
    ASSERT_EQ(part.values.size(), static_cast<size_t>(n));
    // An independent route to the eigenvalues: those of the covariance are the squared singular
    // values of the centred matrix divided by n - 1.
    const VectorXd singular = Eigen::JacobiSVD<MatrixXd>(part.centred).singularValues();
    const double scale = singular(0) * singular(0);
    for (int i = 0; i < n; i++) {
      // The pose matrix has 6 rows and so only 6 singular values; the other 4 of its 10
      // eigenvalues must be zero.
      const double expected = i < singular.size() ? singular(i) * singular(i) / (n - 1) : 0.0;
      // Singular values come in falling order and the eigenvalues in rising order, hence the
      // reversed index.
      EXPECT_NEAR(part.values[static_cast<size_t>(n - 1 - i)], expected, 1e-9 * scale);
    }
    EXPECT_NEAR(part.modes.col(n - 1).norm(), 1.0, 1e-9);
    // Applies the covariance to the leading mode; the result must be the mode times its
    // eigenvalue. The inner product comes first, which avoids building the square covariance
    // matrix.
    const VectorXd image = part.centred * (part.centred.transpose() * part.modes.col(n - 1)) / (n - 1);
    EXPECT_TRUE(image.isApprox(part.values.back() * part.modes.col(n - 1), 1e-8));
  }
  // Two domains: the particle-weighted offsets sum to zero, so at most 3 relative-pose
  // eigenvalues carry variation.
  const auto& pose = stats.RelativePoseEigenvalues();
  // Index n - 3 = 7 is the third largest eigenvalue; the loop below covers indices 0 to 6.
  EXPECT_GT(pose[static_cast<size_t>(n - 3)], 1e-6);
  for (int i = 0; i < n - 3; i++) EXPECT_NEAR(pose[static_cast<size_t>(i)], 0.0, 1e-9 * pose.back());
}

TEST(MultiLevelAnalysisTest, DegeneratePopulationsGiveZeros) {
  // Integer coordinates keep every mean exact, so "zero" means exactly zero.
  VectorXd same(12);
  // With two particles per domain the centroids are (1, 2, 3) and (11, 1, 1) and the whole shape's
  // is (6, 1.5, 2), all exact in binary.
  same << 0, 0, 0, 2, 4, 6, 10, 0, 0, 12, 2, 2;
  struct Case {
    const char* name;
    std::vector<VectorXd> shapes;
    std::vector<int> counts;
    // False for the single domain: its centroid is that of the whole shape, so the pose vanishes,
    // but the shapes still differ from each other.
    bool deviationZero;
  };
  const std::vector<Case> cases = {
      {"one domain", threeDomainShapes(4, 5), {kParticles}, false},
      {"identical shapes", {same, same, same}, {2, 2}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParticleShapeStatistics stats;
    stats.SetNumberOfParticlesArray(c.counts);
    stats.ComputeMultiLevelAnalysisStatistics(c.shapes, static_cast<unsigned>(c.counts.size()));
    stats.ComputeRelPoseModesForMca();
    stats.ComputeShapeDevModesForMca();
    EXPECT_TRUE((stats.RelativePoseCentred().array() == 0).all());
    // With no variation the modes are zero vectors too, not arbitrary unit vectors.
    EXPECT_TRUE((stats.RelativePoseEigenvectors().array() == 0).all());
    for (double value : stats.RelativePoseEigenvalues()) EXPECT_EQ(value, 0.0);
    if (c.deviationZero) {
      EXPECT_TRUE((stats.ShapeDeviationCentred().array() == 0).all());
      EXPECT_TRUE((stats.ShapeDeviationEigenvectors().array() == 0).all());
      for (double value : stats.ShapeDeviationEigenvalues()) EXPECT_EQ(value, 0.0);
    }
  }
}

}  // namespace
