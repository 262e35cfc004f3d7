#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <Eigen/Dense>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "Utils/BlockedProducts.h"
#include "Utils/PrincipalModes.h"
#include "Utils/SymmetricEigen.h"

namespace zorvane {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

MatrixXd randomMatrix(Eigen::Index rows, Eigen::Index cols, unsigned int seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal;
  MatrixXd m(rows, cols);
  for (Eigen::Index i = 0; i < m.size(); ++i) {
    m.data()[i] = normal(random);
  }
  return m;
}

//! The largest magnitude of the entries (0 without entries).
double maxAbs(const MatrixXd& m) { return m.size() == 0 ? 0.0 : m.cwiseAbs().maxCoeff(); }

bool sameBits(const MatrixXd& a, const MatrixXd& b) {
  return a.rows() == b.rows() && a.cols() == b.cols() &&
         std::memcmp(a.data(), b.data(), static_cast<size_t>(a.size()) * sizeof(double)) == 0;
}

//! f's result on one thread and on eight.
std::pair<MatrixXd, MatrixXd> onOneAndEightThreads(const std::function<MatrixXd()>& f) {
  MatrixXd one, eight;
  {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    one = f();
  }
  {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 8);
    eight = f();
  }
  return {one, eight};
}

TEST(BlockedProducts, AgreeWithPlainProductsAcrossBlockEdges) {
  // Sizes below, at and across the blocks of 128 columns and 512 rows, and empty ones.
  struct Case {
    Eigen::Index rows, cols, inner;
  };
  for (const Case& c : {Case{1, 1, 1}, Case{5, 3, 7}, Case{128, 129, 40}, Case{600, 300, 257}, Case{0, 4, 3},
                        Case{4, 0, 3}, Case{4, 3, 0}}) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols) + " over " + std::to_string(c.inner));
    const MatrixXd A = randomMatrix(c.rows, c.inner, 1);
    const MatrixXd B = randomMatrix(c.inner, c.cols, 2);
    const double scale = 1e-13 * (static_cast<double>(c.inner) + 1.0);
    MatrixXd C(c.rows, c.cols);
    MultiplyInto(A, false, B, false, C);
    EXPECT_LE(maxAbs(C - A * B), scale);
    const MatrixXd At = A.transpose(), Bt = B.transpose();
    MultiplyInto(At, true, Bt, true, C);
    EXPECT_LE(maxAbs(C - A * B), scale);

    const MatrixXd rows = GramOfRows(A), columns = GramOfColumns(A);
    EXPECT_LE(maxAbs(rows - A * At), scale);
    EXPECT_LE(maxAbs(columns - At * A), scale);
    EXPECT_TRUE(sameBits(rows, rows.transpose())) << "exactly symmetric";
    EXPECT_TRUE(sameBits(columns, columns.transpose())) << "exactly symmetric";
  }
  // A block of a larger matrix (an outer stride above its rows).
  const MatrixXd big = randomMatrix(300, 200, 3);
  const MatrixXd part = big.block(10, 20, 150, 160);
  EXPECT_LE((GramOfColumns(big.block(10, 20, 150, 160)) - part.transpose() * part).cwiseAbs().maxCoeff(), 1e-10);

  MatrixXd wrong(3, 3);
  EXPECT_THROW(MultiplyInto(MatrixXd::Ones(3, 4), false, MatrixXd::Ones(4, 2), false, wrong), std::invalid_argument);
  EXPECT_THROW(MultiplyInto(MatrixXd::Ones(3, 4), false, MatrixXd::Ones(3, 3), false, wrong), std::invalid_argument);
}

TEST(BlockedProducts, SameBitsOnOneAndEightThreads) {
  const MatrixXd A = randomMatrix(1100, 400, 4);
  const MatrixXd B = randomMatrix(400, 700, 5);
  const auto product = onOneAndEightThreads([&] {
    MatrixXd C(1100, 700);
    MultiplyInto(A, false, B, false, C);
    return C;
  });
  EXPECT_TRUE(sameBits(product.first, product.second));
  const auto gram = onOneAndEightThreads([&] { return GramOfColumns(A); });
  EXPECT_TRUE(sameBits(gram.first, gram.second));
  const auto outer = onOneAndEightThreads([&] { return GramOfRows(B); });
  EXPECT_TRUE(sameBits(outer.first, outer.second));
}

TEST(SymmetricEigen, DecomposesSymmetricMatrices) {
  // Orders on both sides of the blocks of the back transformation, a 1 x 1 matrix and a
  // matrix with a repeated eigenvalue (a Gram matrix of rank 3).
  const MatrixXd low = randomMatrix(3, 40, 6);
  for (const MatrixXd& S : {MatrixXd(MatrixXd::Constant(1, 1, 2.5)), MatrixXd(randomMatrix(7, 7, 7) + randomMatrix(7, 7, 7).transpose()),
                            MatrixXd(low.transpose() * low), MatrixXd(GramOfColumns(randomMatrix(500, 300, 8)))}) {
    SCOPED_TRACE("order " + std::to_string(S.rows()));
    SymmetricEigen e;
    ASSERT_TRUE(DecomposeSymmetric(S, e));
    const double size = S.cwiseAbs().maxCoeff();
    const Eigen::SelfAdjointEigenSolver<MatrixXd> reference(S);
    EXPECT_LE((e.values - reference.eigenvalues()).cwiseAbs().maxCoeff(), 1e-12 * size * S.rows());
    EXPECT_LE((S * e.vectors - e.vectors * e.values.asDiagonal()).cwiseAbs().maxCoeff(), 1e-12 * size * S.rows());
    EXPECT_LE((e.vectors.transpose() * e.vectors - MatrixXd::Identity(S.rows(), S.rows())).cwiseAbs().maxCoeff(),
              1e-12 * S.rows());

    // The largest few: the same values, and eigenvectors of them.
    for (Eigen::Index count : {Eigen::Index{1}, std::min<Eigen::Index>(3, S.rows()), S.rows()}) {
      SymmetricEigen top;
      ASSERT_TRUE(DecomposeSymmetricLargest(S, count, top));
      ASSERT_EQ(top.values.size(), count);
      ASSERT_EQ(top.vectors.cols(), count);
      EXPECT_LE((top.values - e.values.tail(count)).cwiseAbs().maxCoeff(), 1e-12 * size * S.rows());
      EXPECT_LE((S * top.vectors - top.vectors * top.values.asDiagonal()).cwiseAbs().maxCoeff(),
                1e-11 * size * S.rows());
    }
  }
  SymmetricEigen none;
  EXPECT_TRUE(DecomposeSymmetric(MatrixXd(0, 0), none));
  EXPECT_EQ(none.values.size(), 0);
  ASSERT_TRUE(DecomposeSymmetricLargest(MatrixXd::Identity(4, 4), 9, none));
  EXPECT_EQ(none.values.size(), 4) << "at most the order";
  MatrixXd broken = MatrixXd::Identity(3, 3);
  broken(2, 1) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(DecomposeSymmetric(broken, none));
  EXPECT_FALSE(DecomposeSymmetricLargest(broken, 1, none));
}

TEST(SymmetricEigen, SameBitsOnOneAndEightThreads) {
  const MatrixXd S = GramOfColumns(randomMatrix(800, 600, 9));
  const auto vectors = onOneAndEightThreads([&] {
    SymmetricEigen e;
    EXPECT_TRUE(DecomposeSymmetric(S, e));
    MatrixXd all(S.rows(), S.cols() + 1);
    all << e.vectors, e.values;
    return all;
  });
  EXPECT_TRUE(sameBits(vectors.first, vectors.second));
}

//! The modes as computed through the n x n matrix XᵀX / (n - 1) with Eigen's solver.
void referenceModes(const MatrixXd& X, MatrixXd& modes, VectorXd& values) {
  const Eigen::SelfAdjointEigenSolver<MatrixXd> solver(X.transpose() * X / (X.cols() - 1.0));
  values = solver.eigenvalues();
  modes = X * solver.eigenvectors();
  for (Eigen::Index i = 0; i < modes.cols(); ++i) {
    modes.col(i) /= modes.col(i).norm() + 1e-15;
  }
}

TEST(PrincipalModes, BothMatricesGiveTheModesOfTheSamples) {
  // More rows than samples (through the samples' matrix) and more samples than rows
  // (through the covariance): the same values and, for every value that is not 0, the
  // same mode up to its sign; the values only the larger matrix has are 0 with zero
  // columns.
  for (const auto& [r, n] : {std::pair<Eigen::Index, Eigen::Index>{60, 12}, {12, 60}, {3, 5}, {40, 400}}) {
    SCOPED_TRACE(std::to_string(r) + " rows, " + std::to_string(n) + " samples");
    MatrixXd X = randomMatrix(r, n, static_cast<unsigned int>(r + n));
    X.array().colwise() *= VectorXd::LinSpaced(r, 1.0, 4.0).array();  // distinct spreads
    X = X.colwise() - X.rowwise().mean();
    MatrixXd modes, expectedModes;
    VectorXd values, expectedValues;
    ASSERT_EQ(ComputePrincipalModes(X, modes, values), ModesOutcome::computed);
    referenceModes(X, expectedModes, expectedValues);
    ASSERT_EQ(values.size(), n);
    ASSERT_EQ(modes.rows(), r);
    ASSERT_EQ(modes.cols(), n);
    const double largest = expectedValues.maxCoeff();
    EXPECT_LE((values - expectedValues).cwiseAbs().maxCoeff(), 1e-12 * largest * n);
    for (Eigen::Index i = 0; i < n; ++i) {
      if (expectedValues(i) > 1e-9 * largest) {
        const double sign = modes.col(i).dot(expectedModes.col(i)) < 0.0 ? -1.0 : 1.0;
        EXPECT_LE((modes.col(i) - sign * expectedModes.col(i)).cwiseAbs().maxCoeff(), 1e-9) << "mode " << i;
      }
    }
    if (r < n) {
      // The samples span at most r directions: n - r zero values and columns come first.
      EXPECT_EQ(values.head(n - r).cwiseAbs().maxCoeff(), 0.0);
      EXPECT_EQ(modes.leftCols(n - r).cwiseAbs().maxCoeff(), 0.0);
    }

    // The leading modes alone are the last columns of all of them.
    for (Eigen::Index count : {Eigen::Index{1}, Eigen::Index{3}, n}) {
      MatrixXd leading;
      VectorXd leadingValues;
      ASSERT_EQ(ComputeLeadingPrincipalModes(X, count, leading, leadingValues), ModesOutcome::computed);
      ASSERT_EQ(leading.cols(), count);
      EXPECT_LE((leadingValues - values.tail(count)).cwiseAbs().maxCoeff(), 1e-12 * largest * n);
      for (Eigen::Index i = 0; i < count; ++i) {
        const Eigen::Index k = n - count + i;
        if (values(k) > 1e-9 * largest) {
          EXPECT_NEAR(std::abs(leading.col(i).dot(modes.col(k))), 1.0, 1e-9) << "mode " << k;
        }
      }
    }
  }
}

TEST(PrincipalModes, SamplesWithoutVariationAndBadInput) {
  // Identical samples: every value 0 and every mode column 0, on both matrices.
  for (Eigen::Index r : {2, 30}) {
    MatrixXd modes;
    VectorXd values;
    ASSERT_EQ(ComputePrincipalModes(MatrixXd::Zero(r, 6), modes, values), ModesOutcome::computed);
    EXPECT_EQ(values.cwiseAbs().maxCoeff(), 0.0);
    EXPECT_EQ(modes.cwiseAbs().maxCoeff(), 0.0);
  }
  MatrixXd modes;
  VectorXd values;
  EXPECT_THROW(ComputePrincipalModes(MatrixXd::Zero(4, 1), modes, values), std::invalid_argument);
  MatrixXd huge = MatrixXd::Zero(3, 4);
  huge(0, 0) = 1e200;
  huge(0, 1) = -1e200;
  EXPECT_EQ(ComputePrincipalModes(huge, modes, values), ModesOutcome::notFinite);
  EXPECT_EQ(ComputePrincipalModes(MatrixXd(huge.transpose()), modes, values), ModesOutcome::notFinite);
}

}  // namespace
}  // namespace zorvane
