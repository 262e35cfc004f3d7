#pragma once

// e^x for the hot loops that only ever take it of finite numbers.
//
// std::exp reaches the C library's exp, a wrapper that calls the library's core routine
// and then checks the result so it can set errno on overflow and underflow. In the
// sampling term's sums that wrapper costs a third as much as the exponential itself.
// With the GNU C library on x86-64, finiteExp calls the core routine directly, through
// its "finite" entry point (the one that -ffinite-math-only builds called): the same
// routine, chosen for the processor in the same way, so every value is the same as
// std::exp's to the bit. Only errno is left alone. Elsewhere it is std::exp.

#include <cmath>
#include <cstddef>

#if defined(__GLIBC__) && defined(__x86_64__)
#define ZORVANE_FINITE_EXP 1
// The entry point is kept by the library for binaries linked against it, under this
// version; a new link reaches it only by naming the version.
extern "C" double zorvane_finite_exp(double);
__asm__(".symver zorvane_finite_exp,__exp_finite@GLIBC_2.15");
#endif

namespace zorvane {

inline double finiteExp(double x) {
#if defined(ZORVANE_FINITE_EXP)
  return zorvane_finite_exp(x);
#else
  return std::exp(x);
#endif
}

//! e^x of each of x[0, n) into out[0, n), each the same to the bit as finiteExp(x[i]);
//! out may be x. On processors where the C library's exp is its fused multiply-add
//! version, four values go at a time through the same steps (see FiniteExp.cpp).
void finiteExpArray(const double* x, double* out, std::size_t n);

}  // namespace zorvane
