#pragma once

// The Eigen dense types that public headers name in their signatures, declared without
// Eigen itself: Eigen/Core alone preprocesses to over 100,000 lines. The aliases spell out
// Eigen's default template arguments (column major, maximum sizes equal to the sizes); a
// file that includes Eigen as well stops compiling should they ever name another type than
// Eigen's own typedefs of the same name.
#include <cstddef>

namespace Eigen {

//! Eigen's default index type (EIGEN_DEFAULT_DENSE_INDEX_TYPE).
using Index = std::ptrdiff_t;

template <typename Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
class Matrix;

using MatrixXd = Matrix<double, -1, -1, 0, -1, -1>;
using VectorXd = Matrix<double, -1, 1, 0, -1, 1>;
using VectorXf = Matrix<float, -1, 1, 0, -1, 1>;

}  // namespace Eigen
