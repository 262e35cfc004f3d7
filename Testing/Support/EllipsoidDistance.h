#pragma once

// The signed distance to an analytic ellipsoid, as a point function and as an image
// (plain ITK types: Support does not link our libraries).

#include <array>

#include "Support/ImageMakers.h"

namespace zorvane {
namespace test {

//! Signed Euclidean distance from p to the surface of the ellipsoid with the given
//! semi-axes (along x, y, z) around center: negative inside, positive outside.
double ellipsoidDistance(const std::array<double, 3>& p, const std::array<double, 3>& semiAxes,
                         const std::array<double, 3>& center);

//! Image of ellipsoidDistance at every voxel centre (physical units): the exact
//! Euclidean distance, negative inside, as the image domains expect it (unlike the
//! smooth approximation of makeEllipsoidDistance, which is positive inside); identity
//! direction.
FloatImage::Pointer makeExactEllipsoidDistance(std::array<size_t, 3> dims, std::array<double, 3> spacing,
                                          std::array<double, 3> semiAxes, std::array<double, 3> center,
                                          std::array<double, 3> origin = {0.0, 0.0, 0.0});

}  // namespace test
}  // namespace zorvane
