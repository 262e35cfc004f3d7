#include "Optimize/Function/GramDecomposition.h"

#include <tbb/blocked_range.h>
#include <tbb/partitioner.h>

#include "Common/ParallelFor.h"

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "Common/Logging.h"

namespace zorvane {

void ForEachRowBlock(unsigned int rows, bool parallel, const std::function<void(unsigned int, unsigned int)>& f) {
  const unsigned int blocks = std::max(1u, rows / kProductBlockRows);
  const auto block = [&](unsigned int b) {
    const unsigned int first = b * kProductBlockRows;
    f(first, b + 1 == blocks ? rows - first : kProductBlockRows);
  };
  if (!parallel || blocks == 1) {
    for (unsigned int b = 0; b < blocks; ++b) {
      block(b);
    }
    return;
  }
  zorvane::parallelFor(
      tbb::blocked_range<unsigned int>(0, blocks, 1),
      [&](const tbb::blocked_range<unsigned int>& range) {
        for (unsigned int b = range.begin(); b != range.end(); ++b) {
          block(b);
        }
      },
      tbb::simple_partitioner());
}

void DecomposeGram(const Eigen::MatrixXd& G, Eigen::MatrixXd& U, Eigen::VectorXd& W, bool& reported) {
  const Eigen::Index n = G.rows();
  if (!G.allFinite()) {
    throw std::runtime_error("The covariance of the shapes holds values that are not finite: the particle positions "
                             "are no longer finite numbers");
  }
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(G, Eigen::ComputeEigenvectors);
  if (solver.info() != Eigen::Success) {
    if (!reported) {
      reported = true;
      ZV_LOG_WARNING("The covariance of the {} shapes could not be decomposed; the correspondence term uses its "
                     "minimum variance alone until it can",
                     n);
    }
    U = Eigen::MatrixXd::Identity(n, n);
    W = Eigen::VectorXd::Zero(n);
    return;
  }
  // The solver orders the eigenvalues increasingly; the terms read them largest first.
  U = solver.eigenvectors().rowwise().reverse();
  W = solver.eigenvalues().reverse().cwiseAbs();
}

void CentreRows(const vnl_matrix<double>& X, vnl_matrix<double>& mean,
                Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>& centred) {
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

Eigen::VectorXd InverseVarianceWeights(const Eigen::VectorXd& W, double minimumVariance) {
  const Eigen::Index N = W.size();
  const double samples = std::max<double>(static_cast<double>(N) - 1.0, 1.0);
  Eigen::VectorXd s(N);
  for (Eigen::Index j = 0; j < N; ++j) {
    s(j) = 1.0 / (W(j) / samples + minimumVariance);
  }
  return s;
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
