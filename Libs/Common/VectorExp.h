#pragma once

#include <cstddef>

namespace zorvane {

//! e^x of each of x[0, n) into out[0, n); out may be x.
//!
//! The values come from SLEEF's vector exp of at most 1 ulp error (its u10 functions),
//! at the widest vector width the processor has, chosen once per process. Each value
//! depends only on its own input, not on its place in the array, the array's length or
//! the calling thread: the same inputs give the same bits on one machine from run to
//! run. Processors with fused multiply-add and those without may differ in the last bit.
void vectorExp(const double* x, double* out, std::size_t n);

}  // namespace zorvane
