/*
 * Checks the gradient, Laplacian, area, mass and normal operators through identities that hold on
 * triangle meshes, so most tolerances cover rounding alone. Each test builds V and F from a
 * generated shape, applies the operators and compares the result with a hand-derived one. Two
 * tests append a zero-area face or an unused vertex, whose output must be exactly zero.
 */
#include "Support/EigenMeshes.h"
#include "Geometry/MeshOperators.h"
#include "Support/ShapeMakers.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

using namespace zorvane::geometry;
using zorvane::test::polyDataToMatrices;

TEST(MeshOperatorsTests, GradientOfLinearFunctionIsExactPerFace) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  polyDataToMatrices(zorvane::test::makeIcosphere(10.0, 2), V, F);
  // Append a zero-area face: its rows must stay zero.
  const Eigen::Index m = F.rows();
  // conservativeResize keeps the old faces but leaves the new row uninitialised, so it must be
  // filled before use. Corner 0 appears twice there, which makes the area zero.
  F.conservativeResize(m + 1, 3);
  F.row(m) << 0, 0, 1;

  const Eigen::Vector3d a(0.3, -1.2, 2.5);
  // The gradient of a . x + 4 is a itself. The constant 4 must drop out, and on a face only the
  // part of a within its plane can be seen.
  const Eigen::VectorXd u = (V * a).array() + 4.0;
  const Eigen::SparseMatrix<double> G = gradientOperator(V, F);
  // The operator stacks one block of rows per axis: face f has its x part in row f, y in F.rows()
  // + f and z in 2 * F.rows() + f.
  ASSERT_EQ(G.rows(), 3 * F.rows());
  ASSERT_EQ(G.cols(), V.rows());
  const Eigen::VectorXd gu = G * u;
  const Eigen::MatrixXd N = faceNormals(V, F);
  for (Eigen::Index f = 0; f < m; ++f) {
    const Eigen::Vector3d n = N.row(f).transpose();
    const Eigen::Vector3d expected = a - a.dot(n) * n;  // tangential part of a
    const Eigen::Vector3d got(gu(f), gu(F.rows() + f), gu(2 * F.rows() + f));
    ASSERT_LT((got - expected).norm(), 1e-9) << "face " << f;
  }
  for (int d = 0; d < 3; ++d) {
    EXPECT_EQ(gu(d * F.rows() + m), 0.0);
  }
  EXPECT_EQ(N.row(m).norm(), 0.0);
}

TEST(MeshOperatorsTests, LaplacianOfLinearFunctionVanishesInsideFlatGrid) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  const int n = 8;
  polyDataToMatrices(zorvane::test::makeFlatSquare(n, 2.0), V, F);
  const Eigen::SparseMatrix<double> L = cotangentLaplacian(V, F);
  const Eigen::VectorXd u = 3.0 * V.col(0) - 2.0 * V.col(1) + Eigen::VectorXd::Constant(V.rows(), 1.0);
  const Eigen::VectorXd Lu = L * u;
  // Both loops leave out the border, where the triangles do not surround the vertex and the row of
  // a linear function need not cancel.
  for (int j = 1; j < n; ++j) {
    for (int i = 1; i < n; ++i) {
      EXPECT_NEAR(Lu(j * (n + 1) + i), 0.0, 1e-12);
    }
  }
  // Positive semi-definite with constants in the kernel.
  EXPECT_NEAR((L * Eigen::VectorXd::Ones(V.rows())).norm(), 0.0, 1e-12);
  // Any x that is not constant on this connected grid must give a positive energy. With the
  // positive diagonal below, this pins the sign convention: L is the positive Laplacian, not its
  // negative.
  const Eigen::VectorXd x = Eigen::VectorXd::LinSpaced(V.rows(), -1.0, 2.0).array().sin();
  EXPECT_GT(x.dot(L * x), 0.0);
  EXPECT_GT(L.coeff(0, 0), 0.0);
}

TEST(MeshOperatorsTests, LumpedMassSumsToArea) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  polyDataToMatrices(zorvane::test::makeFlatSquare(5, 3.0), V, F);
  EXPECT_NEAR(lumpedMass(V, F).sum(), 9.0, 1e-12);
  EXPECT_NEAR(doubleArea(V, F).sum(), 18.0, 1e-12);

  polyDataToMatrices(zorvane::test::makeIcosphere(10.0, 4), V, F);
  const double area = 0.5 * doubleArea(V, F).sum();
  EXPECT_NEAR(lumpedMass(V, F).sum(), area, 1e-9 * area);
  // The flat faces cut inside the sphere, so the area falls a little short of 4 pi r^2, about
  // 1256.6. The 1 % allows for that, while the mass above is compared with the mesh's own area.
  EXPECT_NEAR(area, 4.0 * M_PI * 100.0, 0.01 * 4.0 * M_PI * 100.0);
}

TEST(MeshOperatorsTests, VertexNormalsAreUnitAndOutward) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  polyDataToMatrices(zorvane::test::makeIcosphere(10.0, 3), V, F);
  // One extra vertex that no face uses.
  V.conservativeResize(V.rows() + 1, 3);
  V.row(V.rows() - 1) << 100, 100, 100;
  const Eigen::MatrixXd N = vertexNormals(V, F);
  for (Eigen::Index v = 0; v + 1 < V.rows(); ++v) {
    EXPECT_NEAR(N.row(v).norm(), 1.0, 1e-12);
    // The sphere is centred on the origin, so a vertex's own direction is its outward normal. A
    // cosine of 0.999 allows about 2.6 degrees, and a flipped winding would give a negative value.
    EXPECT_GT(N.row(v).dot(V.row(v).normalized()), 0.999);
  }
  EXPECT_EQ(N.row(V.rows() - 1).norm(), 0.0);
}
