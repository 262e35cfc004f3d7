#pragma once

#include <cstddef>

namespace zorvane {

//! e^x of each of x[0, n) into out[0, n); out may be x.
//!
//! The values come from SLEEF's vector exp of at most 1 ulp error (its u10 functions),
//! at the widest vector width the processor has, chosen once per process. Each value
//! depends only on its own input, not on its place in the array, the array's length, the
//! calling thread or the processor: on x86-64 every width takes SLEEF's forms without
//! fused multiply-add, which give the same bits as one another (its forms with it differ
//! from them in the last bit of about one value in ten).
void vectorExp(const double* x, double* out, std::size_t n);

}  // namespace zorvane
