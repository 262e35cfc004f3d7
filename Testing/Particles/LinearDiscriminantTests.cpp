// Fisher linear discriminant of two groups, its vector file and its table.

#include <gtest/gtest.h>
#include <unistd.h>

#include <Eigen/LU>
#include <sstream>
#include <string>
#include <vector>

#include "Particles/ParticleShapeStatistics.h"
#include "Support/ShapePopulations.h"
#include "Support/TestSupport.h"

namespace {

using zorvane::ParticleShapeStatistics;
using zorvane::test::CurrentDirGuard;
using zorvane::test::readFile;
using zorvane::test::TempDir;
using Eigen::MatrixXd;
using Eigen::VectorXd;

// getline drops the newline, and a newline at the end adds no empty last entry: "a\nb\n" gives two
// lines. The row counts checked below rely on this.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

//! Imports the shapes with the ids and computes modes and scores.
ParticleShapeStatistics analysed(const std::vector<VectorXd>& shapes, const std::vector<int>& ids) {
  ParticleShapeStatistics stats;
  // The order matters: modes come from the imported points, and the scores are projections onto
  // those modes.
  stats.ImportPoints(shapes, ids);
  stats.ComputeModes();
  stats.PrincipalComponentProjections();
  return stats;
}

TEST(LinearDiscriminantTest, OneModeGivesTheSignOfTheMeanDifference) {
  TempDir dir;
  // Declared after dir, so it is destroyed before it, as locals go in reverse order of
  // declaration.
  CurrentDirGuard guard;
  // FisherLinearDiscriminant takes no path, and the tests below find its vector file in the
  // temporary folder, so the process must be there before the call.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const auto shapes = zorvane::test::ellipsoidGroups(5, 5, 12, 0.2, 3);
  // The same shapes with the two ids swapped, so each set of shapes plays both group 1 and group
  // 2.
  for (const std::vector<int>& ids : {std::vector<int>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2},
                                      std::vector<int>{2, 2, 2, 2, 2, 1, 1, 1, 1, 1}}) {
    ParticleShapeStatistics stats = analysed(shapes, ids);
    ASSERT_EQ(stats.FisherLinearDiscriminant(1), 0);
    ASSERT_EQ(stats.DiscriminantDirection().size(), 1);
    // With one mode the scatter is a single positive number, and scaling to length K = 1 removes
    // the size of the quotient. Only the sign of mean1 - mean2 is left.
    const double expected = stats.Group1ScoreMean()(0) > stats.Group2ScoreMean()(0) ? 1.0 : -1.0;
    EXPECT_EQ(stats.DiscriminantDirection()(0), expected);
  }
}

TEST(LinearDiscriminantTest, GroupsScoresAndDirection) {
  TempDir dir;
  CurrentDirGuard guard;
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // Ids 0, 2 and 3 all count as group 2.
  const std::vector<int> ids = {1, 0, 1, 2, 1, 3, 1, 2, 0};
  const auto shapes = zorvane::test::ellipsoidGroups(4, 5, 10, 0.4, 8);
  ParticleShapeStatistics stats = analysed(shapes, ids);
  const int n = 9, K = 3;
  ASSERT_EQ(stats.FisherLinearDiscriminant(K), 0);

  ASSERT_EQ(stats.Group1Scores().rows(), K);
  ASSERT_EQ(stats.Group1Scores().cols(), 4);
  ASSERT_EQ(stats.Group2Scores().cols(), 5);
  // Centred scores in population order: group 1 is shapes 0, 2, 4, 6; group 2 the rest.
  const std::vector<int> group2 = {1, 3, 5, 7, 8};
  for (int c = 0; c < 5; c++) {
    for (int k = 0; k < K; k++) {
      // Group scores are stored as modes by shapes and centred on their own group's mean, while
      // the loadings are shapes by modes. Hence the mean is added back and the indices are
      // swapped: column c = 4 is shape 8.
      EXPECT_NEAR(stats.Group2Scores()(k, c) + stats.Group2ScoreMean()(k), stats.PCALoadings()(group2[c], k), 1e-9);
    }
  }
  // One zero per shape even after the discriminant has run; the table test below likewise expects
  // 0 in the LDA column.
  EXPECT_EQ(stats.DiscriminantScores(), std::vector<double>(n, 0.0));

  // Direction: (S1 + S2)^-1 (mean1 - mean2), scaled to length K.
  const MatrixXd& A1 = stats.Group1Scores();
  const MatrixXd& A2 = stats.Group2Scores();
  // The scores are already centred, so each product is the scatter about the group's mean. The
  // divisors are the group sizes less one: 4 - 1 and 5 - 1.
  const MatrixXd scatter = A1 * A1.transpose() / 3.0 + A2 * A2.transpose() / 4.0;
  const VectorXd w = scatter.inverse() * (stats.Group1ScoreMean() - stats.Group2ScoreMean());
  EXPECT_TRUE(stats.DiscriminantDirection().isApprox(w.normalized() * K, 1e-9));
  EXPECT_NEAR(stats.DiscriminantDirection().norm(), K, 1e-12);

  // The vector file: the direction carried onto the points, negated, three per line.
  const auto rows = lines(readFile(dir.file("LinearDiscriminantsVectors.txt")));
  // Three header lines and one line for each of the 10 particles.
  ASSERT_EQ(rows.size(), 13u);
  EXPECT_EQ(rows[0], "NUMBER_OF_POINTS = 10");
  EXPECT_EQ(rows[1], "DIMENSION = 3");
  EXPECT_EQ(rows[2], "TYPE = Vector");
  VectorXd field = VectorXd::Zero(30);
  // Modes are stored with the largest eigenvalue last, so score k belongs to column n - 1 - k: k =
  // 0 is column 8.
  for (int k = 0; k < K; k++) field += stats.DiscriminantDirection()(k) * stats.Eigenvectors().col(n - 1 - k);
  for (int i = 0; i < 10; i++) {
    std::istringstream in(rows[static_cast<size_t>(i + 3)]);
    double x, y, z;
    ASSERT_TRUE(in >> x >> y >> z);
    // The tolerance leaves room for the rounding of the printed numbers and grows with K, the
    // length of the direction.
    EXPECT_NEAR(x, -field(3 * i), 1e-5 * K);
    EXPECT_NEAR(y, -field(3 * i + 1), 1e-5 * K);
    EXPECT_NEAR(z, -field(3 * i + 2), 1e-5 * K);
    EXPECT_EQ(rows[static_cast<size_t>(i + 3)].back(), ' ');
  }
}

TEST(LinearDiscriminantTest, ZeroComponentsAreWrittenNegated) {
  TempDir dir;
  CurrentDirGuard guard;
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  // z of particle 1 is 0 in every shape: its row of every mode is zero.
  auto shapes = zorvane::test::ellipsoidGroups(3, 3, 2, 0.5, 4);
  // Index 5 is 3 * 1 + 2, the z of particle 1.
  for (auto& shape : shapes) shape(5) = 0.0;
  ParticleShapeStatistics stats = analysed(shapes, {});
  ASSERT_EQ(stats.FisherLinearDiscriminant(2), 0);
  const auto rows = lines(readFile(dir.file("LinearDiscriminantsVectors.txt")));
  ASSERT_EQ(rows.size(), 5u);
  // Row 4 is particle 1, after the three header lines and particle 0.
  std::istringstream in(rows[4]);
  // Read as text, because -0.0 == 0.0 as numbers and the sign would go unnoticed.
  std::string x, y, z;
  in >> x >> y >> z;
  EXPECT_EQ(z, "-0");
}

TEST(LinearDiscriminantTest, Table) {
  TempDir dir;
  CurrentDirGuard guard;
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ParticleShapeStatistics stats = analysed(zorvane::test::ellipsoidGroups(3, 3, 6, 0.3, 2), {1, 2, 1, 2, 1, 0});
  stats.FisherLinearDiscriminant(2);
  ASSERT_EQ(stats.WriteCSVFile("table.csv"), 0);
  const auto rows = lines(readFile(dir.file("table.csv")));
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], "Group,LDA,PV,P0,P1,P2,P3,P4,P5");
  // The table shows ids as they were imported: the last shape prints 0 although it counts as group
  // 2.
  const std::vector<int> ids = {1, 2, 1, 2, 1, 0};
  for (int i = 0; i < 6; i++) {
    std::ostringstream expected;
    // PV runs by mode while the id and the loadings run by shape, so row i pairs shape i with the
    // variance of mode i. The comparison is of text, so the table must use the default stream
    // precision too.
    expected << ids[static_cast<size_t>(i)] << ",0," << stats.PercentVarianceByMode()[static_cast<size_t>(i)];
    for (int j = 0; j < 6; j++) expected << "," << stats.PCALoadings()(i, j);
    EXPECT_EQ(rows[static_cast<size_t>(i + 1)], expected.str());
  }

  // Without imported shapes the call still succeeds and writes the header alone, with no P
  // columns.
  ASSERT_EQ(ParticleShapeStatistics().WriteCSVFile("empty.csv"), 0);
  EXPECT_EQ(readFile(dir.file("empty.csv")), "Group,LDA,PV\n");
}

}  // namespace
