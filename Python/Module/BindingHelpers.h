#pragma once

// Conversions shared by the bindings: Python lists read as 3-D points, vectors,
// indices and sizes, and 4x4 matrices read as ITK transforms. Kept free of pybind11
// so that any binding file can use them without extra headers.

#include <Eigen/Core>

#include <cstdint>
#include <vector>

#include "Common/Zorvane.h"

namespace itk {
template <typename TParametersValueType, unsigned int NInputDimensions, unsigned int NOutputDimensions>
class Transform;
template <typename T, unsigned int NRows, unsigned int NColumns>
class Matrix;
}  // namespace itk

namespace zorvane {
namespace python {

//! The first three values of a list as a point, vector, index or size; further values
//! are ignored. A shorter list throws std::invalid_argument "expected at least 3 values,
//! got " followed by its length (reading it as three values would run past its end).
Point readPoint(const std::vector<double>& values);
Vector readVector(const std::vector<double>& values);
Coord readIndex(const std::vector<std::int64_t>& values);
Dims readSize(const std::vector<unsigned>& values);
//! Throws the message above unless count >= 3.
void requireThreeValues(std::size_t count);

//! The inverse of a 4x4 transform matrix. Throws std::invalid_argument "transform
//! matrix is not invertible" for a singular matrix or one whose inverse is not finite,
//! instead of handing infinities and NaNs on to the geometry.
Eigen::Matrix4d invertTransformMatrix(const Eigen::Matrix4d& m);

//! Row i, column j of the array becomes row i, column j of the direction matrix.
itk::Matrix<double, 3u, 3u> toDirection(const Eigen::Matrix3d& m);
Eigen::Matrix3d fromDirection(const itk::Matrix<double, 3u, 3u>& m);

}  // namespace python
}  // namespace zorvane
