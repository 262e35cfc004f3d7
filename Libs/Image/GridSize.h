#pragma once

#include <array>
#include <stdexcept>
#include <string>

#include "Common/Zorvane.h"

namespace zorvane {

//! Thrown when an operation would make an image grid that is empty or larger than the
//! machine can hold; the text is "the image would be empty" or "the image would have
//! N voxels". The commands prefix it with their name.
class GridSizeError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

//! Largest number of voxels a grid may have: the float voxels must fit in the
//! machine's physical memory.
unsigned long long maxGridVoxels();

//! Throws GridSizeError when a count is 0 or the product overflows or exceeds
//! maxGridVoxels(). The product is computed without overflow.
void checkGridSize(const Dims& dims);

//! Voxel counts from real-valued extents in voxels, each rounded up (negative and NaN
//! ones to 0). An infinite or huge extent is refused with GridSizeError before any
//! conversion to an integer; zero counts pass (padding may still fill them).
Dims gridCounts(const std::array<double, 3>& extents);

//! gridCounts, then checkGridSize.
Dims checkedGridDims(const std::array<double, 3>& extents);

}  // namespace zorvane
