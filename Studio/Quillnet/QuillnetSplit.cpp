/*
 * Puts subject positions into a repeatable shuffled order and computes where the testing part of
 * such a list begins.
 */
#include "Quillnet/QuillnetSplit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <utility>

namespace zorvane {

namespace {

//! Uniform on 0 .. bound by rejection on the masked raw outputs.
uint32_t draw(std::mt19937& generator, uint32_t bound) {
  // For bound 5 the mask grows 1, 3, 7, and a masked 6 or 7 is drawn again.
  uint32_t mask = 0;
  while (mask < bound) {
    mask = (mask << 1) | 1u;
  }
  uint32_t value = 0;
  do {
    value = static_cast<uint32_t>(generator()) & mask;
  } while (value > bound);
  return value;
}

}  // namespace

std::vector<int> quillnet_shuffled_indices(int n) {
  std::vector<int> indices(n > 0 ? n : 0);
  std::iota(indices.begin(), indices.end(), 0);
  std::mt19937 generator(42);
  for (int k = 0; k + 1 < n; k++) {
    const uint32_t j = draw(generator, static_cast<uint32_t>(n - 1 - k));
    if (j != 0) {
      std::swap(indices[k], indices[k + j]);
    }
  }
  return indices;
}

int quillnet_split_cut(int n, double testing_split) {
  if (std::isnan(testing_split)) {
    testing_split = 0.0;
  }
  testing_split = std::min(100.0, std::max(0.0, testing_split));
  // With n = 10 and a share of 25 this is 75 * 10 / 100 = 7.5, truncated to 7.
  return static_cast<int>((100.0 - testing_split) * n / 100.0);
}

}  // namespace zorvane
