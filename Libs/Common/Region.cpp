/*
 * Implements box arithmetic axis by axis, for physical coordinates and for voxel indices. An empty
 * box is stored inverted, min above max, so growing and intersecting need no special case for it
 * and valid() detects it. The methods that change a box return it, so calls can be chained.
 */
#include "Common/Region.h"

#include <algorithm>

namespace zorvane {

// Expanding by a point with x = 5 gives min(1e9, 5) = 5 and max(-1e9, 5) = 5. This relies on
// coordinates staying within 1e9 of zero.
PhysicalRegion::PhysicalRegion() {
  for (unsigned i = 0; i < 3; i++) {
    min[i] = 1e9;
    max[i] = -1e9;
  }
}

// Compares exactly, without a tolerance for rounding.
bool PhysicalRegion::operator==(const PhysicalRegion& other) const {
  for (unsigned i = 0; i < 3; i++) {
    if (min[i] != other.min[i] || max[i] != other.max[i]) return false;
  }
  return true;
}

// Strict on each axis, so a box around a single point, or a flat one, is not valid.
bool PhysicalRegion::valid() const { return max[0] > min[0] && max[1] > min[1] && max[2] > min[2]; }

// Negative on an axis where the box is inverted.
Point3 PhysicalRegion::size() const {
  Point3 s;
  for (unsigned i = 0; i < 3; i++) s[i] = max[i] - min[i];
  return s;
}

// Intersection: [0, 2] and [5, 8] have no overlap and give min 5, max 2, which valid() rejects.
PhysicalRegion& PhysicalRegion::shrink(const PhysicalRegion& other) {
  for (unsigned i = 0; i < 3; i++) {
    min[i] = std::max(min[i], other.min[i]);
    max[i] = std::min(max[i], other.max[i]);
  }
  return *this;
}

// Smallest box around both, gaps included: [0, 2] and [5, 8] give [0, 8].
PhysicalRegion& PhysicalRegion::expand(const PhysicalRegion& other) {
  for (unsigned i = 0; i < 3; i++) {
    min[i] = std::min(min[i], other.min[i]);
    max[i] = std::max(max[i], other.max[i]);
  }
  return *this;
}

PhysicalRegion& PhysicalRegion::expand(const Point3& pt) {
  for (unsigned i = 0; i < 3; i++) {
    min[i] = std::min(min[i], pt[i]);
    max[i] = std::max(max[i], pt[i]);
  }
  return *this;
}

// Moves both sides, so padding by 2 adds 4 to each extent; a negative value shrinks the box.
PhysicalRegion& PhysicalRegion::pad(double padding) {
  for (unsigned i = 0; i < 3; i++) {
    min[i] -= padding;
    max[i] += padding;
  }
  return *this;
}

IndexRegion::IndexRegion() {
  for (unsigned i = 0; i < 3; i++) {
    min[i] = 1000000000;
    max[i] = -1000000000;
  }
}

// Dims of 10, 20, 30 give max 9, 19, 29. If all are zero, max keeps the inverted value from the
// default constructor. The cast comes before the subtraction so that a single zero gives -1 and
// not a wrapped unsigned number.
IndexRegion::IndexRegion(const Dims& dims) : IndexRegion() {
  for (unsigned i = 0; i < 3; i++) min[i] = 0;
  if (dims[0] + dims[1] + dims[2] != 0) {
    for (unsigned i = 0; i < 3; i++) max[i] = static_cast<itk::IndexValueType>(dims[i]) - 1;
  }
}

bool IndexRegion::operator==(const IndexRegion& other) const { return min == other.min && max == other.max; }

bool IndexRegion::valid() const { return min[0] < max[0] && min[1] < max[1] && min[2] < max[2]; }

// The + 1 counts both inclusive corners: 0 to 9 is 10 voxels. Do not call it on an inverted
// default region, whose negative difference would wrap in the unsigned result.
Dims IndexRegion::size() const {
  Dims s;
  for (unsigned i = 0; i < 3; i++) s[i] = static_cast<itk::SizeValueType>(max[i] - min[i] + 1);
  return s;
}

// Does not clamp to an image: padding 0 to 9 by 1 gives -1 to 10.
IndexRegion& IndexRegion::pad(int padding) {
  for (unsigned i = 0; i < 3; i++) {
    min[i] -= padding;
    max[i] += padding;
  }
  return *this;
}

template <typename R>
static std::ostream& print_region(std::ostream& os, const R& region) {
  return os << "{\n\tmin: [" << region.min[0] << ", " << region.min[1] << ", " << region.min[2] << "]"
            << ",\n\tmax: [" << region.max[0] << ", " << region.max[1] << ", " << region.max[2] << "]\n}";
}

std::ostream& operator<<(std::ostream& os, const PhysicalRegion& region) { return print_region(os, region); }
std::ostream& operator<<(std::ostream& os, const IndexRegion& region) { return print_region(os, region); }

}  // namespace zorvane
