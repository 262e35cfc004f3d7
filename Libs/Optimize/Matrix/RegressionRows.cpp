/*
 * Places particle coordinates into the rows of a residual matrix, resizes the parameter vectors
 * that go with it, and adds the mean back to recover positions. Writing and reading mirror each
 * other: both count an entry the mean matrix lacks as 0, so the world values come back even when
 * the mean matrix is the smaller one. Nothing here keeps state.
 */
#include "Optimize/Matrix/RegressionRows.h"

#include <algorithm>

namespace zorvane {
namespace regression_rows {

void WriteRaw(vnl_matrix<double>& matrix, const ParticleSystem::PointType& p, Slot slot) {
  // The whole triple must fit: with 6 rows, row 3 passes because 3 + 3 = 6, while row 4 is dropped
  // without a partial write.
  if (slot.row + 3 > matrix.rows() || slot.column >= matrix.cols()) {
    return;
  }
  double** m = matrix.data_array();
  for (unsigned int r = 0; r < 3; ++r) {
    m[slot.row + r][slot.column] = p[r];
  }
}

void WriteResidual(vnl_matrix<double>& matrix, const vnl_matrix<double>& mean, const ParticleSystem::PointType& p,
                   Slot slot) {
  if (slot.row + 3 > matrix.rows() || slot.column >= matrix.cols()) {
    return;
  }
  double** m = matrix.data_array();
  const double* const* predicted = mean.data_array();
  for (unsigned int r = 0; r < 3; ++r) {
    const uint64_t row = slot.row + r;
    const double prediction = row < mean.rows() && slot.column < mean.cols() ? predicted[row][slot.column] : 0.0;
    m[row][slot.column] = p[r] - prediction;
  }
}

void ResizeKeeping(vnl_vector<double>& v, unsigned int n) {
  // Built aside and then assigned, because vnl's set_size does not keep old values. {5, 7} resized
  // to 3 gives {5, 7, 0}, and to 1 gives {5}.
  vnl_vector<double> resized(n, 0.0);
  std::copy(v.data_block(), v.data_block() + std::min(v.size(), static_cast<size_t>(n)), resized.data_block());
  v = resized;
}

void GrowTo(vnl_vector<double>& v, unsigned int n) {
  if (v.size() < n) {
    ResizeKeeping(v, n);
  }
}

void SetExplanatory(vnl_vector<double>& explanatory, const std::vector<double>& values) {
  GrowTo(explanatory, static_cast<unsigned int>(values.size()));
  std::copy(values.begin(), values.end(), explanatory.data_block());
}

std::vector<double> WorldCoordinates(const vnl_matrix<double>& matrix, const vnl_matrix<double>& mean) {
  const unsigned int M = matrix.rows(), N = matrix.cols();
  std::vector<double> world(static_cast<size_t>(M) * N);
  for (unsigned int i = 0; i < M; ++i) {
    const double* m = matrix.data_array()[i];
    const double* predicted = i < mean.rows() ? mean.data_array()[i] : nullptr;
    // A row past the mean matrix gets 0 columns here, which keeps the null pointer from being read
    // below.
    const unsigned int meanColumns = predicted ? std::min(N, mean.cols()) : 0u;
    for (unsigned int j = 0; j < N; ++j) {
      world[static_cast<size_t>(i) * N + j] = m[j] + (j < meanColumns ? predicted[j] : 0.0);
    }
  }
  return world;
}

}  // namespace regression_rows
}  // namespace zorvane
