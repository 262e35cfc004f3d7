#pragma once

#include <Eigen/Core>

class vtkPoints;

namespace zorvane {

class Image;

//! Unit surface normals at particles from a signed distance transform (positive
//! inside). Every voxel gets minus the image gradient (per physical unit) divided by
//! (its magnitude + 1e-10), in single precision; the three components are interpolated
//! linearly at the particles' continuous voxel indices (p - origin) / spacing (the
//! direction matrix is not applied) and the result is normalised. One row per particle.
//! A particle outside the image samples 0 in every component, so its row is not a number.
Eigen::MatrixXd particleNormalsFromDistanceTransform(vtkPoints* particles, const Image& distanceTransform);

}  // namespace zorvane
