/*
 * Tests nearest-point queries on a triangle mesh by comparing the search tree with a plain scan
 * that calls closestPointOnTriangle on every face. That function is itself checked against
 * hand-computed points, since an error in it could affect both sides of the comparison. Zero-area
 * triangles matter throughout: they let the same tree measure the distance to a boundary curve.
 * The random queries use fixed seeds, so a failure can be repeated.
 */
#include "Geometry/BoundaryLoops.h"
#include "Support/EigenMeshes.h"
#include "Geometry/PointMeshDistance.h"
#include "Support/ShapeMakers.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace zorvane::geometry;
using zorvane::test::polyDataToMatrices;

namespace {

// Draws from a cube of half-width `extent` around the origin. A braced list is evaluated left to
// right, so x, y and z take their numbers from the generator in a fixed order.
Eigen::Vector3d randomPoint(std::mt19937& rng, double extent) {
  std::uniform_real_distribution<double> u(-extent, extent);
  return {u(rng), u(rng), u(rng)};
}

}  // namespace

TEST(PointMeshDistanceTests, AgreesWithBruteForce) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  polyDataToMatrices(zorvane::test::makeIcosphere(10.0, 3), V, F);
  PointMeshDistance tree(V, F);
  std::mt19937 rng(7);
  for (int q = 0; q < 300; ++q) {
    // The first 150 queries fall in a cube slightly larger than the sphere of radius 10, so they
    // lie inside it and just outside; the rest range much further out.
    const Eigen::Vector3d p = randomPoint(rng, q < 150 ? 12.0 : 40.0);
    double best = std::numeric_limits<double>::infinity();
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
      const Eigen::Vector3d c = closestPointOnTriangle(p, V.row(F(f, 0)).transpose(), V.row(F(f, 1)).transpose(),
                                                       V.row(F(f, 2)).transpose());
      best = std::min(best, (c - p).squaredNorm());
    }
    const auto r = tree.closestPoint(p);
    // The tolerance is absolute near the surface and relative far away: a squared distance of 900
    // allows about 9e-7.
    ASSERT_NEAR(r.squaredDistance, best, 1e-9 * (1.0 + best));
    ASSERT_NEAR((r.point - p).squaredNorm(), r.squaredDistance, 1e-9 * (1.0 + best));
    // The reported face holds the reported point.
    const Eigen::Vector3d onFace = closestPointOnTriangle(p, V.row(F(r.face, 0)).transpose(),
                                                         V.row(F(r.face, 1)).transpose(), V.row(F(r.face, 2)).transpose());
    // The face index is not compared with the scan's, because faces that meet at an edge or corner
    // can be equally near. It is enough that the reported face contains the point.
    ASSERT_LT((onFace - r.point).norm(), 1e-9);
  }
  // A vertex is its own closest point.
  EXPECT_NEAR(tree.closestPoint(V.row(17).transpose()).squaredDistance, 0.0, 1e-20);
}

// The tree returns exactly what a scan of every face in index order returns (the first
// face at the smallest distance), zero-area faces included: same face, same point, same
// distance, bit for bit.
TEST(PointMeshDistanceTests, SameAnswerAsAScanOfEveryFace) {
  Eigen::MatrixXd V0;
  Eigen::MatrixXi F0;
  polyDataToMatrices(zorvane::test::makeIcosphere(10.0, 2), V0, F0);
  const Eigen::Index n = V0.rows(), m = F0.rows();
  // Extra faces: a point, two segments given as triangles, and a zero-area triangle
  // whose third corner is the middle of its longest edge, hanging off the sphere.
  Eigen::MatrixXd V(n + 1, 3);
  // Row n is the midpoint of points 0 and 5, so the last extra face below has its third corner on
  // the edge between the other two.
  V << V0, 0.5 * (V0.row(0) + V0.row(5));
  Eigen::MatrixXi F(m + 4, 3);
  // The values fill row by row: after the m sphere faces come (3, 3, 3), (0, 5, 5), (7, 7, 9) and
  // (0, 5, n), as faces m to m + 3.
  F << F0, 3, 3, 3, 0, 5, 5, 7, 7, 9, 0, 5, static_cast<int>(n);
  const PointMeshDistance tree(V, F);
  std::mt19937 rng(11);
  std::vector<Eigen::Vector3d> queries;
  for (int q = 0; q < 400; ++q) queries.push_back(randomPoint(rng, q < 300 ? 12.0 : 60.0));
  // Mesh vertices as queries give ties at distance zero between the faces around them, which tests
  // the rule that the lowest index wins.
  for (Eigen::Index i = 0; i < V.rows(); i += 7) queries.push_back(V.row(i).transpose());
  // Near the midpoint, faces m + 1 and m + 3 cover the same segment, so tree and scan must choose
  // between them alike.
  queries.push_back(V.row(n).transpose() * 1.02);
  for (const Eigen::Vector3d& p : queries) {
    double best = std::numeric_limits<double>::infinity();
    Eigen::Vector3d bestPoint;
    int bestFace = -1;
    for (Eigen::Index f = 0; f < F.rows(); ++f) {
      const Eigen::Vector3d c = closestPointOnTriangle(p, V.row(F(f, 0)).transpose(), V.row(F(f, 1)).transpose(),
                                                       V.row(F(f, 2)).transpose());
      // The strict comparison keeps the first of several equally near faces; with <= the last one
      // would win and the expected index would change.
      if ((c - p).squaredNorm() < best) {
        best = (c - p).squaredNorm();
        bestPoint = c;
        bestFace = static_cast<int>(f);
      }
    }
    const auto r = tree.closestPoint(p);
    // These comparisons have no tolerance, so a change to the tree's arithmetic or to its order
    // among ties can fail here even if the distance stays correct to rounding.
    ASSERT_EQ(r.face, bestFace) << p.transpose();
    ASSERT_EQ(r.squaredDistance, best) << p.transpose();
    ASSERT_EQ(r.point, bestPoint) << p.transpose();
  }
}

TEST(PointMeshDistanceTests, TriangleRegions) {
  const Eigen::Vector3d a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
  struct Case {
    Eigen::Vector3d p, expected;
  };
  // The triangle is half of a 2 x 2 square in the plane z = 0. For example, (2, 2, 0) lies beyond
  // the slanted edge x + y = 2 and drops onto its middle, (1, 1, 0).
  const Case cases[] = {
      {{0.5, 0.5, 3}, {0.5, 0.5, 0}},    // interior
      {{-1, -1, 1}, {0, 0, 0}},          // corner a
      {{3, -1, 0}, {2, 0, 0}},           // corner b
      {{1, -2, 0}, {1, 0, 0}},           // edge ab
      {{2, 2, 0}, {1, 1, 0}},            // edge bc
      {{-3, 1, -1}, {0, 1, 0}},          // edge ca
  };
  for (const auto& cs : cases) {
    EXPECT_LT((closestPointOnTriangle(cs.p, a, b, c) - cs.expected).norm(), 1e-12) << cs.p.transpose();
  }
  // Zero-area triangles: the longest edge, or the single point.
  EXPECT_LT((closestPointOnTriangle({5, 1, 0}, a, b, b) - Eigen::Vector3d(2, 0, 0)).norm(), 1e-12);
  // The third corner (1, 0, 0) lies inside the edge from a to b. That whole edge must be used, and
  // (1, 1, 0) drops straight onto (1, 0, 0).
  EXPECT_LT((closestPointOnTriangle({1, 1, 0}, a, b, 0.5 * b) - Eigen::Vector3d(1, 0, 0)).norm(), 1e-12);
  EXPECT_LT((closestPointOnTriangle({1, 1, 0}, c, c, c) - c).norm(), 1e-12);
}

TEST(PointMeshDistanceTests, BoundaryPolylineAsDegenerateTriangles) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  polyDataToMatrices(zorvane::test::makeHemisphere(10.0, 6, 12), V, F);
  const auto loops = boundaryLoops(F);
  ASSERT_EQ(loops.size(), 1u);
  const std::vector<int>& loop = loops[0];
  // Each triangle stands for one edge of the rim, so the tree built on E measures the distance to
  // the curve and ignores the hemisphere's faces, although V still holds all its points.
  const Eigen::MatrixXi E = loopEdgeTriangles(loop);
  PointMeshDistance tree(V, E);
  std::mt19937 rng(3);
  for (int q = 0; q < 200; ++q) {
    const Eigen::Vector3d p = randomPoint(rng, 15.0);
    // Nearest point of the closed polyline, segment by segment.
    double best = std::numeric_limits<double>::infinity();
    Eigen::Vector3d bestPoint;
    for (size_t i = 0; i < loop.size(); ++i) {
      const Eigen::Vector3d s0 = V.row(loop[i]).transpose();
      // The modulo joins the last point to the first; without it the closing segment would be
      // missing from the expected answer.
      const Eigen::Vector3d s1 = V.row(loop[(i + 1) % loop.size()]).transpose();
      // t is the position of the projection along the segment, clamped so that points beyond an
      // end map to that end. The division needs segments of non-zero length.
      const double t = std::clamp((p - s0).dot(s1 - s0) / (s1 - s0).squaredNorm(), 0.0, 1.0);
      const Eigen::Vector3d c = s0 + t * (s1 - s0);
      if ((c - p).squaredNorm() < best) {
        best = (c - p).squaredNorm();
        bestPoint = c;
      }
    }
    const auto r = tree.closestPoint(p);
    ASSERT_NEAR(r.squaredDistance, best, 1e-9 * (1.0 + best));
    // Comparing points as well as distances needs a single nearest point: a query equally far from
    // two parts of the rim could rightly return either.
    ASSERT_LT((r.point - bestPoint).norm(), 1e-6);
    ASSERT_GE(r.face, 0);
  }
}

TEST(PointMeshDistanceTests, EmptyAndInvalidMeshes) {
  // The empty matrices keep their three columns. With no face to find, the query reports face -1
  // at infinite distance instead of throwing, so callers can test the index.
  PointMeshDistance empty(Eigen::MatrixXd(0, 3), Eigen::MatrixXi(0, 3));
  const auto r = empty.closestPoint({1, 2, 3});
  EXPECT_EQ(r.face, -1);
  EXPECT_EQ(r.squaredDistance, std::numeric_limits<double>::infinity());
  Eigen::MatrixXi F(1, 3);
  F << 0, 1, 2;
  // Two points allow the indices 0 and 1, so corner 2 is out of range and the constructor must
  // refuse the mesh before any query.
  EXPECT_THROW(PointMeshDistance(Eigen::MatrixXd::Zero(2, 3), F), std::invalid_argument);
}
