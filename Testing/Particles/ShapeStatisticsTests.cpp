// Principal modes, groups, median shape, regression and the evaluation curves of the
// shape statistics.

#include <gtest/gtest.h>

#include <Eigen/SVD>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Particles/ParticleFile.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Particles/ParticleSystemEvaluation.h"
#include "Particles/ShapeEvaluation.h"
#include "Project/Project.h"
#include "Support/ItkPoints.h"
#include "Support/ShapePopulations.h"
#include "Support/TestSupport.h"

namespace {

using zorvane::ParticleShapeStatistics;
using zorvane::ParticleSystemEvaluation;
using zorvane::ShapeEvaluation;
using Eigen::MatrixXd;
using Eigen::VectorXd;
using PointList = ParticleShapeStatistics::PointList;

// The vector is sized once from the list, and the running index i fills it in order, so vec({x, 0,
// 0}) is one particle stored as x, y, z. Several particles simply follow one another in the same
// column.
VectorXd vec(std::initializer_list<double> values) {
  VectorXd v(static_cast<Eigen::Index>(values.size()));
  Eigen::Index i = 0;
  for (double x : values) v(i++) = x;
  return v;
}

//! One-particle shapes at (x, 0, 0).
std::vector<VectorXd> onXAxis(std::initializer_list<double> xs) {
  std::vector<VectorXd> shapes;
  for (double x : xs) shapes.push_back(vec({x, 0.0, 0.0}));
  return shapes;
}

// Cuts each flat vector into triples: value 3p is the x of point p, and the two after it are y and
// z, so six values give two points. The lists keep the order of the flat vectors, which
// DoPCAGroupsListsIntoShapes needs because DoPCA pairs neighbouring lists into shapes.
std::vector<PointList> asPointLists(const std::vector<VectorXd>& flats) {
  std::vector<PointList> lists;
  for (const auto& flat : flats) {
    PointList points;
    for (Eigen::Index p = 0; p < flat.size() / 3; p++) {
      points.push_back(zorvane::test::pt(flat(3 * p), flat(3 * p + 1), flat(3 * p + 2)));
    }
    lists.push_back(points);
  }
  return lists;
}

// Small enough to check by hand. The shapes at x = 0 and x = 2 have their mean at 1, so the
// centred values are -1 and 1 and the variance is (1 + 1) / (2 - 1) = 2. Modes must be computed
// before projections, since the scores are taken along the eigenvectors.
TEST(ShapeStatisticsTest, TwoShapesOnALine) {
  ParticleShapeStatistics stats;
  ASSERT_EQ(stats.ImportPoints(onXAxis({0.0, 2.0}), {}), 0);
  ASSERT_EQ(stats.ComputeModes(), 0);
  ASSERT_EQ(stats.PrincipalComponentProjections(), 0);

  EXPECT_TRUE(stats.Mean().isApprox(vec({1, 0, 0})));
  // Two shapes give two eigenvalues although a shape has three values. They ascend, so the mode
  // that carries the variation sits in the last column.
  ASSERT_EQ(stats.Eigenvalues().size(), 2u);
  EXPECT_NEAR(stats.Eigenvalues()[0], 0.0, 1e-12);
  EXPECT_NEAR(stats.Eigenvalues()[1], 2.0, 1e-12);
  const VectorXd largest = stats.Eigenvectors().col(1);
  // An eigenvector is defined only up to its sign. The sign is read from the result and the scores
  // below are expected relative to it, so either choice by the solver passes.
  const double sign = largest(0);
  EXPECT_NEAR(std::abs(sign), 1.0, 1e-12);
  EXPECT_TRUE(largest.isApprox(vec({sign, 0, 0})));
  ASSERT_EQ(stats.PercentVarianceByMode().size(), 2u);
  // The values are running fractions that start from the largest mode, not percentages: 2 / 2 = 1,
  // then (2 + 0) / 2 = 1.
  EXPECT_NEAR(stats.PercentVarianceByMode()[0], 1.0, 1e-6);
  EXPECT_NEAR(stats.PercentVarianceByMode()[1], 1.0, 1e-6);
  EXPECT_EQ(stats.get_num_modes(), 1);
  ASSERT_EQ(stats.PCALoadings().rows(), 2);
  ASSERT_EQ(stats.PCALoadings().cols(), 2);
  // Score columns run from the largest mode down, opposite to the eigenvector columns. Shape 0
  // lies at -1 from the mean, so its score is -1 * sign; shape 1 lies at +1 and scores sign.
  EXPECT_NEAR(stats.PCALoadings()(0, 0), -sign, 1e-12);
  EXPECT_NEAR(stats.PCALoadings()(1, 0), sign, 1e-12);
  EXPECT_EQ(ParticleShapeStatistics().get_num_modes(), -1);
}

// Covers how ids turn into groups. Without ids the first half, rounded down, gets id 1 and the
// rest id 2: five shapes split into 2 and 3, and a single shape into 0 and 1. With ids given, 1
// means group 1 and the other values used here, 3 and 0, count towards group 2 while being stored
// unchanged.
TEST(ShapeStatisticsTest, ImportPointsGroups) {
  struct Case {
    int shapes;
    std::vector<int> ids;
    std::vector<int> expectedIds;
    uint32_t group1, group2;
  };
  const std::vector<Case> cases = {
      {5, {}, {1, 1, 2, 2, 2}, 2, 3},
      {1, {}, {2}, 0, 1},
      {3, {1, 3, 0}, {1, 3, 0}, 1, 2},
  };
  for (const auto& c : cases) {
    // The shape count differs between the rows, so it is enough to tell which one failed.
    SCOPED_TRACE(c.shapes);
    ParticleShapeStatistics stats;
    ASSERT_EQ(stats.ImportPoints(zorvane::test::randomShapes(c.shapes, 6, 1), c.ids), 0);
    EXPECT_EQ(stats.GroupIds(), c.expectedIds);
    EXPECT_EQ(stats.Group1Count(), c.group1);
    EXPECT_EQ(stats.Group2Count(), c.group2);
    EXPECT_EQ(stats.get_group1_matrix().cols(), c.group1);
    EXPECT_EQ(stats.get_group2_matrix().cols(), c.group2);
  }

  // Ids 1, 3, 0: shape 0 alone in group 1, shapes 1 and 2 (in that order) in group 2.
  ParticleShapeStatistics stats;
  stats.ImportPoints(onXAxis({1.0, 4.0, 10.0}), {1, 3, 0});
  EXPECT_EQ(stats.get_group1_matrix(), MatrixXd(vec({1, 0, 0})));
  MatrixXd group2(3, 2);
  // The comma initializer fills row by row, so 4 and 10 are the x values of two columns and the
  // zeros are their y and z rows.
  group2 << 4, 10, 0, 0, 0, 0;
  EXPECT_EQ(stats.get_group2_matrix(), group2);
  EXPECT_TRUE(stats.Group1Mean().isApprox(vec({1, 0, 0})));
  // Group 2 averages (4 + 10) / 2 = 7, and the difference is group 2 minus group 1, 7 - 1 = 6. The
  // overall mean weighs shapes, not groups: (1 + 4 + 10) / 3 = 5, where averaging the two group
  // means would give 4.
  EXPECT_TRUE(stats.Group2Mean().isApprox(vec({7, 0, 0})));
  EXPECT_TRUE(stats.GroupDifference().isApprox(vec({6, 0, 0})));
  EXPECT_TRUE(stats.Mean().isApprox(vec({5, 0, 0})));
  EXPECT_EQ(stats.CentredShapes().col(2), vec({5, 0, 0}));
  EXPECT_EQ(stats.EvaluationShapes(), stats.ShapeMatrix());
  EXPECT_EQ(stats.ImportedShapes().size(), 3u);

  // A length that is not a multiple of 3 keeps the whole particles only.
  ParticleShapeStatistics ragged;
  ragged.ImportPoints({vec({1, 2, 3, 4}), vec({5, 6, 7, 8})}, {});
  EXPECT_EQ(ragged.NumberOfDimensions(), 3u);
  EXPECT_EQ(ragged.ShapeMatrix().col(1), vec({5, 6, 7}));
}

// Pins the state after a refused import: the shape list, ids and sizes are already the new ones
// and the group counts are zero, while the matrices and the mean still describe the previous
// import. Sizes and matrices therefore disagree after a return value of 1.
TEST(ShapeStatisticsTest, ImportPointsWithTooFewIdsKeepsTheMatrices) {
  ParticleShapeStatistics stats;
  stats.ImportPoints(onXAxis({0.0, 1.0, 5.0}), {1, 1, 2});
  // These are copies, not references, so the comparisons at the end are against the state before
  // the second import.
  const MatrixXd shapes = stats.ShapeMatrix();
  const VectorXd mean = stats.Mean();

  testing::internal::CaptureStderr();
  EXPECT_EQ(stats.ImportPoints(zorvane::test::randomShapes(4, 6, 2), {1, 2}), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Group ID list does not match shape list in size.\n");

  EXPECT_EQ(stats.ImportedShapes().size(), 4u);
  EXPECT_EQ(stats.GroupIds(), (std::vector<int>{1, 2}));
  EXPECT_EQ(stats.Group1Count(), 0u);
  EXPECT_EQ(stats.Group2Count(), 0u);
  EXPECT_EQ(stats.SampleSize(), 4u);
  EXPECT_EQ(stats.NumberOfDimensions(), 6u);
  EXPECT_EQ(stats.ShapeMatrix(), shapes);
  EXPECT_EQ(stats.Mean(), mean);
}

// Goes through real files: a shape of 27 values is split into 4 particles (12 values) and 5
// particles (15 values), one file per domain. The constructor has to join them again in domain
// order, and it puts all three subjects in group 1.
TEST(ShapeStatisticsTest, ProjectSubjectsFormOneGroup) {
  zorvane::test::TempDir dir;
  auto project = std::make_shared<zorvane::Project>();
  const auto shapes = zorvane::test::twoDomainSpheres(3, 4, 5);
  for (size_t j = 0; j < shapes.size(); j++) {
    const std::string first = dir.file("s" + std::to_string(j) + "_d0_world.particles");
    const std::string second = dir.file("s" + std::to_string(j) + "_d1_world.particles");
    zorvane::particles::write_particles(first, shapes[j].head(12));
    zorvane::particles::write_particles(second, shapes[j].tail(15));
    auto subject = std::make_shared<zorvane::Subject>();
    subject->set_world_particle_filenames({first, second});
    project->get_subjects().push_back(subject);
  }

  const ParticleShapeStatistics stats(project);
  EXPECT_EQ(stats.SampleSize(), 3u);
  EXPECT_EQ(stats.NumberOfDimensions(), 27u);
  EXPECT_EQ(stats.GroupIds(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(stats.Group2Count(), 0u);
  EXPECT_EQ(stats.get_group2_matrix().cols(), 0);
  // Group 2 has no columns, so its mean is undefined and comes out as NaN, which carries over into
  // the group difference. Code that uses either must look at Group2Count first.
  EXPECT_TRUE(stats.Group2Mean().array().isNaN().all());
  EXPECT_TRUE(stats.GroupDifference().array().isNaN().all());
  for (size_t j = 0; j < shapes.size(); j++) {
    // Text files keep 6 significant digits.
    EXPECT_TRUE(stats.ShapeMatrix().col(static_cast<Eigen::Index>(j)).isApprox(shapes[j], 1e-5));
  }
}

// The median is the group member with the smallest sum of L1 distances to the other members. In
// the last row group 1 holds x = 1, 10 and 30 with sums in proportion to 38, 29 and 49, so 10
// wins. The answer is its index among the imported shapes, 2, not its place within the group.
// Group -32 takes in every shape, and a group without members gives -1.
TEST(ShapeStatisticsTest, MedianShape) {
  struct Case {
    std::vector<double> xs;
    std::vector<int> ids;
    int group;
    int expected;
  };
  const std::vector<Case> cases = {
      {{0, 1, 10}, {}, -32, 1},
      {{0, 2}, {}, -32, 0},  // a tie: the first one
      {{0, 1, 10}, {}, 5, -1},
      {{0, 1, 10}, {1, 2, 1}, 2, 1},  // a group of one
      {{0, 1, 10, 11, 30}, {2, 1, 1, 2, 1}, 1, 2},
  };
  for (const auto& c : cases) {
    ParticleShapeStatistics stats;
    std::vector<VectorXd> shapes;
    // Two such shapes lie 2.5 * |x1 - x2| apart in L1, so the x values alone decide the order
    // while three coordinates still take part in the sum.
    for (double x : c.xs) shapes.push_back(vec({x, -x, 0.5 * x}));
    stats.ImportPoints(shapes, c.ids);
    EXPECT_EQ(stats.ComputeMedianShape(c.group), c.expected) << "group " << c.group;
  }
  ParticleShapeStatistics stats;
  stats.ImportPoints({vec({0, 0, 0}), vec({1, -2, 3.5})}, {});
  EXPECT_EQ(stats.L1Norm(0, 1), 6.5);
  EXPECT_EQ(ParticleShapeStatistics().ComputeMedianShape(-32), -1);
}

// Recomputes the answer by brute force through the public L1Norm. Each vector has 301 values, of
// which the import keeps 300, because the last one does not complete a particle.
TEST(ShapeStatisticsTest, MedianOfALargerPopulationMatchesPairwiseSums) {
  ParticleShapeStatistics stats;
  stats.ImportPoints(zorvane::test::randomShapes(25, 301, 9), {});
  int expected = -1;
  double best = 1e300;
  for (unsigned a = 0; a < 25; a++) {
    double sum = 0.0;
    for (unsigned b = 0; b < 25; b++) {
      if (b != a) sum += stats.L1Norm(a, b);
    }
    // The strict comparison keeps the first of equal sums, the same tie rule that MedianShape
    // expects.
    if (sum < best) {
      best = sum;
      expected = static_cast<int>(a);
    }
  }
  EXPECT_EQ(stats.ComputeMedianShape(-32), expected);
}

TEST(ShapeStatisticsTest, SimpleLinearRegression) {
  const ParticleShapeStatistics stats;
  double intercept = 0.0, slope = 0.0;
  EXPECT_EQ(stats.SimpleLinearRegression({1, 3, 5}, {0, 1, 2}, intercept, slope), 0);
  EXPECT_DOUBLE_EQ(slope, 2.0);
  EXPECT_DOUBLE_EQ(intercept, 1.0);

  // Values unlike the earlier results are put in, so a write to the outputs on the mismatch path
  // would show.
  intercept = 7.0;
  slope = 8.0;
  EXPECT_EQ(stats.SimpleLinearRegression({1, 3, 5}, {0, 1}, intercept, slope), -1);
  EXPECT_EQ(intercept, 7.0);
  EXPECT_EQ(slope, 8.0);
}

TEST(ShapeStatisticsTest, DoPCAGroupsListsIntoShapes) {
  // Six lists of two points, two domains per shape: three shapes of 12 values.
  const auto flats = zorvane::test::randomShapes(6, 6, 4);
  ParticleShapeStatistics stats;
  // DoPCA prints its sizes to standard output. The capture has to start before the call, and the
  // text is compared exactly.
  testing::internal::CaptureStdout();
  ASSERT_EQ(stats.DoPCA(asPointLists(flats), 2), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "VDimension = 3-------------\n"
            "m_numSamples = 3-------------\n"
            "m_domainsPerShape = 2-------------\n"
            "global_pts.size() = 6-------------\n");
  EXPECT_EQ(stats.SampleSize(), 3u);
  EXPECT_EQ(stats.DomainsPerShape(), 2u);
  EXPECT_EQ(stats.NumberOfDimensions(), 12u);
  for (int j = 0; j < 3; j++) {
    VectorXd shape(12);
    // Neighbouring lists form a shape: shape 1 is lists 2 and 3, giving 2 domains * 2 points * 3
    // coordinates = 12 values.
    shape << flats[2 * j], flats[2 * j + 1];
    EXPECT_EQ(stats.ShapeMatrix().col(j), shape);
  }
  EXPECT_EQ(stats.Eigenvectors().cols(), 3);
  EXPECT_EQ(stats.Eigenvalues().size(), 3u);
  EXPECT_TRUE(stats.GroupIds().empty());  // groups are left alone

  // A second PCA replaces the explained variance rather than extending it.
  testing::internal::CaptureStdout();
  stats.DoPCA(asPointLists(flats), 2);
  testing::internal::GetCapturedStdout();
  // Appending to the first run's values would leave 6 entries here instead of 3.
  EXPECT_EQ(stats.PercentVarianceByMode().size(), 3u);

  // The particle-system form: every column is one list.
  MatrixXd columns(6, 6);
  for (int j = 0; j < 6; j++) columns.col(j) = flats[j];
  ParticleShapeStatistics fromSystem;
  testing::internal::CaptureStdout();
  fromSystem.DoPCA(ParticleSystemEvaluation(columns), 2);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(fromSystem.ShapeMatrix(), stats.ShapeMatrix());
  EXPECT_EQ(fromSystem.Eigenvectors(), stats.Eigenvectors());
  EXPECT_EQ(fromSystem.Eigenvalues(), stats.Eigenvalues());
  EXPECT_EQ(fromSystem.PercentVarianceByMode(), stats.PercentVarianceByMode());
}

TEST(ShapeStatisticsTest, ModesOfRandomPopulations) {
  for (unsigned seed : {11u, 12u, 13u}) {
    SCOPED_TRACE(seed);
    // The seeds 11, 12 and 13 give 18, 8 and 13 shapes. Each count is well below the 90 values per
    // shape, so the number of shapes limits the number of modes.
    const int n = 8 + static_cast<int>(seed % 3) * 5;
    ParticleShapeStatistics stats;
    stats.ImportPoints(zorvane::test::randomShapes(n, 90, seed), {});
    stats.ComputeModes();
    stats.PrincipalComponentProjections();

    const auto& explained = stats.PercentVarianceByMode();
    ASSERT_EQ(explained.size(), static_cast<size_t>(n));
    for (int i = 1; i < n; i++) EXPECT_GE(explained[i], explained[i - 1] - 1e-6);
    EXPECT_NEAR(explained.back(), 1.0, 1e-6);

    // Eigenvalues: squared singular values of the centred matrix over n - 1, ascending.
    const MatrixXd& centred = stats.CentredShapes();
    // JacobiSVD sorts singular values from large to small while Eigenvalues() ascends, hence the
    // index n - 1 - i below. The tolerance is scaled by the largest squared singular value because
    // rounding errors grow with it.
    const VectorXd singular = Eigen::JacobiSVD<MatrixXd>(centred).singularValues();
    const auto& values = stats.Eigenvalues();
    for (int i = 0; i < n; i++) {
      const double expected = i < singular.size() ? singular(i) * singular(i) / (n - 1) : 0.0;
      EXPECT_NEAR(values[static_cast<size_t>(n - 1 - i)], expected, 1e-9 * singular(0) * singular(0));
    }
    // The n - 1 modes that carry variation are unit eigenvectors of the covariance.
    for (int i = 1; i < n; i++) {
      const VectorXd mode = stats.Eigenvectors().col(i);
      EXPECT_NEAR(mode.norm(), 1.0, 1e-9);
      // The parentheses keep this to two matrix-vector products, so the 90 by 90 covariance is
      // never formed. Mode 0 is skipped: centring removes one degree of freedom, which leaves it
      // an eigenvalue of about zero.
      const VectorXd image = centred * (centred.transpose() * mode) / (n - 1);
      EXPECT_TRUE(image.isApprox(values[static_cast<size_t>(i)] * mode, 1e-8));
    }
    // Scores: column i on the i-th largest mode; the leading scores rebuild the shapes.
    const MatrixXd& scores = stats.PCALoadings();
    for (int i = 0; i < n; i++) {
      EXPECT_TRUE(scores.col(i).isApprox(centred.transpose() * stats.Eigenvectors().col(n - 1 - i), 1e-10));
    }
    // The columns are reversed to put the largest mode first, matching the order of the scores.
    // Leaving out mode 0 loses nothing, so n - 1 modes rebuild the centred shapes.
    const MatrixXd rebuilt = stats.Eigenvectors().rightCols(n - 1).rowwise().reverse() *
                             scores.leftCols(n - 1).transpose();
    EXPECT_TRUE(rebuilt.isApprox(centred, 1e-9));
  }
}

TEST(ShapeStatisticsTest, CurvesAreThoseOfTheImportedShapes) {
  ParticleShapeStatistics stats;
  const auto shapes = zorvane::test::ellipsoidGroups(4, 4, 20, 0.3, 5);
  stats.ImportPoints(shapes, {});
  MatrixXd matrix(60, 8);
  for (int j = 0; j < 8; j++) matrix.col(j) = shapes[j];
  // The same eight shapes of 20 particles (60 values) go in by a second route. The curves are
  // compared with ==, so both routes must end in the same arithmetic on the same matrix.
  const ParticleSystemEvaluation system(matrix);

  std::vector<float> reports;
  const auto progress = [&](float f) { reports.push_back(f); };
  EXPECT_EQ(stats.get_compactness(progress), ShapeEvaluation::ComputeFullCompactness(system));
  EXPECT_EQ(stats.get_generalization(progress), ShapeEvaluation::ComputeFullGeneralization(system));
  EXPECT_EQ(stats.get_specificity(nullptr), ShapeEvaluation::ComputeFullSpecificity(system));
  // Eight shapes have seven modes, and the curve has one entry for each. A null callback is
  // accepted in place of the progress function.
  EXPECT_EQ(stats.get_compactness(nullptr).size(), 7);
  EXPECT_FALSE(reports.empty());
}

}  // namespace
