#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "Analyze/Particles.h"
#include "Analyze/StatisticsShapes.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Support/LogCapture.h"
#include "Support/ShapePopulations.h"

namespace zorvane {
namespace {

TEST(StatisticsShapes, ModeShapesFollowTheKnownModes) {
  const auto population = test::twoModePopulation(12);
  ParticleShapeStatistics stats;
  ASSERT_TRUE(compute_shape_statistics(stats, population.shapes, std::vector<int>(12, 1), {64}, 1,
                                       FewShapes::MeansOnly));
  const Eigen::MatrixXd& vectors = stats.Eigenvectors();
  const auto& values = stats.Eigenvalues();

  // The sample modes span u1 and u2; mode 0, the last column, lies near u1 (a has the
  // larger spread), mode 1 near u2.
  const auto in_span = [&](const Eigen::VectorXd& e) {
    return std::hypot(e.dot(population.u1), e.dot(population.u2));
  };
  Eigen::VectorXd shape;
  ModeReadout readout;
  ASSERT_TRUE(shape_along_mode(stats.Mean(), vectors, values, 0, 1.0, shape, readout));
  EXPECT_EQ(readout.column, vectors.cols() - 1);
  EXPECT_NEAR(in_span(vectors.col(readout.column)), 1.0, 1e-9);
  EXPECT_GT(std::abs(vectors.col(readout.column).dot(population.u1)), 0.9);
  const Eigen::VectorXd step = shape - stats.Mean();
  EXPECT_NEAR((step - vectors.col(readout.column) * std::sqrt(values.back())).norm(), 0.0, 1e-9);
  ASSERT_TRUE(shape_along_mode(stats.Mean(), vectors, values, 1, 0.0, shape, readout));
  EXPECT_NEAR(in_span(vectors.col(readout.column)), 1.0, 1e-9);
  EXPECT_GT(std::abs(vectors.col(readout.column).dot(population.u2)), 0.9);
  EXPECT_NEAR((shape - stats.Mean()).norm(), 0.0, 1e-12);

  // Rank 2: the two modes hold all the variance, and later modes clamp to the last one.
  EXPECT_NEAR(readout.cumulative, 100.0, 1e-9);
  ModeReadout last;
  ASSERT_TRUE(select_mode(vectors, values, 40, last));
  EXPECT_EQ(last.mode, 10);
}

TEST(StatisticsShapes, RefusalsLeaveNothing) {
  ModeReadout readout;
  Eigen::VectorXd shape = Eigen::VectorXd::Ones(3);
  // One eigenvalue would clamp to mode -1, before the first column.
  EXPECT_FALSE(select_mode(Eigen::MatrixXd::Ones(3, 1), {1.0}, 0, readout));
  EXPECT_FALSE(select_mode(Eigen::MatrixXd::Ones(3, 2), {1.0, 2.0}, -1, readout));
  EXPECT_FALSE(shape_along_mode(Eigen::VectorXd::Zero(4), Eigen::MatrixXd::Ones(3, 2), {1.0, 2.0}, 0, 1.0, shape,
                                readout));
  EXPECT_EQ(shape.size(), 0);
  // A rounding-negative eigenvalue moves nothing instead of giving NaN.
  ASSERT_TRUE(shape_along_mode(Eigen::VectorXd::Zero(3), Eigen::MatrixXd::Ones(3, 2), {0.0, -1e-12}, 0, 2.0, shape,
                               readout));
  EXPECT_EQ(shape, Eigen::VectorXd::Zero(3));
  EXPECT_FALSE(readout.variance_known);

  // A combined vector shorter than the slices gives no particles.
  EXPECT_TRUE(convert_from_combined(Eigen::VectorXd::Ones(5), {3, 3}).get_world_particles().empty());
  const Particles split = convert_from_combined(Eigen::VectorXd::LinSpaced(7, 0, 6), {3, 3});
  ASSERT_EQ(split.get_world_particles().size(), 2u);
  EXPECT_EQ(split.get_local_particles(1), Eigen::Vector3d(3, 4, 5));
}

TEST(StatisticsShapes, DomainOffsetsMoveEachDomainRigidly) {
  const Eigen::VectorXd offsets = (Eigen::VectorXd(6) << 1, 2, 3, -1, -2, -3).finished();
  const Eigen::VectorXd expanded = expand_domain_offsets(offsets, {2, 1}, 2, 9);
  EXPECT_EQ(expanded, (Eigen::VectorXd(9) << 1, 2, 3, 1, 2, 3, -1, -2, -3).finished());
  // Counts, offsets or length that do not cover the domains give nothing to read past.
  EXPECT_EQ(expand_domain_offsets(offsets, {2}, 2, 9).size(), 0);
  EXPECT_EQ(expand_domain_offsets(offsets.head(3), {2, 1}, 2, 9).size(), 0);
  EXPECT_EQ(expand_domain_offsets(offsets, {2, 2}, 2, 9).size(), 0);
}

TEST(StatisticsShapes, ComputationByPopulation) {
  test::LogCapture log;
  ParticleShapeStatistics stats;
  const auto population = test::twoModePopulation(3, 8);

  // One shape: the means, no modes, or the statistics' error when modes are required.
  ASSERT_TRUE(compute_shape_statistics(stats, {population.shapes[0]}, {1}, {8}, 1, FewShapes::MeansOnly));
  EXPECT_EQ(stats.Mean(), population.shapes[0]);
  EXPECT_TRUE(stats.Eigenvalues().empty());
  EXPECT_THROW(compute_shape_statistics(stats, {population.shapes[0]}, {1}, {8}, 1, FewShapes::ComputeModes),
               std::invalid_argument);

  // Unequal lengths: the error, and the statistics stay as they were.
  ASSERT_TRUE(compute_shape_statistics(stats, population.shapes, {1, 1, 2}, {8}, 1, FewShapes::MeansOnly));
  auto shapes = population.shapes;
  shapes[1].conservativeResize(21);
  EXPECT_FALSE(compute_shape_statistics(stats, shapes, {1, 1, 1}, {8}, 1, FewShapes::MeansOnly));
  EXPECT_EQ(log.errors(),
            std::vector<std::string>{"Inconsistency in data, particle files must contain the same number of points"});
  EXPECT_EQ(stats.SampleSize(), 3u);
  EXPECT_EQ(stats.Group2Mean(), population.shapes[2]);

  // Two domains add the multi-level modes.
  ASSERT_TRUE(compute_shape_statistics(stats, population.shapes, {1, 1, 1}, {4, 4}, 2, FewShapes::MeansOnly));
  EXPECT_EQ(stats.MultiLevelDomains(), 2u);
  EXPECT_EQ(stats.RelativePoseEigenvectors().rows(), 6);
  EXPECT_FALSE(stats.ShapeDeviationEigenvalues().empty());
}

}  // namespace
}  // namespace zorvane
