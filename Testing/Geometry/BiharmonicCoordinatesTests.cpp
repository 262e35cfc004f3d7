/*
 * Checks biharmonic coordinate weights on a sphere mesh through properties they must satisfy, not
 * stored values. The fixture rebuilds mesh and handle list before each test. Weights have one row
 * per vertex and one column per handle, so multiplying them by handle positions gives a position
 * for every vertex.
 */
#include <gtest/gtest.h>

#include <Eigen/SparseCore>

#include "Geometry/BiharmonicCoordinates.h"
#include "Support/EigenMeshes.h"
#include "Geometry/MeshOperators.h"
#include "Support/ShapeMakers.h"

namespace {

using zorvane::geometry::biharmonicCoordinates;

class BiharmonicCoordinatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zorvane::test::polyDataToMatrices(zorvane::test::makeIcosphere(10.0, 3), V_, F_);
    // Every fifth vertex is a handle: 0, 5, 10 and so on, without repeats. Column j of the weights
    // belongs to handles_[j].
    for (int i = 0; i < V_.rows(); i += 5) handles_.push_back(i);
  }
  Eigen::MatrixXd V_;
  Eigen::MatrixXi F_;
  std::vector<int> handles_;
};

TEST_F(BiharmonicCoordinatesTest, InterpolatesHandlesAndMinimisesBilaplacianEnergy) {
  Eigen::MatrixXd W;
  ASSERT_TRUE(biharmonicCoordinates(V_, F_, handles_, W));
  ASSERT_EQ(W.rows(), V_.rows());
  ASSERT_EQ(W.cols(), static_cast<Eigen::Index>(handles_.size()));

  std::vector<bool> is_handle(V_.rows(), false);
  for (size_t j = 0; j < handles_.size(); j++) {
    is_handle[handles_[j]] = true;
    Eigen::RowVectorXd unit = Eigen::RowVectorXd::Zero(W.cols());
    unit(j) = 1.0;
    // Exact comparison: a handle's row must be the unit vector itself, with no solver rounding.
    EXPECT_EQ(W.row(handles_[j]), unit);
  }
  // Partition of unity: constants are reproduced.
  EXPECT_LT((W.rowwise().sum().array() - 1.0).abs().maxCoeff(), 1e-9);

  // Stationarity of the energy: (L M^-1 L W) vanishes on the free rows.
  const auto L = zorvane::geometry::cotangentLaplacian(V_, F_);
  const Eigen::VectorXd M = zorvane::geometry::lumpedMass(V_, F_);
  // The parentheses apply L to W first, so each step yields a dense vertices-by-handles matrix and
  // no sparse product L M^-1 L is formed.
  const Eigen::MatrixXd AW = L * (M.cwiseInverse().asDiagonal() * (L * W));
  double worst = 0.0;
  for (Eigen::Index i = 0; i < V_.rows(); i++) {
    if (!is_handle[i]) worst = std::max(worst, AW.row(i).cwiseAbs().maxCoeff());
  }
  // Handle rows are constrained and need not vanish, so they supply the scale that makes this
  // tolerance relative.
  EXPECT_LT(worst, 1e-9 * AW.cwiseAbs().maxCoeff());

  // Handle positions reproduce the sphere to within 1% of its radius (dense handles).
  Eigen::MatrixXd H(handles_.size(), 3);
  for (size_t j = 0; j < handles_.size(); j++) H.row(j) = V_.row(handles_[j]);
  EXPECT_LT(((W * H) - V_).rowwise().norm().maxCoeff(), 0.1);
}

TEST_F(BiharmonicCoordinatesTest, EveryVertexAHandleGivesIdentity) {
  std::vector<int> all(V_.rows());
  for (int i = 0; i < V_.rows(); i++) all[i] = i;
  Eigen::MatrixXd W;
  ASSERT_TRUE(biharmonicCoordinates(V_, F_, all, W));
  // Zero precision demands an exact identity, as no free vertex remains to solve for.
  EXPECT_TRUE(W.isIdentity(0.0));
}

TEST_F(BiharmonicCoordinatesTest, UnusableInputsFail) {
  Eigen::MatrixXd with_isolated(V_.rows() + 1, 3);
  // The added vertex gets index n, which no triangle in F_ uses.
  with_isolated << V_, Eigen::RowVector3d(50, 0, 0);
  struct Case {
    const char* name;
    Eigen::MatrixXd V;
    std::vector<int> handles;
  };
  const int n = static_cast<int>(V_.rows());
  const Case cases[] = {
      {"no handles", V_, {}},
      {"repeated handle", V_, {0, 5, 0}},
      {"handle out of range", V_, {0, n}},
      {"negative handle", V_, {-1}},
      {"vertex in no triangle", with_isolated, handles_},
  };
  for (const Case& c : cases) {
    Eigen::MatrixXd W;
    EXPECT_FALSE(biharmonicCoordinates(c.V, F_, c.handles, W)) << c.name;
  }
}

}  // namespace
