#pragma once

#include <vnl/vnl_matrix.h>

#include <Eigen/Core>

#include <cstdint>
#include <functional>

namespace zorvane {

//! Below these sizes (cells of the shape matrix, and multiply-adds of a product over
//! all shapes) the terms' per-iteration steps run on the calling thread: the work takes
//! less time than waking the pool's workers, who then spin idle when it is done. The
//! results are the same either way.
constexpr uint64_t kParallelCentringSize = uint64_t{1} << 16;
constexpr uint64_t kParallelProductWork = uint64_t{1} << 17;

//! Runs f(first, count) over the rows 0..rows-1 of a product in blocks, side by side when
//! `parallel`. A block is the product on its own rows: Eigen computes a row of it the same
//! way as in the product of all rows (the rows go through its kernel in panels of up to
//! 4, the last rows of the matrix in smaller ones), so the values do not depend on the
//! blocks as long as every block but the last holds a whole number of panels and each is
//! large enough for the blocked product (the last block takes the rows that are left
//! over, at least one block's worth). Fewer than two blocks' worth of rows is one block.
constexpr unsigned int kProductBlockRows = 192;
void ForEachRowBlock(unsigned int rows, bool parallel, const std::function<void(unsigned int, unsigned int)>& f);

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

//! The shape matrix's row means (M × 1, each summed in column order; 0 without shapes)
//! and the matrix centred on them, as the ensemble terms start every computation.
void CentreRows(const vnl_matrix<double>& X, vnl_matrix<double>& mean,
                Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>& centred);

//! s_j = 1 / (W_j / (N − 1) + minimum variance) for the N values of the Gram matrix.
//! With one shape the centred matrix is 0: dividing by 1 instead of 0 keeps the updates
//! 0 and the energy finite.
Eigen::VectorXd InverseVarianceWeights(const Eigen::VectorXd& W, double minimumVariance);

//! The entropy form's step length and energy: the smallest W_j² + minimum variance and
//! half the sum of their logarithms (the largest double and 0 without values).
struct EntropyStepAndEnergy {
  double step;
  double energy;
};
EntropyStepAndEnergy EntropyOf(const Eigen::VectorXd& W, double minimumVariance);

}  // namespace zorvane
