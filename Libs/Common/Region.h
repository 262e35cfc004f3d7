#pragma once

#include <itkIndex.h>
#include <itkPoint.h>

#include <ostream>

namespace zorvane {

using Point3 = itk::Point<double, 3u>;
using Coord = itk::Index<3u>;
using Dims = itk::Size<3u>;

//! Axis-aligned box in physical coordinates. The default region is empty
//! (inverted), so any expand replaces both corners.
struct PhysicalRegion {
  Point3 min;
  Point3 max;

  PhysicalRegion();
  PhysicalRegion(const Point3& _min, const Point3& _max) : min(_min), max(_max) {}

  bool operator==(const PhysicalRegion& other) const;
  bool valid() const;
  Point3 origin() const { return min; }
  Point3 size() const;

  PhysicalRegion& shrink(const PhysicalRegion& other);
  PhysicalRegion& expand(const PhysicalRegion& other);
  PhysicalRegion& expand(const Point3& pt);
  PhysicalRegion& pad(double padding);
};

//! Axis-aligned box of voxel indices, both corners inclusive.
struct IndexRegion {
  Coord min;
  Coord max;

  IndexRegion();
  explicit IndexRegion(const Dims& dims);
  IndexRegion(const Coord& _min, const Coord& _max) : min(_min), max(_max) {}

  bool operator==(const IndexRegion& other) const;
  bool valid() const;
  Coord origin() const { return min; }
  Dims size() const;

  IndexRegion& pad(int padding);
};

std::ostream& operator<<(std::ostream& os, const PhysicalRegion& region);
std::ostream& operator<<(std::ostream& os, const IndexRegion& region);

}  // namespace zorvane
