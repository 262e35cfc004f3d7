#include "Mesh/WarpProduct.h"

#include <tbb/blocked_range.h>

#include <algorithm>

#include "Common/ParallelFor.h"

namespace zorvane {

namespace {

// Rows per task with few handle sets. The accumulators of a block (three per set) stay
// within about 256 KiB, so with many sets the blocks are shorter. Fixed by the number of
// sets alone, so the result does not depend on the number of threads.
constexpr Eigen::Index kMaxRowBlock = 512;
constexpr Eigen::Index kMinRowBlock = 16;
constexpr Eigen::Index kAccumulatorDoubles = 32 * 1024;

}  // namespace

std::vector<Eigen::MatrixXd> warpPoints(const Eigen::MatrixXd& W, const std::vector<Eigen::MatrixXd>& handles) {
  const Eigen::Index rows = W.rows();
  const Eigen::Index columns = W.cols();
  const Eigen::Index sets = static_cast<Eigen::Index>(handles.size());
  std::vector<Eigen::MatrixXd> warped(handles.size(), Eigen::MatrixXd::Zero(rows, 3));
  if (rows == 0 || sets == 0) {
    return warped;
  }
  const Eigen::Index block =
      std::clamp(kAccumulatorDoubles / (3 * sets) / kMinRowBlock * kMinRowBlock, kMinRowBlock, kMaxRowBlock);
  const Eigen::Index blocks = (rows + block - 1) / block;
  parallelFor(tbb::blocked_range<Eigen::Index>(0, blocks), [&](const tbb::blocked_range<Eigen::Index>& range) {
    // Per set its x, y and z of the block's rows, one after the other.
    std::vector<double> sums(static_cast<size_t>(3 * sets * block));
    for (Eigen::Index b = range.begin(); b != range.end(); b++) {
      const Eigen::Index first = b * block;
      const Eigen::Index count = std::min(block, rows - first);
      std::fill(sums.begin(), sums.end(), 0.0);
      for (Eigen::Index k = 0; k < columns; k++) {
        const double* w = W.data() + k * rows + first;
        for (Eigen::Index t = 0; t < sets; t++) {
          const Eigen::MatrixXd& h = handles[static_cast<size_t>(t)];
          const double hx = h(k, 0), hy = h(k, 1), hz = h(k, 2);
          double* x = sums.data() + 3 * t * block;
          double* y = x + block;
          double* z = y + block;
          for (Eigen::Index i = 0; i < count; i++) {
            x[i] += w[i] * hx;
            y[i] += w[i] * hy;
            z[i] += w[i] * hz;
          }
        }
      }
      for (Eigen::Index t = 0; t < sets; t++) {
        const double* x = sums.data() + 3 * t * block;
        Eigen::MatrixXd& out = warped[static_cast<size_t>(t)];
        for (int c = 0; c < 3; c++) {
          out.block(first, c, count, 1) = Eigen::Map<const Eigen::VectorXd>(x + c * block, count);
        }
      }
    }
  });
  return warped;
}

}  // namespace zorvane
