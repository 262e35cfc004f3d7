#pragma once

#include <vnl/vnl_matrix.h>

#include <Eigen/Core>

#include <cstdint>

namespace zorvane {

//! A shape matrix held row by row, as the shape matrices hold theirs.
using RowMajorShapeMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

//! Below this size (cells of the shape matrix) the terms' per-iteration steps run on the
//! calling thread: the work takes less time than waking the pool's workers, who then
//! spin idle when it is done. The results are the same either way.
constexpr uint64_t kParallelCentringSize = uint64_t{1} << 16;

//! What the ensemble correspondence terms take every iteration from the centred shape
//! matrix H (M value rows, N shape columns) and the minimum variance a:
//! - W, the N eigenvalues of the shapes' Gram matrix G = Hᵀ H, largest first, as their
//!   magnitudes (rounding can leave the smallest slightly negative);
//! - Q = H (G / (N − 1) + a I)⁻¹ (M × N): the shapes weighted by the inverse of their
//!   regularised covariance (N − 1 is 1 with a single shape, whose H is 0).
//! The precision of the values, H (G / (N − 1) + a I)⁻² Hᵀ, is Q Qᵀ.
//!
//! G and the values' M × M matrix H Hᵀ share their non-zero eigenvalues, and
//! H (G / (N − 1) + a I)⁻¹ = (H Hᵀ / (N − 1) + a I)⁻¹ H, so the smaller of the two is
//! decomposed: with fewer value rows than shapes W holds the M eigenvalues of H Hᵀ and
//! then N − M zeros (the eigenvalues only G has), and the work grows as N M² instead
//! of N³. The products run in blocks side by side, the same on any number of threads.
//!
//! H holding a value that is not finite raises std::runtime_error (the particles
//! themselves are then no longer finite and the run cannot go on). Should the
//! eigen-solver not converge, W = 0 and Q = H / a, which leaves only the minimum variance
//! in the term, and the failure is logged once: the first time `reported` is false,
//! which it then sets. Q must have H's size and may not overlap it.
void WeighShapes(const Eigen::Ref<const RowMajorShapeMatrix>& H, double minimumVariance, Eigen::Ref<RowMajorShapeMatrix> Q,
                 Eigen::VectorXd& W, bool& reported);

//! The shape matrix's row means (M × 1, each summed in column order; 0 without shapes)
//! and the matrix centred on them, as the ensemble terms start every computation.
void CentreRows(const vnl_matrix<double>& X, vnl_matrix<double>& mean, RowMajorShapeMatrix& centred);

//! The entropy form's step length and energy: the smallest W_j² + minimum variance and
//! half the sum of their logarithms (the largest double and 0 without values).
struct EntropyStepAndEnergy {
  double step;
  double energy;
};
EntropyStepAndEnergy EntropyOf(const Eigen::VectorXd& W, double minimumVariance);

}  // namespace zorvane
