#include <gtest/gtest.h>

#include <Eigen/Core>

#include <cmath>
#include <vector>

#include "Mesh/FoldedPairs.h"

namespace {

using zorvane::markFoldedPairs;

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

}  // namespace
