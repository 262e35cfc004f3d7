// Built with -mavx (see CMakeLists.txt): only plain loops here, no inline code that
// other files share, so that no AVX instruction reaches a path every processor runs.
#include "Common/VectorExpLanes.h"

#if defined(__x86_64__)

#include <sleef.h>

namespace zorvane {
namespace vector_exp_lanes {

void expFourLanes(const double* x, double* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    _mm256_storeu_pd(out + i, Sleef_expd4_u10avx(_mm256_loadu_pd(x + i)));
  }
  if (i < n) {
    // The last one to three beside zeros, whose exponential is plain.
    double last[4] = {0.0, 0.0, 0.0, 0.0};
    for (std::size_t j = i; j < n; ++j) {
      last[j - i] = x[j];
    }
    _mm256_storeu_pd(last, Sleef_expd4_u10avx(_mm256_loadu_pd(last)));
    for (std::size_t j = i; j < n; ++j) {
      out[j] = last[j - i];
    }
  }
}

}  // namespace vector_exp_lanes
}  // namespace zorvane

#endif
