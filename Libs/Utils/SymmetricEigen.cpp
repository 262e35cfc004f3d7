#include "Utils/SymmetricEigen.h"

#include <Eigen/Householder>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Common/ParallelFor.h"

extern "C" {
// LAPACK (Fortran calling convention; the lengths of the character arguments follow
// the other arguments, as gfortran passes them).
void dsytrd_(const char* uplo, const int* n, double* a, const int* lda, double* d, double* e, double* tau,
             double* work, const int* lwork, int* info, size_t uplo_len);
void dstedc_(const char* compz, const int* n, double* d, double* e, double* z, const int* ldz, double* work,
             const int* lwork, int* iwork, const int* liwork, int* info, size_t compz_len);
void dsyevr_(const char* jobz, const char* range, const char* uplo, const int* n, double* a, const int* lda,
             const double* vl, const double* vu, const int* il, const int* iu, const double* abstol, int* m, double* w,
             double* z, const int* ldz, int* isuppz, double* work, const int* lwork, int* iwork, const int* liwork,
             int* info, size_t jobz_len, size_t range_len, size_t uplo_len);
}

namespace zorvane {

namespace {

//! Debian's single-threaded OpenBLAS is not safe to call from two threads at once (its
//! kernels share work buffers without a lock): every call into LAPACK holds this.
std::mutex& lapackLock() {
  static std::mutex lock;
  return lock;
}

//! The width of a block of eigenvector columns that the back transformation takes at
//! once. Fixed, so that a column's value does not depend on the thread count.
constexpr Eigen::Index kColumnBlock = 128;

//! Below this order the back transformation runs on the calling thread.
constexpr Eigen::Index kParallelOrder = 192;

//! LAPACK's answer to a workspace query, as a size.
int workspaceSize(double answer) { return std::max(1, static_cast<int>(answer)); }

bool orderFits(Eigen::Index n) { return n <= static_cast<Eigen::Index>(INT32_MAX / 4); }

}  // namespace

bool DecomposeSymmetric(const Eigen::MatrixXd& matrix, SymmetricEigen& result) {
  const Eigen::Index order = matrix.rows();
  if (!orderFits(order) || matrix.cols() != order || !matrix.allFinite()) {
    return false;
  }
  result.values.resize(order);
  result.vectors.resize(order, order);
  if (order == 0) {
    return true;
  }
  const int n = static_cast<int>(order);
  Eigen::MatrixXd reflections = matrix;
  Eigen::VectorXd offDiagonal(n), tau(n);
  int info = 0;

  {
    std::lock_guard<std::mutex> hold(lapackLock());
    // Householder reduction to the tridiagonal matrix (values, offDiagonal).
    double query = 0.0;
    int lwork = -1;
    dsytrd_("L", &n, reflections.data(), &n, result.values.data(), offDiagonal.data(), tau.data(), &query, &lwork,
            &info, 1);
    lwork = workspaceSize(query);
    std::vector<double> work(static_cast<size_t>(lwork));
    dsytrd_("L", &n, reflections.data(), &n, result.values.data(), offDiagonal.data(), tau.data(), work.data(),
            &lwork, &info, 1);
    if (info != 0) {
      return false;
    }

    // Divide and conquer on the tridiagonal matrix: its eigenvalues (increasing) and
    // eigenvectors.
    int iquery = 0;
    lwork = -1;
    int liwork = -1;
    dstedc_("I", &n, result.values.data(), offDiagonal.data(), result.vectors.data(), &n, &query, &lwork, &iquery,
            &liwork, &info, 1);
    lwork = workspaceSize(query);
    liwork = std::max(1, iquery);
    work.assign(static_cast<size_t>(lwork), 0.0);
    std::vector<int> iwork(static_cast<size_t>(liwork));
    dstedc_("I", &n, result.values.data(), offDiagonal.data(), result.vectors.data(), &n, work.data(), &lwork,
            iwork.data(), &liwork, &info, 1);
    if (info != 0) {
      return false;
    }
  }

  // The reduction's reflections (stored below the subdiagonal, as Eigen's own
  // tridiagonalisation stores them) applied to the eigenvectors, every block of columns
  // on its own.
  if (order < 2) {
    return true;
  }
  // The sequence keeps references to its vectors and coefficients: both are named here.
  const Eigen::VectorXd coefficients = tau.head(order - 1);
  Eigen::HouseholderSequence<Eigen::MatrixXd, Eigen::VectorXd> reflectors(reflections, coefficients);
  reflectors.setLength(order - 1).setShift(1);
  const Eigen::Index blocks = (order + kColumnBlock - 1) / kColumnBlock;
  const auto transform = [&](Eigen::Index b) {
    const Eigen::Index first = b * kColumnBlock;
    auto columns = result.vectors.middleCols(first, std::min(kColumnBlock, order - first));
    Eigen::VectorXd workspace(columns.cols());
    reflectors.applyThisOnTheLeft(columns, workspace);
  };
  if (order < kParallelOrder || blocks == 1) {
    for (Eigen::Index b = 0; b < blocks; ++b) {
      transform(b);
    }
  } else {
    zorvane::rethrowFirstFailure(zorvane::parallelForEachIndex(
        static_cast<size_t>(blocks), [&](size_t b) { transform(static_cast<Eigen::Index>(b)); }));
  }
  return true;
}

bool DecomposeSymmetricLargest(const Eigen::MatrixXd& matrix, Eigen::Index count, SymmetricEigen& result) {
  const Eigen::Index order = matrix.rows();
  if (!orderFits(order) || matrix.cols() != order || !matrix.allFinite()) {
    return false;
  }
  count = std::clamp<Eigen::Index>(count, 0, order);
  result.values.resize(count);
  result.vectors.resize(order, count);
  if (count == 0) {
    return true;
  }
  const int n = static_cast<int>(order);
  const int first = n - static_cast<int>(count) + 1, last = n;
  const double unused = 0.0, tolerance = 0.0;
  Eigen::MatrixXd a = matrix;
  Eigen::VectorXd values(n);
  std::vector<int> support(2 * static_cast<size_t>(count));
  int found = 0, info = 0, iquery = 0, lwork = -1, liwork = -1;
  double query = 0.0;
  std::lock_guard<std::mutex> hold(lapackLock());
  dsyevr_("V", "I", "L", &n, a.data(), &n, &unused, &unused, &first, &last, &tolerance, &found, values.data(),
          result.vectors.data(), &n, support.data(), &query, &lwork, &iquery, &liwork, &info, 1, 1, 1);
  lwork = workspaceSize(query);
  liwork = std::max(1, iquery);
  std::vector<double> work(static_cast<size_t>(lwork));
  std::vector<int> iwork(static_cast<size_t>(liwork));
  dsyevr_("V", "I", "L", &n, a.data(), &n, &unused, &unused, &first, &last, &tolerance, &found, values.data(),
          result.vectors.data(), &n, support.data(), work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1, 1);
  if (info != 0 || found != count) {
    return false;
  }
  result.values = values.head(count);
  return true;
}

}  // namespace zorvane
