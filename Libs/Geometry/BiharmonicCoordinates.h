#pragma once

#include <Eigen/Core>

#include <vector>

namespace zorvane {
namespace geometry {

//! Biharmonic coordinates of a triangle mesh (V: n x 3 points, F: m x 3 triangles)
//! for point handles: W is n x k with one column per handle vertex, W(handles[j], j) = 1
//! and every other handle row zero, and the free rows minimise the bilaplacian energy,
//! W_f = -A_ff^-1 A_fb with A = L M^-1 L (cotangent Laplacian L, lumped mass M).
//! So the mesh is carried along by handle positions H as W * H, each row of W sums
//! to one, and the handles land exactly where they are put.
//! Returns false (leaving W unspecified) when there is no handle, a handle index is
//! out of range or repeated, a vertex has no area (e.g. belongs to no triangle), or
//! the factorisation of A_ff fails.
bool biharmonicCoordinates(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const std::vector<int>& handles,
                           Eigen::MatrixXd& W);

}  // namespace geometry
}  // namespace zorvane
