#pragma once

// Synthetic ITK images for tests (plain ITK types: Support does not link our libraries).

#include <itkImage.h>

#include <array>
#include <string>

#include "Support/BumpedEllipsoid.h"

namespace zorvane {
namespace test {

using FloatImage = itk::Image<float, 3u>;

//! Binary ellipsoid segmentation (1 inside, 0 outside) centred on the middle of the
//! voxel grid, semi-axes given in voxels; default 64 x 48 x 40 at spacing (1, 1, 2)
//! with semi-axes 20, 15 and 8 voxels.
FloatImage::Pointer makeEllipsoidSegmentation(std::array<size_t, 3> dims = {64, 48, 40},
                                              std::array<double, 3> spacing = {1.0, 1.0, 2.0},
                                              std::array<double, 3> semiAxes = {20.0, 15.0, 8.0},
                                              std::array<double, 3> origin = {0.0, 0.0, 0.0});

//! Binary segmentation (1 inside, 0 outside) of a bumped or dented ellipsoid, its
//! centre and semi-axes in physical units; identity direction.
FloatImage::Pointer makeBumpedEllipsoidSegmentation(std::array<size_t, 3> dims, std::array<double, 3> spacing,
                                                    const BumpedEllipsoid& shape,
                                                    std::array<double, 3> origin = {0.0, 0.0, 0.0});

//! Ramp image: every voxel holds its x index (as float); identity direction.
FloatImage::Pointer makeRampImage(std::array<size_t, 3> dims = {10, 10, 10},
                                  std::array<double, 3> spacing = {1.0, 1.0, 1.0},
                                  std::array<double, 3> origin = {0.0, 0.0, 0.0});

//! Image whose voxel (i, j, k) holds i + 100 j + 10000 k, so that every voxel is
//! told apart by its value; identity direction.
FloatImage::Pointer makeIndexCodedImage(std::array<size_t, 3> dims, std::array<double, 3> spacing = {1.0, 1.0, 1.0},
                                        std::array<double, 3> origin = {0.0, 0.0, 0.0});

//! Signed distance (physical units) to a sphere of `radius` around `center`:
//! negative inside, positive outside; identity direction.
FloatImage::Pointer makeSphereDistance(std::array<size_t, 3> dims, std::array<double, 3> spacing, double radius,
                                       std::array<double, 3> center, std::array<double, 3> origin = {0.0, 0.0, 0.0});

//! Smooth signed distance to the ellipsoid with semi-axes (rx, ry, rz) around `center`
//! (physical units): (1 - |((x - cx) / rx, (y - cy) / ry, (z - cz) / rz)|) * min(rx, ry,
//! rz). POSITIVE inside and negative outside, as Image::computeDT gives for a
//! segmentation; zero exactly on the ellipsoid, its gradient normal to it there, its
//! size within a factor min/max of the true distance near it; identity direction.
FloatImage::Pointer makeEllipsoidDistance(std::array<size_t, 3> dims, std::array<double, 3> spacing,
                                          std::array<double, 3> semiAxes, std::array<double, 3> center,
                                          std::array<double, 3> origin = {0.0, 0.0, 0.0});

//! Every voxel holds value; identity direction.
FloatImage::Pointer makeConstantImage(std::array<size_t, 3> dims, float value,
                                      std::array<double, 3> spacing = {1.0, 1.0, 1.0},
                                      std::array<double, 3> origin = {0.0, 0.0, 0.0});

//! Copy of an identity-direction image with the same voxel centres and values but a
//! signed permutation as direction matrix: index axis i of the copy runs along the
//! source's axis axes[i], backwards where flip[i].
FloatImage::Pointer makeReorientedCopy(const FloatImage::Pointer& image, std::array<unsigned, 3> axes,
                                       std::array<bool, 3> flip);

//! Writes image (values rounded to 16-bit integers) into folder as a DICOM series,
//! one file per z slice ("slice000.dcm", ...), with the image's origin, spacing and
//! direction in the slice headers. The folder must exist.
void writeDICOMSeries(const FloatImage::Pointer& image, const std::string& folder);

//! Shell CT: `value` where the distance from the physical origin lies in [innerRadius,
//! outerRadius], 0 elsewhere; a cube of 2 * halfExtent centred on the origin (voxel
//! centres at -halfExtent + (i + 0.5) * spacing), identity direction.
FloatImage::Pointer makeShellCT(double innerRadius = 8.0, double outerRadius = 10.0, double value = 1000.0,
                                double spacing = 0.5, double halfExtent = 16.0);

}  // namespace test
}  // namespace zorvane
