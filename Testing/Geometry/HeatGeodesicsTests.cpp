#include "Support/EigenMeshes.h"
#include "Geometry/HeatGeodesics.h"
#include "Support/ShapeMakers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zorvane::geometry;
using zorvane::test::polyDataToMatrices;

TEST(HeatGeodesicsTests, FlatSquareMatchesEuclidean) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  const int n = 60;
  polyDataToMatrices(zorvane::test::makeFlatSquare(n, 1.0), V, F);
  HeatGeodesicSolver solver(V, F);
  // Sources at the centre, a corner and off-centre. The relative error is measured
  // beyond 18 edge lengths from the source, where the discretisation error near a
  // point source has died out.
  for (int source : {(n / 2) * (n + 1) + n / 2, 0, 25 * (n + 1) + 36}) {
    const Eigen::VectorXd d = solver.computeDistance(source);
    EXPECT_EQ(d(source), 0.0);
    double worst = 0.0, sum = 0.0;
    int count = 0;
    for (Eigen::Index v = 0; v < V.rows(); ++v) {
      const double e = (V.row(v) - V.row(source)).norm();
      ASSERT_GE(d(v), 0.0);
      if (e > 0.3) {
        worst = std::max(worst, std::abs(d(v) - e) / e);
        sum += std::abs(d(v) - e) / e;
        ++count;
      }
    }
    EXPECT_LT(worst, 0.03) << "source " << source;
    EXPECT_LT(sum / count, 0.015) << "source " << source;
  }
}

TEST(HeatGeodesicsTests, SpherePoleToPole) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  polyDataToMatrices(zorvane::test::makeIcosphere(10.0, 5), V, F);
  HeatGeodesicSolver solver(V, F);
  // Icosahedron vertices 0 and 3 are antipodal.
  ASSERT_NEAR((V.row(0) + V.row(3)).norm(), 0.0, 1e-9);
  const Eigen::VectorXd d = solver.computeDistance(0);
  EXPECT_NEAR(d(3), M_PI * 10.0, 0.03 * M_PI * 10.0);
  EXPECT_NEAR(d.maxCoeff(), M_PI * 10.0, 0.03 * M_PI * 10.0);
  // Everywhere close to the great-circle distance.
  for (Eigen::Index v = 0; v < V.rows(); ++v) {
    const double exact = 10.0 * std::acos(std::clamp(V.row(v).dot(V.row(0)) / 100.0, -1.0, 1.0));
    ASSERT_NEAR(d(v), exact, 0.03 * M_PI * 10.0) << v;
  }
}

TEST(HeatGeodesicsTests, DisconnectedPartsAreInfinitelyFar) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  polyDataToMatrices(zorvane::test::makeTwoSpheres(10.0, 3, 30.0), V, F);
  const Eigen::Index half = V.rows() / 2;
  // A vertex that no face uses.
  V.conservativeResize(V.rows() + 1, 3);
  V.row(V.rows() - 1) << 0, 0, 0;
  HeatGeodesicSolver solver(V, F);
  for (int source : {0, static_cast<int>(half) + 3}) {
    const Eigen::VectorXd d = solver.computeDistance(source);
    const bool first = source < half;
    for (Eigen::Index v = 0; v < 2 * half; ++v) {
      const bool same = (v < half) == first;
      if (same) {
        ASSERT_TRUE(std::isfinite(d(v)));
        ASSERT_LE(d(v), 0.03 * M_PI * 10.0 + M_PI * 10.0);
      } else {
        ASSERT_EQ(d(v), std::numeric_limits<double>::infinity());
      }
    }
    EXPECT_EQ(d(V.rows() - 1), std::numeric_limits<double>::infinity());
  }
  const Eigen::VectorXd self = solver.computeDistance(static_cast<int>(V.rows() - 1));
  EXPECT_EQ(self(V.rows() - 1), 0.0);
  EXPECT_EQ(self(0), std::numeric_limits<double>::infinity());
}

TEST(HeatGeodesicsTests, DegenerateTrianglesStayFinite) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  polyDataToMatrices(zorvane::test::makeFlatSquare(10, 1.0), V, F);
  // Collapse vertex (5, 5) onto its neighbour (6, 5): the faces on that edge get zero
  // area and an edge of length zero.
  const int c = 5 * 11 + 5;
  V.row(c) = V.row(c + 1);
  HeatGeodesicSolver solver(V, F);
  const Eigen::VectorXd d = solver.computeDistance(0);
  EXPECT_TRUE(d.allFinite());
  EXPECT_NEAR(d(120), std::sqrt(2.0), 0.05 * std::sqrt(2.0));
}

TEST(HeatGeodesicsTests, RejectsBadInput) {
  Eigen::MatrixXd V = Eigen::MatrixXd::Zero(3, 3);
  V(1, 0) = 1;
  V(2, 1) = 1;
  Eigen::MatrixXi F(1, 3);
  F << 0, 1, 3;
  EXPECT_THROW(HeatGeodesicSolver(V, F), std::invalid_argument);
  F << 0, 1, 2;
  HeatGeodesicSolver solver(V, F);
  EXPECT_THROW(solver.computeDistance(3), std::out_of_range);
  EXPECT_THROW(solver.computeDistance(-1), std::out_of_range);
  const Eigen::VectorXd d = solver.computeDistance(0);
  EXPECT_EQ(d(0), 0.0);
  EXPECT_GT(d(1), 0.0);
  EXPECT_TRUE(d.allFinite());
}

TEST(HeatGeodesicsTests, SurfacePointSource) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  const int n = 60;
  polyDataToMatrices(zorvane::test::makeFlatSquare(n, 1.0), V, F);
  HeatGeodesicSolver solver(V, F);
  // All weight on one corner is that corner's vertex source, bit for bit (on the open
  // square both boundary handling paths are exercised: an interior and a corner face).
  for (int face : {2 * (n / 2) * n + n, 0}) {
    for (int k = 0; k < 3; ++k) {
      Eigen::Vector3d w = Eigen::Vector3d::Zero();
      w(k) = 1.0;
      ASSERT_TRUE(solver.computeDistance(face, w) == solver.computeDistance(F(face, k))) << face << " " << k;
    }
  }
  // A point inside a face: zero at the point (interpolated), Euclidean far from it.
  const int face = 2 * (25 * n + 36) + 1;
  const Eigen::Vector3d w(0.2, 0.3, 0.5);
  const Eigen::RowVector3d p = w(0) * V.row(F(face, 0)) + w(1) * V.row(F(face, 1)) + w(2) * V.row(F(face, 2));
  const Eigen::VectorXd d = solver.computeDistance(face, w);
  EXPECT_NEAR(w(0) * d(F(face, 0)) + w(1) * d(F(face, 1)) + w(2) * d(F(face, 2)), 0.0, 0.1 / n);
  // The interpolated tip of the distance cone sits a little above its true value, so
  // the shift leaves the far field short by a fraction of an edge length.
  double worst = 0.0;
  for (Eigen::Index v = 0; v < V.rows(); ++v) {
    const double e = (V.row(v) - p).norm();
    ASSERT_GE(d(v), 0.0);
    if (e > 0.3) worst = std::max(worst, std::abs(d(v) - e) - 0.02 * e);
  }
  EXPECT_LT(worst, 0.75 / n);

  EXPECT_THROW(solver.computeDistance(static_cast<int>(F.rows()), w), std::out_of_range);
  EXPECT_THROW(solver.computeDistance(-1, w), std::out_of_range);
}

TEST(HeatGeodesicsTests, SurfacePointOffItsComponentIsInfinitelyFar) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  polyDataToMatrices(zorvane::test::makeTwoSpheres(10.0, 3, 30.0), V, F);
  HeatGeodesicSolver solver(V, F);
  const Eigen::VectorXd d = solver.computeDistance(7, Eigen::Vector3d(1.0 / 3, 1.0 / 3, 1.0 / 3));
  const Eigen::Index half = V.rows() / 2;
  EXPECT_TRUE(d.head(half).allFinite());
  EXPECT_TRUE((d.tail(half).array() == std::numeric_limits<double>::infinity()).all());
}
