#pragma once

// Eigendecompositions of the symmetric matrices of the shape-model computations (Gram
// and covariance matrices of shape populations), by LAPACK on OpenBLAS's single-threaded
// build. That build is not safe to enter from two threads at once, so the LAPACK steps
// of all decompositions of the process take turns; the back transformation of the full
// decomposition runs in fixed blocks of columns side by side (zorvane::parallelFor), so
// it never starts threads beside oneTBB's workers.
//
// The results are the same on 1 and N threads and from run to run. All functions are
// safe to call from many threads at once.

#include <Eigen/Core>

namespace zorvane {

//! Eigenvalues in increasing order, and the orthonormal eigenvectors as the columns of
//! `vectors`, in the same order.
struct SymmetricEigen {
  Eigen::VectorXd values;
  Eigen::MatrixXd vectors;
};

//! Every eigenvalue and eigenvector of the symmetric matrix whose lower triangle
//! `matrix` holds (the upper triangle is not read), by divide and conquer: Householder
//! reduction to a tridiagonal matrix, divide and conquer on it, and the reduction's
//! reflections applied to its eigenvectors in blocks of columns side by side.
//! False when the matrix holds values that are not finite or the solver does not
//! converge; `result` is then unspecified.
bool DecomposeSymmetric(const Eigen::MatrixXd& matrix, SymmetricEigen& result);

//! The `count` largest eigenvalues (at most the order of the matrix; increasing, the
//! largest last) and their eigenvectors, by the relatively robust representations
//! solver, which finds a few eigenvectors in a fraction of the time of all of them.
//! Returns as DecomposeSymmetric does.
bool DecomposeSymmetricLargest(const Eigen::MatrixXd& matrix, Eigen::Index count, SymmetricEigen& result);

}  // namespace zorvane
