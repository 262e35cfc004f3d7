#pragma once

#include <Eigen/Core>

namespace zorvane {
namespace geometry {

//! Principal curvatures per vertex by a local quadric fit. For each vertex the
//! neighbourhood is every vertex within `rings` edge steps; the neighbours are expressed
//! in a frame whose z axis is the area-weighted vertex normal, the height function
//! z = a u^2 + b uv + c v^2 + d u + e v is fitted by least squares, and the principal
//! curvatures are the eigenvalues of the shape operator of that quadric at the origin.
//! The sign is such that a convex surface with outward winding has positive values.
//! `maximal`/`minimal` receive kmax >= kmin per vertex; a vertex whose neighbourhood
//! (itself included) has fewer than 6 vertices gets 0 for both. Throws
//! std::invalid_argument for a face index outside [0, V.rows()).
void principalCurvatures(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::VectorXd& maximal,
                         Eigen::VectorXd& minimal, int rings = 5);

//! Mean curvature per vertex: the average of the two principal curvatures above.
Eigen::VectorXd meanCurvature(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, int rings = 5);

//! Gaussian curvature per vertex as the angle defect 2 pi - (sum of the face angles at
//! the vertex), not divided by any area. Over a closed surface the values sum to
//! 2 pi times the Euler characteristic.
Eigen::VectorXd gaussianCurvature(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

}  // namespace geometry
}  // namespace zorvane
