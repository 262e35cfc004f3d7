#include "Geometry/BiharmonicCoordinates.h"

#include <tbb/blocked_range.h>

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <algorithm>
#include <cmath>

#include "Common/ParallelFor.h"
#include "Geometry/MeshOperators.h"

namespace zorvane {
namespace geometry {

bool biharmonicCoordinates(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const std::vector<int>& handles,
                           Eigen::MatrixXd& W) {
  const Eigen::Index n = V.rows();
  const Eigen::Index k = static_cast<Eigen::Index>(handles.size());
  if (k == 0 || n == 0) {
    return false;
  }

  // Handle column of each vertex (-1: free); free vertices get consecutive indices.
  std::vector<Eigen::Index> handle_of(n, -1);
  for (Eigen::Index j = 0; j < k; j++) {
    const int h = handles[j];
    if (h < 0 || h >= n || handle_of[h] != -1) {
      return false;
    }
    handle_of[h] = j;
  }
  std::vector<Eigen::Index> free_index(n, -1);
  std::vector<Eigen::Index> free_vertices;
  free_vertices.reserve(n - k);
  for (Eigen::Index i = 0; i < n; i++) {
    if (handle_of[i] == -1) {
      free_index[i] = static_cast<Eigen::Index>(free_vertices.size());
      free_vertices.push_back(i);
    }
  }
  const Eigen::Index nf = static_cast<Eigen::Index>(free_vertices.size());

  const Eigen::VectorXd mass = lumpedMass(V, F);
  for (Eigen::Index i = 0; i < n; i++) {
    if (!(mass(i) > 0.0) || !std::isfinite(mass(i))) {
      return false;
    }
  }
  const Eigen::SparseMatrix<double> L = cotangentLaplacian(V, F);
  const Eigen::SparseMatrix<double> minv_l = mass.cwiseInverse().asDiagonal() * L;
  const Eigen::SparseMatrix<double> A = L * minv_l;

  // Split A into the free-free block and the free-handle block.
  std::vector<Eigen::Triplet<double>> ff, fb;
  for (Eigen::Index c = 0; c < A.outerSize(); c++) {
    for (Eigen::SparseMatrix<double>::InnerIterator it(A, c); it; ++it) {
      const Eigen::Index r = free_index[it.row()];
      if (r < 0) {
        continue;
      }
      if (free_index[it.col()] >= 0) {
        ff.emplace_back(r, free_index[it.col()], it.value());
      } else {
        fb.emplace_back(r, handle_of[it.col()], it.value());
      }
    }
  }
  Eigen::SparseMatrix<double> a_ff(nf, nf), a_fb(nf, k);
  a_ff.setFromTriplets(ff.begin(), ff.end());
  a_fb.setFromTriplets(fb.begin(), fb.end());

  // Free rows are written whole by the solves below; only handle rows need zeros.
  W.resize(n, k);
  for (Eigen::Index j = 0; j < k; j++) {
    W.row(handles[j]).setZero();
    W(handles[j], j) = 1.0;
  }
  if (nf == 0) {
    return true;
  }

  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> ldlt(a_ff);
  if (ldlt.info() != Eigen::Success) {
    return false;
  }

  // The handle columns are independent solves with one factorisation. Eigen's own
  // solve walks the factor once per column; walking it once per block of columns
  // (each factor entry updating a whole row of the block) reads the factor far less.
  // Blocks run in parallel and write their own columns of W, so the result does not
  // depend on the thread count.
  using Factor = Eigen::SparseMatrix<double>;
  const Factor& factor = ldlt.matrixL().nestedExpression();
  const Eigen::VectorXd& diagonal = ldlt.vectorD();
  const auto& permutation = ldlt.permutationP();
  constexpr Eigen::Index kBlock = 32;
  using Block = Eigen::Matrix<double, Eigen::Dynamic, kBlock, Eigen::RowMajor>;

  const Eigen::Index blocks = (k + kBlock - 1) / kBlock;
  const auto& perm = permutation.indices();
  std::vector<char> block_ok(blocks, 1);
  parallelFor(tbb::blocked_range<Eigen::Index>(0, blocks), [&](const tbb::blocked_range<Eigen::Index>& range) {
    Block x(nf, kBlock);
    double* data = x.data();
    for (Eigen::Index b = range.begin(); b != range.end(); b++) {
      const Eigen::Index first = b * kBlock;
      const Eigen::Index count = std::min(kBlock, k - first);
      // Right-hand sides -A_fb, permuted (row i goes to perm(i)); unused columns of
      // the last block stay zero, so every row has kBlock entries.
      x.setZero();
      for (Eigen::Index c = 0; c < count; c++) {
        for (Eigen::SparseMatrix<double>::InnerIterator it(a_fb, first + c); it; ++it) {
          x(perm(it.row()), c) = -it.value();
        }
      }
      // L y = P b (unit lower factor, stored below the diagonal)
      for (Eigen::Index j = 0; j < nf; j++) {
        const double* xj = data + j * kBlock;
        for (Factor::InnerIterator it(factor, j); it; ++it) {
          if (it.row() > j) {
            double* xi = data + it.row() * kBlock;
            const double v = it.value();
            for (Eigen::Index c = 0; c < kBlock; c++) xi[c] -= v * xj[c];
          }
        }
      }
      // D z = y
      for (Eigen::Index j = 0; j < nf; j++) {
        x.row(j) /= diagonal(j);
      }
      // L^T w = z
      for (Eigen::Index j = nf - 1; j >= 0; j--) {
        double* xj = data + j * kBlock;
        for (Factor::InnerIterator it(factor, j); it; ++it) {
          if (it.row() > j) {
            const double* xi = data + it.row() * kBlock;
            const double v = it.value();
            for (Eigen::Index c = 0; c < kBlock; c++) xj[c] -= v * xi[c];
          }
        }
      }
      if (!x.allFinite()) {
        block_ok[b] = 0;
        continue;
      }
      // Undo the permutation: free vertex i takes row perm(i).
      for (Eigen::Index c = 0; c < count; c++) {
        double* column = W.col(first + c).data();
        for (Eigen::Index i = 0; i < nf; i++) {
          column[free_vertices[i]] = x(perm(i), c);
        }
      }
    }
  });
  bool finite = true;
  for (char ok : block_ok) {
    finite = finite && ok;
  }
  return finite;
}

}  // namespace geometry
}  // namespace zorvane
