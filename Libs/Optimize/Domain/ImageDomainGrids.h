#pragma once

// Internal to the image domains: the sparse grids behind their public headers and the
// sampling steps they share. It includes OpenVDB, which is heavy to compile, so only
// the image domains' own .cpp files include it.

#include <itkPoint.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/Interpolation.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace zorvane {

//! A scalar sampled volume (distance, normal component, mean curvature).
struct ImageScalarGrid {
  openvdb::FloatGrid::Ptr grid;
};

//! A vector sampled volume (gradient of the distance, gradient of a normal component).
struct ImageVectorGrid {
  openvdb::Vec3fGrid::Ptr grid;
};

namespace imagegrid {

using PointType = itk::Point<double, 3>;

//! "[x, y, z]" with the stream's default number format.
inline std::string pointText(const PointType& p) {
  std::ostringstream out;
  out << "[" << p[0] << ", " << p[1] << ", " << p[2] << "]";
  return out.str();
}

//! Index-space position of p in the grid, provided the voxel nearest to it is active
//! (inside the narrow band); otherwise writes "Sampled point outside the narrow band" to
//! standard error and throws. The accessor must belong to the grid's tree.
//!
//! Every grid of a domain (distance, gradient, normal derivatives, curvature) has the
//! distance grid's active voxels and index space, since OpenVDB's operators copy the
//! topology of their input; so a sample checks the band on the grid it reads, and walks
//! one tree instead of two.
template <class GridT, class AccessorT>
openvdb::Vec3d locate(const GridT& grid, const AccessorT& accessor, const PointType& p) {
  const openvdb::Vec3d x = grid.transform().worldToIndex(openvdb::Vec3d(p[0], p[1], p[2]));
  // A position that is not a number, or too far away for a voxel index, has no nearest
  // voxel in the band (converting it to an integer would be undefined).
  constexpr double limit = 1.0e9;
  bool inBand = std::abs(x[0]) < limit && std::abs(x[1]) < limit && std::abs(x[2]) < limit;
  if (inBand) {
    const openvdb::Coord nearest(static_cast<openvdb::Int32>(std::floor(x[0] + 0.5)),
                                 static_cast<openvdb::Int32>(std::floor(x[1] + 0.5)),
                                 static_cast<openvdb::Int32>(std::floor(x[2] + 0.5)));
    inBand = accessor.isValueOn(nearest);
  }
  if (!inBand) {
    const std::string text = pointText(p);
    std::cerr << "Sampled point outside the narrow band: " << text << std::endl;
    throw std::runtime_error("Attempt to sample at a point outside the narrow band: " + text +
                             ". Consider increasing the narrow band");
  }
  return x;
}

//! Trilinear sample at an index-space position. Pass an accessor made for the call
//! (grid.getConstUnsafeAccessor()): it is cheap to make, caches the nodes that the eight
//! neighbours share, and keeps no state between threads.
//!
//! When the eight voxels lie in one leaf (most samples) they are read from the leaf's
//! buffer directly and interpolated by BoxSampler's own formula: the same values and
//! arithmetic as BoxSampler::sample, without eight lookups through the accessor.
template <class AccessorT>
typename AccessorT::ValueType trilinear(const AccessorT& accessor, const openvdb::Vec3d& x) {
  using ValueT = typename AccessorT::ValueType;
  using LeafT = typename AccessorT::TreeType::LeafNodeType;
  static_assert(LeafT::DIM == 8, "leaf offsets below assume leaves of 8^3 voxels");
  const openvdb::Vec3i inIdx = openvdb::tools::local_util::floorVec3(x);
  const openvdb::Coord ijk(inIdx);
  if ((ijk[0] & 7) != 7 && (ijk[1] & 7) != 7 && (ijk[2] & 7) != 7) {
    if (const LeafT* leaf = accessor.probeConstLeaf(ijk)) {
      // The leaf's values in x-major order (offset 64 x + 8 y + z within the leaf).
      const ValueT* values = leaf->buffer().data() + LeafT::coordToOffset(ijk);
      ValueT data[2][2][2];
      for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
          for (int c = 0; c < 2; ++c) {
            data[a][b][c] = values[64 * a + 8 * b + c];
          }
        }
      }
      const openvdb::Vec3R uvw = x - inIdx;
      return openvdb::tools::BoxSampler::trilinearInterpolation(data, uvw);
    }
  }
  return openvdb::tools::BoxSampler::sample(accessor, x);
}

}  // namespace imagegrid
}  // namespace zorvane
