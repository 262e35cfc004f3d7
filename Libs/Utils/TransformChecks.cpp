#include "Utils/TransformChecks.h"

#include <vnl/vnl_matrix_fixed.h>

#include <cmath>

namespace zorvane {

bool isInvertibleTransform(const vnl_matrix_fixed<double, 4, 4>& transform) {
  for (unsigned int r = 0; r < 4; r++) {
    for (unsigned int c = 0; c < 4; c++) {
      if (!std::isfinite(transform(r, c))) {
        return false;
      }
    }
  }
  const auto& m = transform;
  const double det = m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
                     m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
                     m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
  double norm2 = 0.0;
  for (unsigned int r = 0; r < 3; r++) {
    for (unsigned int c = 0; c < 3; c++) {
      norm2 += m(r, c) * m(r, c);
    }
  }
  // |det| against the cube of the Frobenius norm: a scaled rotation s R gives
  // s^3 / (3 s^2)^1.5 ~ 0.19, a rank-deficient block gives 0 up to rounding.
  const double norm3 = norm2 * std::sqrt(norm2);
  return norm3 > 0.0 && std::abs(det) > 1e-12 * norm3;
}

}  // namespace zorvane
