#include "Utils/PrincipalModes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "Utils/BlockedProducts.h"
#include "Utils/SymmetricEigen.h"

namespace zorvane {

namespace {

bool decompose(const Eigen::MatrixXd& matrix, Eigen::Index count, SymmetricEigen& result) {
  return count == matrix.rows() ? DecomposeSymmetric(matrix, result)
                                : DecomposeSymmetricLargest(matrix, count, result);
}

//! Through the n x n matrix XᵀX / (n - 1): the modes X·V, each column divided by (its
//! norm + 1e-15).
ModesOutcome throughSamples(const Eigen::MatrixXd& X, double factor, Eigen::Index count, Eigen::MatrixXd& modes,
                            Eigen::VectorXd& values) {
  Eigen::MatrixXd gram = GramOfColumns(X);
  gram *= factor;
  if (!gram.allFinite()) {
    return ModesOutcome::notFinite;
  }
  SymmetricEigen eigen;
  if (!decompose(gram, count, eigen)) {
    return ModesOutcome::notConverged;
  }
  modes.resize(X.rows(), count);
  MultiplyInto(X, false, eigen.vectors, false, modes);
  for (Eigen::Index i = 0; i < count; ++i) {
    modes.col(i) /= modes.col(i).norm() + 1e-15;
  }
  values = eigen.values;
  return ModesOutcome::computed;
}

//! Through the r x r covariance X Xᵀ / (n - 1) (r < n). Its unit eigenvector u with the
//! value λ is the mode X·v / (‖X·v‖ + 1e-15) of the n x n matrix's eigenvector
//! v = Xᵀu / ‖Xᵀu‖, up to its sign: X·v = σ u with σ = ‖Xᵀu‖ = √(λ (n - 1)). The n - r
//! values that only the n x n matrix has are 0, with zero columns, and take their place
//! in the increasing order (after any value that rounding left slightly negative).
ModesOutcome throughRows(const Eigen::MatrixXd& X, double factor, Eigen::Index count, Eigen::MatrixXd& modes,
                         Eigen::VectorXd& values) {
  const Eigen::Index r = X.rows(), n = X.cols();
  Eigen::MatrixXd covariance = GramOfRows(X);
  covariance *= factor;
  if (!covariance.allFinite()) {
    return ModesOutcome::notFinite;
  }
  SymmetricEigen eigen;
  if (!decompose(covariance, std::min(count, r), eigen)) {
    return ModesOutcome::notConverged;
  }
  // The computed values (increasing) with the zeros placed among them; -1 is a zero.
  std::vector<Eigen::Index> order;
  const Eigen::Index computed = eigen.values.size();
  Eigen::Index i = 0;
  for (; i < computed && eigen.values(i) < 0.0; ++i) {
    order.push_back(i);
  }
  order.insert(order.end(), static_cast<size_t>(n - r), -1);
  for (; i < computed; ++i) {
    order.push_back(i);
  }
  const size_t skip = order.size() - static_cast<size_t>(count);
  modes = Eigen::MatrixXd::Zero(r, count);
  values = Eigen::VectorXd::Zero(count);
  for (Eigen::Index c = 0; c < count; ++c) {
    const Eigen::Index k = order[skip + static_cast<size_t>(c)];
    if (k < 0) {
      continue;
    }
    const double sigma = std::sqrt(std::max(eigen.values(k), 0.0) / factor);
    values(c) = eigen.values(k);
    modes.col(c) = eigen.vectors.col(k) * (sigma / (sigma + 1e-15));
  }
  return ModesOutcome::computed;
}

ModesOutcome modesOf(const Eigen::MatrixXd& X, Eigen::Index count, Eigen::MatrixXd& modes, Eigen::VectorXd& values) {
  const Eigen::Index n = X.cols();
  if (n < 2) {
    throw std::invalid_argument("The principal modes need at least two samples");
  }
  count = std::clamp<Eigen::Index>(count, 0, n);
  const double factor = 1.0 / static_cast<double>(static_cast<uint32_t>(n) - 1u);
  return X.rows() >= n ? throughSamples(X, factor, count, modes, values) : throughRows(X, factor, count, modes, values);
}

}  // namespace

ModesOutcome ComputePrincipalModes(const Eigen::MatrixXd& X, Eigen::MatrixXd& modes, Eigen::VectorXd& values) {
  return modesOf(X, X.cols(), modes, values);
}

ModesOutcome ComputeLeadingPrincipalModes(const Eigen::MatrixXd& X, Eigen::Index count, Eigen::MatrixXd& modes,
                                          Eigen::VectorXd& values) {
  return modesOf(X, count, modes, values);
}

}  // namespace zorvane
