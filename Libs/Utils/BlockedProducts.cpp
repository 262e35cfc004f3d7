#include "Utils/BlockedProducts.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "Common/ParallelFor.h"

namespace zorvane {

namespace {

//! The edge of a block of a product's result: large enough for the kernels to run at
//! full speed, small enough to give a thousand-column product dozens of blocks.
constexpr Eigen::Index kBlock = 128;
//! The height of a block of a general product's result.
constexpr Eigen::Index kRowBlock = 512;

//! Below this many multiply-adds a product runs its blocks on the calling thread.
constexpr double kParallelWork = 4.0e6;

Eigen::Index blocksOf(Eigen::Index size) { return (size + kBlock - 1) / kBlock; }

//! f(b) for b in [0, count), side by side when the whole product is `work` multiply-adds
//! or more.
template <typename F>
void forEachBlock(Eigen::Index count, double work, const F& f) {
  if (count <= 1 || work < kParallelWork) {
    for (Eigen::Index b = 0; b < count; ++b) {
      f(b);
    }
    return;
  }
  zorvane::rethrowFirstFailure(
      zorvane::parallelForEachIndex(static_cast<size_t>(count), [&](size_t b) { f(static_cast<Eigen::Index>(b)); }));
}

//! The symmetric product S = op(A) op(A)ᵀ of order n, in tiles of the lower triangle:
//! tile (i, j), i >= j, of rows [i·kBlock, ...) and columns [j·kBlock, ...) is one
//! product of blocks of op(A); the upper triangle is the mirror of the lower. `rowsOfA`
//! is true for A·Aᵀ (op(A) = A), false for Aᵀ·A (op(A) = Aᵀ).
Eigen::MatrixXd symmetricProduct(const ConstMatrixRef& A, bool rowsOfA) {
  const Eigen::Index n = rowsOfA ? A.rows() : A.cols();
  const Eigen::Index k = rowsOfA ? A.cols() : A.rows();
  Eigen::MatrixXd S = Eigen::MatrixXd::Zero(n, n);
  if (n == 0 || k == 0) {
    return S;
  }
  const Eigen::Index blocks = blocksOf(n);
  std::vector<std::pair<Eigen::Index, Eigen::Index>> tiles;
  for (Eigen::Index i = 0; i < blocks; ++i) {
    for (Eigen::Index j = 0; j <= i; ++j) {
      tiles.emplace_back(i, j);
    }
  }
  forEachBlock(static_cast<Eigen::Index>(tiles.size()), 0.5 * static_cast<double>(n) * n * k, [&](Eigen::Index t) {
    const auto [i, j] = tiles[static_cast<size_t>(t)];
    const Eigen::Index r0 = i * kBlock, c0 = j * kBlock;
    const Eigen::Index rows = std::min(kBlock, n - r0);
    const Eigen::Index cols = std::min(kBlock, n - c0);
    if (rowsOfA) {
      S.block(r0, c0, rows, cols).noalias() = A.middleRows(r0, rows) * A.middleRows(c0, cols).transpose();
    } else {
      S.block(r0, c0, rows, cols).noalias() = A.middleCols(r0, rows).transpose() * A.middleCols(c0, cols);
    }
  });
  S.triangularView<Eigen::StrictlyUpper>() = S.transpose();
  return S;
}

}  // namespace

Eigen::MatrixXd GramOfRows(const ConstMatrixRef& A) { return symmetricProduct(A, true); }

Eigen::MatrixXd GramOfColumns(const ConstMatrixRef& A) { return symmetricProduct(A, false); }

void MultiplyInto(const ConstMatrixRef& A, bool transposeA, const ConstMatrixRef& B, bool transposeB, MatrixRef C) {
  const Eigen::Index m = transposeA ? A.cols() : A.rows();
  const Eigen::Index k = transposeA ? A.rows() : A.cols();
  const Eigen::Index kb = transposeB ? B.cols() : B.rows();
  const Eigen::Index n = transposeB ? B.rows() : B.cols();
  if (k != kb || C.rows() != m || C.cols() != n) {
    throw std::invalid_argument("The matrices of a product do not fit together");
  }
  if (m == 0 || n == 0) {
    return;
  }
  if (k == 0) {
    C.setZero();
    return;
  }
  // Tiles of C: C[I, J] = op(A)[I, :] · op(B)[:, J], the rows in taller blocks than the
  // columns (a product with few columns still has blocks to share).
  const Eigen::Index rowBlocks = (m + kRowBlock - 1) / kRowBlock;
  forEachBlock(rowBlocks * blocksOf(n), static_cast<double>(m) * n * k, [&](Eigen::Index t) {
    const Eigen::Index r0 = (t % rowBlocks) * kRowBlock;
    const Eigen::Index c0 = (t / rowBlocks) * kBlock;
    const Eigen::Index rows = std::min(kRowBlock, m - r0);
    const Eigen::Index cols = std::min(kBlock, n - c0);
    auto target = C.block(r0, c0, rows, cols);
    if (transposeA && transposeB) {
      target.noalias() = A.middleCols(r0, rows).transpose() * B.middleRows(c0, cols).transpose();
    } else if (transposeA) {
      target.noalias() = A.middleCols(r0, rows).transpose() * B.middleCols(c0, cols);
    } else if (transposeB) {
      target.noalias() = A.middleRows(r0, rows) * B.middleRows(c0, cols).transpose();
    } else {
      target.noalias() = A.middleRows(r0, rows) * B.middleCols(c0, cols);
    }
  });
}

}  // namespace zorvane
