#include "Optimize/Function/GramDecomposition.h"

#include <tbb/blocked_range.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "Common/Logging.h"
#include "Common/ParallelFor.h"
#include "Utils/BlockedProducts.h"
#include "Utils/SymmetricEigen.h"

namespace zorvane {

namespace {

using ColumnMajorView = Eigen::Map<const Eigen::MatrixXd, 0, Eigen::OuterStride<>>;
using ColumnMajorTarget = Eigen::Map<Eigen::MatrixXd, 0, Eigen::OuterStride<>>;

}  // namespace

void WeighShapes(const Eigen::Ref<const RowMajorShapeMatrix>& H, double minimumVariance,
                 Eigen::Ref<RowMajorShapeMatrix> Q, Eigen::VectorXd& W, bool& reported) {
  const Eigen::Index M = H.rows();
  const Eigen::Index N = H.cols();
  if (Q.rows() != M || Q.cols() != N) {
    throw std::invalid_argument("The weighted shapes must have the size of the shape matrix");
  }
  W.setZero(N);
  if (N == 0 || M == 0) {
    return;
  }
  // The row-major M x N matrices are the column-major N x M matrices of their transposes.
  const ColumnMajorView Ht(H.data(), N, M, Eigen::OuterStride<>(H.outerStride()));
  ColumnMajorTarget Qt(Q.data(), N, M, Eigen::OuterStride<>(Q.outerStride()));

  // The smaller of H Hᵀ (M x M, through the values) and Hᵀ H (N x N, through the shapes).
  const bool throughValues = M < N;
  const Eigen::MatrixXd S = throughValues ? GramOfColumns(Ht) : GramOfRows(Ht);
  if (!S.allFinite()) {
    throw std::runtime_error("The covariance of the shapes holds values that are not finite: the particle positions "
                             "are no longer finite numbers");
  }
  SymmetricEigen eigen;
  if (!DecomposeSymmetric(S, eigen)) {
    if (!reported) {
      reported = true;
      ZV_LOG_WARNING("The covariance of the {} shapes could not be decomposed; the correspondence term uses its "
                     "minimum variance alone until it can",
                     N);
    }
    Q = H / minimumVariance;
    return;
  }

  // (S / (N - 1) + a I)⁻¹ = E diag(s) Eᵀ with s_j = 1 / (|λ_j| / (N - 1) + a), formed
  // as the symmetric product of E diag(√s) with itself (half the work of E diag(s) Eᵀ).
  const Eigen::Index k = S.rows();
  const double samples = std::max<double>(static_cast<double>(N) - 1.0, 1.0);
  Eigen::MatrixXd weighted = eigen.vectors;
  for (Eigen::Index j = 0; j < k; ++j) {
    weighted.col(j) *= std::sqrt(1.0 / (std::abs(eigen.values(j)) / samples + minimumVariance));
  }
  const Eigen::MatrixXd inverse = GramOfRows(weighted);
  if (throughValues) {
    // Q = (H Hᵀ / (N - 1) + a I)⁻¹ H, that is Qᵀ = Hᵀ · inverseᵀ.
    MultiplyInto(Ht, false, inverse, true, Qt);
  } else {
    // Q = H (Hᵀ H / (N - 1) + a I)⁻¹, that is Qᵀ = inverseᵀ · Hᵀ.
    MultiplyInto(inverse, true, Ht, false, Qt);
  }
  // The solver's values increase; the terms read them largest first. Through the values
  // the last N - M stay 0.
  for (Eigen::Index j = 0; j < k; ++j) {
    W(j) = std::abs(eigen.values(k - 1 - j));
  }
}

void CentreRows(const vnl_matrix<double>& X, vnl_matrix<double>& mean, RowMajorShapeMatrix& centred) {
  const unsigned int M = X.rows();
  const unsigned int N = X.cols();
  mean.set_size(M, 1);
  centred.resize(M, N);
  // Rows are independent (each one's sum runs over its columns in order): in parallel
  // when there is enough of them to pay for waking the workers.
  const auto centre = [&](const tbb::blocked_range<unsigned int>& rows) {
    for (unsigned int i = rows.begin(); i != rows.end(); ++i) {
      const double* row = X.data_array()[i];
      double sum = 0.0;
      for (unsigned int j = 0; j < N; ++j) {
        sum += row[j];
      }
      const double m = N > 0 ? sum / N : 0.0;
      mean.data_array()[i][0] = m;
      for (unsigned int j = 0; j < N; ++j) {
        centred(i, j) = row[j] - m;
      }
    }
  };
  const tbb::blocked_range<unsigned int> all(0, M, 256);
  if (uint64_t{M} * N < kParallelCentringSize) {
    centre(all);
  } else {
    zorvane::parallelFor(all, centre);
  }
}

EntropyStepAndEnergy EntropyOf(const Eigen::VectorXd& W, double minimumVariance) {
  double smallest = std::numeric_limits<double>::max();
  double logSum = 0.0;
  for (Eigen::Index j = 0; j < W.size(); ++j) {
    const double value = W(j) * W(j) + minimumVariance;
    smallest = std::min(smallest, value);
    logSum += std::log(value);
  }
  return {smallest, 0.5 * logSum};
}

}  // namespace zorvane
