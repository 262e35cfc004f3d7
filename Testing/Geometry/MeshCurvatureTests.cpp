/*
 * Compares discrete curvatures with values known in closed form, on a sphere, a saddle and a flat
 * grid, and asks for zeros on a patch of two triangles. The tests share no state: each fills its
 * own V and F and passes them to free functions that give one value per vertex. Principal
 * curvatures come back through two output vectors, the larger one first.
 */
#include "Support/EigenMeshes.h"
#include "Geometry/MeshCurvature.h"
#include "Support/ShapeMakers.h"

#include <gtest/gtest.h>

using namespace zorvane::geometry;
using zorvane::test::polyDataToMatrices;

TEST(MeshCurvatureTests, SphereHasCurvatureOneOverRadius) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  polyDataToMatrices(zorvane::test::makeIcosphere(10.0, 5), V, F);
  Eigen::VectorXd kmax, kmin;
  principalCurvatures(V, F, kmax, kmin);
  const Eigen::VectorXd H = meanCurvature(V, F);
  for (Eigen::Index v = 0; v < V.rows(); ++v) {
    ASSERT_NEAR(kmax(v), 0.1, 0.005) << v;
    ASSERT_NEAR(kmin(v), 0.1, 0.005) << v;
    ASSERT_GE(kmax(v), kmin(v));
    ASSERT_NEAR(H(v), 0.1, 0.005) << v;
  }
}

TEST(MeshCurvatureTests, SaddleHasCurvaturesOfOppositeSign) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  const int n = 40;
  polyDataToMatrices(zorvane::test::makeSaddlePatch(n, 1.0), V, F);
  Eigen::VectorXd kmax, kmin;
  principalCurvatures(V, F, kmax, kmin);
  // z = x^2 - y^2 at the origin: principal curvatures +2 and -2 (up to the normal's sign).
  const int centre = (n / 2) * (n + 1) + n / 2;
  // With 41 points to a row, the centre is 20 * 41 + 20 = 840. If the patch were numbered
  // otherwise, this stops the test before a wrong vertex is judged.
  ASSERT_NEAR(V.row(centre).norm(), 0.0, 1e-12);
  EXPECT_GT(kmax(centre), 0.0);
  EXPECT_LT(kmin(centre), 0.0);
  EXPECT_NEAR(kmax(centre), 2.0, 0.1);
  EXPECT_NEAR(kmin(centre), -2.0, 0.1);
  EXPECT_NEAR(meanCurvature(V, F)(centre), 0.0, 0.05);
}

TEST(MeshCurvatureTests, TinyNeighbourhoodsGiveZero) {
  Eigen::MatrixXd V(4, 3);
  V << 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1;
  Eigen::MatrixXi F(2, 3);
  F << 0, 1, 2, 0, 2, 3;
  Eigen::VectorXd kmax, kmin;
  principalCurvatures(V, F, kmax, kmin);
  // The tolerance of 0.0 accepts exact zeros only, not small values or NaN.
  EXPECT_TRUE(kmax.isZero(0.0));
  EXPECT_TRUE(kmin.isZero(0.0));
}

TEST(MeshCurvatureTests, AngleDefectsOfClosedSurfaceSumToFourPi) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  polyDataToMatrices(zorvane::test::makeIcosphere(3.0, 3), V, F);
  const Eigen::VectorXd K = gaussianCurvature(V, F);
  // By Gauss-Bonnet the angle defects of a sphere-like mesh sum to 4 pi at any radius or
  // resolution, so the tolerance covers rounding alone. Values divided by vertex area would not
  // give this sum.
  EXPECT_NEAR(K.sum(), 4.0 * M_PI, 1e-9);
  EXPECT_GT(K.minCoeff(), 0.0);
  // A flat grid has no defect at interior vertices.
  polyDataToMatrices(zorvane::test::makeFlatSquare(4, 1.0), V, F);
  EXPECT_NEAR(gaussianCurvature(V, F)(2 * 5 + 2), 0.0, 1e-12);
}
