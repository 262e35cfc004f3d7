#pragma once

// Large dense products of the shape-model computations (Gram matrices of shape
// populations, their weighting and their modes).
//
// A product is cut into blocks of a fixed size that do not depend on the thread count,
// and the blocks run side by side through zorvane::parallelFor, each one a product of
// Eigen's on the calling worker. A block's value does not depend on which thread
// computes it, so the results are the same on 1 and N threads and from run to run.
// Products too small to pay for waking the workers run their blocks on the calling
// thread, with the same results.
//
// The matrices are column-major (Eigen's default). A row-major M x N matrix is the
// column-major N x M matrix of its transpose: map its storage as that to use these.
// All functions are safe to call from many threads at once.

#include <Eigen/Core>

namespace zorvane {

//! Column-major matrix arguments of any outer stride.
using ConstMatrixRef = Eigen::Ref<const Eigen::MatrixXd, 0, Eigen::OuterStride<>>;
using MatrixRef = Eigen::Ref<Eigen::MatrixXd, 0, Eigen::OuterStride<>>;

//! A·Aᵀ (rows × rows, both triangles, exactly symmetric): the dot products of A's rows.
Eigen::MatrixXd GramOfRows(const ConstMatrixRef& A);

//! Aᵀ·A (cols × cols, both triangles, exactly symmetric): the dot products of A's columns.
Eigen::MatrixXd GramOfColumns(const ConstMatrixRef& A);

//! C = op(A)·op(B), op the transpose where asked; C must already have the product's size
//! (std::invalid_argument otherwise). C may not overlap A or B.
void MultiplyInto(const ConstMatrixRef& A, bool transposeA, const ConstMatrixRef& B, bool transposeB, MatrixRef C);

}  // namespace zorvane
