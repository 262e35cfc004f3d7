// Built with -mavx512f (see CMakeLists.txt): only plain loops here, no inline code that
// other files share, so that no AVX-512 instruction reaches a path every processor runs.
#include "Common/VectorExpLanes.h"

#if defined(__x86_64__)

#include <sleef.h>

namespace zorvane {
namespace vector_exp_lanes {

void expEightLanes(const double* x, double* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm512_storeu_pd(out + i, Sleef_expd8_u10avx512fnofma(_mm512_loadu_pd(x + i)));
  }
  if (i < n) {
    // The last one to seven: masked loads and stores, zeros in the other lanes.
    const __mmask8 mask = static_cast<__mmask8>((1u << (n - i)) - 1u);
    _mm512_mask_storeu_pd(out + i, mask, Sleef_expd8_u10avx512fnofma(_mm512_maskz_loadu_pd(mask, x + i)));
  }
}

}  // namespace vector_exp_lanes
}  // namespace zorvane

#endif
