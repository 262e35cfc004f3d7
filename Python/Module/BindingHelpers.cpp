/*
 * Turns values that arrive from Python into the fixed-size types the libraries take. The four list
 * readers share one template, which checks the length before it indexes, so a short list throws
 * instead of being read past its end. The matrix functions stand apart from them: one inverts a
 * 4x4 transform, the others copy a 3x3 direction between Eigen and ITK element by element.
 */
#include "Module/BindingHelpers.h"

#include <itkMatrix.h>

#include <Eigen/LU>
#include <stdexcept>
#include <string>

namespace zorvane {
namespace python {

void requireThreeValues(std::size_t count) {
  if (count < 3) {
    throw std::invalid_argument("expected at least 3 values, got " + std::to_string(count));
  }
}

namespace {

// The first three values as an ITK triple (point, vector, index, size).
template <typename Triple, typename Value>
Triple readTriple(const std::vector<Value>& values) {
  requireThreeValues(values.size());
  Triple t;
  for (unsigned i = 0; i < 3; i++) t[i] = values[i];
  return t;
}

}  // namespace

Point readPoint(const std::vector<double>& values) { return readTriple<Point>(values); }

Vector readVector(const std::vector<double>& values) { return readTriple<Vector>(values); }

Coord readIndex(const std::vector<std::int64_t>& values) { return readTriple<Coord>(values); }

Dims readSize(const std::vector<unsigned>& values) { return readTriple<Dims>(values); }

Eigen::Matrix4d invertTransformMatrix(const Eigen::Matrix4d& m) {
  const Eigen::FullPivLU<Eigen::Matrix4d> lu(m);
  if (!lu.isInvertible()) {
    throw std::invalid_argument("transform matrix is not invertible");
  }
  Eigen::Matrix4d inverse = lu.inverse();
  // The test above compares pivots with the largest one, so a tiny but regular matrix passes it: a
  // diagonal of 1e-310 would need 1e310 in its inverse, which overflows double to infinity.
  if (!inverse.allFinite()) {
    throw std::invalid_argument("transform matrix is not invertible");
  }
  return inverse;
}

itk::Matrix<double, 3u, 3u> toDirection(const Eigen::Matrix3d& m) {
  itk::Matrix<double, 3u, 3u> direction;
  for (unsigned i = 0; i < 3; i++) {
    for (unsigned j = 0; j < 3; j++) direction(i, j) = m(i, j);
  }
  return direction;
}

Eigen::Matrix3d fromDirection(const itk::Matrix<double, 3u, 3u>& m) {
  Eigen::Matrix3d direction;
  for (unsigned i = 0; i < 3; i++) {
    for (unsigned j = 0; j < 3; j++) direction(i, j) = m(i, j);
  }
  return direction;
}

}  // namespace python
}  // namespace zorvane
