#include <gtest/gtest.h>

#include <Eigen/Core>

#include <cmath>
#include <vector>

#include "Mesh/FoldedPairs.h"
#include "Mesh/FoldedTriangles.h"

namespace {

using zorvane::markFoldedPairs;
using zorvane::markFoldedTriangles;

//! Points of a hexagonal lattice of spacing 1 in the plane z = 0, `rows` rows of
//! `columns`; point (c, r) is row r * columns + c.
Eigen::MatrixXd hexagonalLattice(int columns, int rows) {
  Eigen::MatrixXd points(columns * rows, 3);
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < columns; c++) {
      points.row(r * columns + c) << c + 0.5 * (r % 2), r * std::sqrt(3.0) / 2.0, 0.0;
    }
  }
  return points;
}

std::vector<int> unflagged(const std::vector<bool>& flags) {
  std::vector<int> out;
  for (size_t i = 0; i < flags.size(); i++) {
    if (!flags[i]) out.push_back(static_cast<int>(i));
  }
  return out;
}

TEST(FoldedPairs, APairThatCrossesAcrossTheSecondRingIsFound) {
  // Points (3, 3) and (3, 5) lie sqrt(3) apart, across the two points of row 4 they both
  // touch: the first ring of either holds six others at 1, so the pair is beyond it. On the
  // shape each moves 60 % of the way to the other's place: they have passed each other,
  // while every pair with a neighbour of the first ring keeps its order.
  const Eigen::MatrixXd reference = hexagonalLattice(8, 8);
  const Eigen::Index a = 3 * 8 + 3, b = 5 * 8 + 3;
  ASSERT_NEAR((reference.row(a) - reference.row(b)).norm(), std::sqrt(3.0), 1e-12);
  Eigen::MatrixXd shape = reference;
  const Eigen::RowVector3d along = reference.row(b) - reference.row(a);
  shape.row(a) += 0.6 * along;
  shape.row(b) -= 0.6 * along;

  std::vector<bool> flags(reference.rows(), true);
  const zorvane::FoldedPairs found = markFoldedPairs(flags, reference, {reference, shape});
  EXPECT_EQ(unflagged(flags), (std::vector<int>{static_cast<int>(a), static_cast<int>(b)}));
  EXPECT_EQ(found.pairs, 1);
  EXPECT_EQ(found.dropped, 2);
  EXPECT_EQ(found.kept, 0);
}

TEST(FoldedPairs, AShapeThatIsNoCorrespondenceTakesAtMostHalfThePoints) {
  // A mirror image turns over every pair that runs along x; one other shape turns over a
  // single pair as well. At most half the points go, the pair that two shapes turn over
  // first.
  const Eigen::MatrixXd reference = hexagonalLattice(10, 10);
  Eigen::MatrixXd mirrored = reference;
  mirrored.col(0) *= -1.0;
  Eigen::MatrixXd swapped = reference;
  swapped.row(55).swap(swapped.row(56));

  std::vector<bool> flags(reference.rows(), true);
  flags[0] = false;  // flagged on entry: 99, so at most 49 go
  const zorvane::FoldedPairs found = markFoldedPairs(flags, reference, {mirrored, swapped, reference});
  EXPECT_GT(found.pairs, 49);
  EXPECT_EQ(found.dropped, 49);
  EXPECT_GT(found.kept, 0);
  EXPECT_EQ(unflagged(flags).size(), 50u);
  EXPECT_FALSE(flags[55]);
  EXPECT_FALSE(flags[56]);

  // Without the mirror image only that pair goes, however the sets are ordered.
  for (const std::vector<Eigen::MatrixXd>& sets :
       {std::vector<Eigen::MatrixXd>{swapped, reference}, std::vector<Eigen::MatrixXd>{reference, swapped}}) {
    std::vector<bool> plain(reference.rows(), true);
    const zorvane::FoldedPairs one = markFoldedPairs(plain, reference, sets);
    EXPECT_EQ(unflagged(plain), (std::vector<int>{55, 56}));
    EXPECT_EQ(one.pairs, 1);
    EXPECT_EQ(one.kept, 0);
  }
}

// Point (3, 3) of the lattice moved across the side between its neighbours (4, 3) and
// (4, 4), a fifth of its height beyond: the triangle of the three is turned over, and so
// are the two others of which the point now lies on the wrong side, yet no two points
// have traded places along their difference (every angle stays below 90 degrees).
struct CrossedLine {
  Eigen::MatrixXd reference = hexagonalLattice(8, 8);
  Eigen::MatrixXd shape = reference;
  Eigen::Index point = 3 * 8 + 3;
  CrossedLine() {
    const Eigen::RowVector3d a = reference.row(3 * 8 + 4), b = reference.row(4 * 8 + 4);
    const Eigen::RowVector3d p = reference.row(point);
    const Eigen::RowVector3d foot = a + (p - a).dot(b - a) / (b - a).squaredNorm() * (b - a);
    shape.row(point) = foot + 0.2 * (foot - p);
  }
};

TEST(FoldedTriangles, APointThatCrossesTheLineOfTwoNeighboursIsFoundWhereNoPairIs) {
  const CrossedLine crossed;
  std::vector<bool> flags(crossed.reference.rows(), true);
  const zorvane::FoldedPairs pairs = markFoldedPairs(flags, crossed.reference, {crossed.reference, crossed.shape});
  ASSERT_EQ(pairs.pairs, 0);

  const zorvane::FoldedTriangles found =
      markFoldedTriangles(flags, crossed.reference, {crossed.reference, crossed.shape}, 32);
  EXPECT_GE(found.triangles, 1);
  EXPECT_EQ(found.dropped, 1);
  EXPECT_EQ(found.kept, 0);
  EXPECT_EQ(found.rounds, 1);
  // The point lies in every triangle turned over: it goes, and its neighbours close up
  // without a fold.
  EXPECT_EQ(unflagged(flags), (std::vector<int>{static_cast<int>(crossed.point)}));
  EXPECT_EQ(markFoldedTriangles(flags, crossed.reference, {crossed.shape}, 32).triangles, 0);

  // Untouched sets turn nothing over.
  std::vector<bool> plain(crossed.reference.rows(), true);
  EXPECT_EQ(markFoldedTriangles(plain, crossed.reference, {crossed.reference}, 32).triangles, 0);
  EXPECT_TRUE(unflagged(plain).empty());
}

TEST(FoldedTriangles, NoMoreThanTheBudgetGoes) {
  // A mirror image turns over every triangle: the budget, and no more, is spent.
  const Eigen::MatrixXd reference = hexagonalLattice(10, 10);
  Eigen::MatrixXd mirrored = reference;
  mirrored.col(0) *= -1.0;
  for (int budget : {0, 7}) {
    SCOPED_TRACE(budget);
    std::vector<bool> flags(reference.rows(), true);
    const zorvane::FoldedTriangles found = markFoldedTriangles(flags, reference, {mirrored}, budget);
    EXPECT_GT(found.triangles, 100);
    EXPECT_EQ(found.dropped, budget);
    EXPECT_GT(found.kept, 0);
    EXPECT_EQ(unflagged(flags).size(), static_cast<size_t>(budget));
  }
  // Flags already false stay so, and points past a set's rows are left alone.
  const CrossedLine crossed;
  std::vector<bool> flags(crossed.reference.rows() + 3, true);
  flags[0] = false;
  markFoldedTriangles(flags, crossed.reference, {crossed.shape}, 32);
  EXPECT_EQ(unflagged(flags), (std::vector<int>{0, static_cast<int>(crossed.point)}));
}

}  // namespace
