#pragma once

// The principal modes of a population of centred samples, as the shape statistics and
// the optimizer's mode files compute them.
//
// For X (r x n, one centred sample per column), the modes are the eigenvectors of the
// covariance X·Xᵀ / (n - 1) and the values its eigenvalues, n of them in increasing
// order, as the n x n matrix XᵀX / (n - 1) has them: the mode of the eigenvector v of
// that matrix is X·v divided by (its norm + 1e-15), so a direction without variation
// gives a zero column. The two matrices share their non-zero eigenvalues, and the
// smaller one is decomposed: with more samples than rows (n > r) the r x r covariance,
// whose eigenvectors are the modes, and the n - r eigenvalues that only the larger
// matrix has are 0 with zero columns. The factor 1 / (n - 1) is computed in double
// precision from the count n - 1.
//
// Safe to call from many threads at once; the results do not depend on the thread count.

#include <Eigen/Core>

namespace zorvane {

enum class ModesOutcome {
  computed,
  //! The products of the samples overflowed or were not finite to begin with.
  notFinite,
  //! The eigen-solver did not converge.
  notConverged,
};

//! All n values (increasing) and the r x n modes, column i belonging to value i. Needs
//! n >= 2 (std::invalid_argument otherwise).
ModesOutcome ComputePrincipalModes(const Eigen::MatrixXd& X, Eigen::MatrixXd& modes, Eigen::VectorXd& values);

//! The `count` largest of them (count clamped to 0..n; increasing, the largest last) and
//! their modes (r x count).
ModesOutcome ComputeLeadingPrincipalModes(const Eigen::MatrixXd& X, Eigen::Index count, Eigen::MatrixXd& modes,
                                          Eigen::VectorXd& values);

}  // namespace zorvane
