/*
 * Refuses image grids that are empty or hold more floats than physical memory. checkedGridDims
 * rounds extents up through gridCounts, then has checkGridSize test the product; both report by
 * throwing GridSizeError.
 */
#include "Image/GridSize.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace zorvane {

namespace {

// Digits come out lowest first and are put in front; do-while makes 0 print as "0".
std::string decimal(unsigned __int128 value) {
  std::string text;
  do {
    text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value > 0);
  return text;
}

[[noreturn]] void refuseCount(const std::string& count) {
  throw GridSizeError("the image would have " + count + " voxels");
}

}  // namespace

unsigned long long maxGridVoxels() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const unsigned long long fallback = 1ULL << 32;
  if (pages <= 0 || pageSize <= 0) {
    return fallback;
  }
  // For example, 4194304 pages of 4096 bytes are 16 GiB, or 2^32 four-byte voxels.
  return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize) / sizeof(float);
}

void checkGridSize(const Dims& dims) {
  for (unsigned i = 0; i < 3; i++) {
    if (dims[i] == 0) {
      throw GridSizeError("the image would be empty");
    }
  }
  // The product of three 64-bit counts can wrap around in 64 bits: estimate it first,
  // then compute it exactly in 128 bits once it is known to fit.
  const double estimate = static_cast<double>(dims[0]) * static_cast<double>(dims[1]) * static_cast<double>(dims[2]);
  // The limit lies just under 2^63, about 9.22e18, so the exact product below fits easily.
  if (estimate > 9.0e18) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.6g", estimate);
    refuseCount(text);
  }
  const unsigned __int128 product =
      static_cast<unsigned __int128>(dims[0]) * dims[1] * static_cast<unsigned __int128>(dims[2]);
  if (product > maxGridVoxels()) {
    refuseCount(decimal(product));
  }
}

// Rounds up, so 10.2 gives 11. Negative and NaN extents give 0, which checkGridSize then refuses.
Dims gridCounts(const std::array<double, 3>& extents) {
  std::array<double, 3> counts;
  for (unsigned i = 0; i < 3; i++) {
    counts[i] = std::ceil(extents[i]);
    if (!(counts[i] > 0)) {  // NaN included
      counts[i] = 0;
    }
  }
  // Converting a count beyond the integer range would be undefined: refuse it first.
  if (std::any_of(counts.begin(), counts.end(), [](double c) { return c > 9.0e18; })) {
    // Raising counts to at least 1 keeps a zero axis from hiding the huge one in the message; an
    // infinite product prints as "more than 1e+308".
    const double product = std::max(counts[0], 1.0) * std::max(counts[1], 1.0) * std::max(counts[2], 1.0);
    char text[64];
    std::snprintf(text, sizeof(text), std::isfinite(product) ? "%.6g" : "more than %.6g",
                  std::isfinite(product) ? product : 1e308);
    refuseCount(text);
  }
  Dims dims;
  for (unsigned i = 0; i < 3; i++) {
    dims[i] = static_cast<itk::SizeValueType>(counts[i]);
  }
  return dims;
}

Dims checkedGridDims(const std::array<double, 3>& extents) {
  const Dims dims = gridCounts(extents);
  checkGridSize(dims);
  return dims;
}

}  // namespace zorvane
