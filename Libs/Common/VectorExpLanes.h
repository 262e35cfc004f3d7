#pragma once

// The forms of VectorExp.cpp for each vector width, which it chooses from at run time;
// the four- and eight-lane ones each in a source file built for its instruction set
// (SLEEF declares its 256- and 512-bit functions only there). Each calls SLEEF's form of
// its width without fused multiply-add, so all give the same bits. Call one only on a
// processor that has its instruction set. Seen only by VectorExp.cpp and its tests.

#include <cstddef>

namespace zorvane {
namespace vector_exp_lanes {

#if defined(__x86_64__)
//! SSE2, which every x86-64 processor has.
void expTwoLanes(const double* x, double* out, std::size_t n);
//! AVX.
void expFourLanes(const double* x, double* out, std::size_t n);
//! AVX-512F.
void expEightLanes(const double* x, double* out, std::size_t n);
#endif

}  // namespace vector_exp_lanes
}  // namespace zorvane
