#include "Common/VectorExp.h"

#include <sleef.h>

#include "Common/VectorExpLanes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zorvane {

#if defined(__x86_64__)

// SLEEF's dispatching functions would take its fused multiply-add forms where the
// processor has them, whose values differ in the last bit from those of the forms
// without; the particles would then depend on the processor. Every width therefore
// calls the form without by name (see VectorExpLanes.h).
void vector_exp_lanes::expTwoLanes(const double* x, double* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    _mm_storeu_pd(out + i, Sleef_expd2_u10sse2(_mm_loadu_pd(x + i)));
  }
  if (i < n) {
    out[i] = _mm_cvtsd_f64(Sleef_expd2_u10sse2(_mm_set1_pd(x[i])));
  }
}

namespace {

using ExpArray = void (*)(const double*, double*, std::size_t);

ExpArray widestForm() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) {
    return &vector_exp_lanes::expEightLanes;
  }
  if (__builtin_cpu_supports("avx")) {
    return &vector_exp_lanes::expFourLanes;
  }
  return &vector_exp_lanes::expTwoLanes;
}

}  // namespace

#endif

void vectorExp(const double* x, double* out, std::size_t n) {
#if defined(__x86_64__)
  static const ExpArray form = widestForm();
  form(x, out, n);
#else
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = Sleef_exp_u10(x[i]);
  }
#endif
}

}  // namespace zorvane
