/*
 * Checks boundary extraction and vertex compaction on small meshes whose results can be worked out
 * by hand. Boundary loops come from face indices alone, so the expected lists depend on winding
 * and numbering, not on positions.
 */
#include "Geometry/BoundaryLoops.h"
#include "Support/EigenMeshes.h"
#include "Support/ShapeMakers.h"

#include <gtest/gtest.h>

using namespace zorvane::geometry;
using zorvane::test::polyDataToMatrices;

TEST(BoundaryLoopsTests, HemisphereEquatorFollowsWinding) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  const int segments = 16;
  polyDataToMatrices(zorvane::test::makeHemisphere(10.0, 6, segments), V, F);
  const auto loops = boundaryLoops(F);
  ASSERT_EQ(loops.size(), 1u);
  // The equator's points are 0 .. segments-1; the faces run 0 -> 1 -> 2 along it.
  std::vector<int> expected(segments);
  for (int s = 0; s < segments; ++s) expected[s] = s;
  EXPECT_EQ(loops[0], expected);

  // Reversing every face reverses the walk: 0, 15, 14, ...
  Eigen::MatrixXi R = F;
  // Swapping two columns turns each face (a, b, c) into (a, c, b), which flips its winding.
  R.col(1).swap(R.col(2));
  const auto reversed = boundaryLoops(R);
  ASSERT_EQ(reversed.size(), 1u);
  EXPECT_EQ(reversed[0][0], 0);
  EXPECT_EQ(reversed[0][1], segments - 1);

  const Eigen::MatrixXi E = loopEdgeTriangles(loops[0]);
  ASSERT_EQ(E.rows(), segments);
  // Each loop edge becomes a degenerate triangle with its end vertex repeated; the last one, (15,
  // 0, 0), closes the loop.
  EXPECT_EQ(E.row(0), Eigen::RowVector3i(0, 1, 1));
  EXPECT_EQ(E.row(segments - 1), Eigen::RowVector3i(segments - 1, 0, 0));
}

TEST(BoundaryLoopsTests, LoopsStartAtLowestUnvisitedVertex) {
  // Two separate squares of two triangles each, the second with lower indices.
  Eigen::MatrixXi F(4, 3);
  // Edges 4-6 and 0-2 are each shared by two faces, so they are interior and stay out of the
  // loops.
  F << 4, 5, 6, 4, 6, 7,  //
      2, 1, 0, 0, 3, 2;
  const auto loops = boundaryLoops(F);
  ASSERT_EQ(loops.size(), 2u);
  // Faces 2-1-0 and 0-3-2 wind 0 -> 3 -> 2 -> 1 along the outside.
  EXPECT_EQ(loops[0], (std::vector<int>{0, 3, 2, 1}));
  EXPECT_EQ(loops[1], (std::vector<int>{4, 5, 6, 7}));

  Eigen::MatrixXd V;
  polyDataToMatrices(zorvane::test::makeIcosphere(1.0, 1), V, F);
  // A closed surface has no boundary edges, and an empty face list gives no loops either.
  EXPECT_TRUE(boundaryLoops(F).empty());
  EXPECT_TRUE(boundaryLoops(Eigen::MatrixXi(0, 3)).empty());
}

TEST(BoundaryLoopsTests, RemoveUnreferencedKeepsOrder) {
  Eigen::MatrixXd V(6, 3);
  for (int i = 0; i < 6; ++i) V.row(i) << i, 10 * i, 100 * i;
  Eigen::MatrixXi F(2, 3);
  F << 5, 1, 3, 3, 1, 4;
  Eigen::MatrixXd NV;
  Eigen::MatrixXi NF;
  Eigen::VectorXi I, J;
  removeUnreferenced(V, F, NV, NF, I, J);
  EXPECT_EQ(J, (Eigen::VectorXi(4) << 1, 3, 4, 5).finished());
  EXPECT_EQ(I, (Eigen::VectorXi(6) << -1, 0, -1, 1, 2, 3).finished());
  ASSERT_EQ(NV.rows(), 4);
  EXPECT_EQ(NV.row(2), V.row(4));
  EXPECT_EQ(NF, (Eigen::MatrixXi(2, 3) << 3, 0, 1, 1, 0, 2).finished());
  // With six vertices the highest valid index is 5, so 6 is just out of range.
  F(0, 0) = 6;
  EXPECT_THROW(removeUnreferenced(6, F, I, J), std::invalid_argument);
}
