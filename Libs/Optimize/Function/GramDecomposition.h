#pragma once

#include <Eigen/Core>

namespace zorvane {

//! The decomposition of the shapes' Gram matrix G = Hᵀ H that the ensemble correspondence
//! terms build every iteration: G = U diag(W) Uᵀ with the columns of U orthonormal and
//! W ≥ 0 in decreasing order, as a singular value decomposition of G gives them (the
//! eigenvalues' magnitudes: rounding can leave the smallest slightly negative).
//!
//! The symmetric eigen-solver always finishes; it prints nothing. A G holding a value
//! that is not finite raises std::runtime_error (the particles themselves are then no
//! longer finite and the run cannot go on). Should the solver report no convergence,
//! the result is U = I, W = 0, which leaves only the minimum variance in the term, and
//! the failure is logged once: the first time `reported` is false, which it then sets.
void DecomposeGram(const Eigen::MatrixXd& G, Eigen::MatrixXd& U, Eigen::VectorXd& W, bool& reported);

}  // namespace zorvane
