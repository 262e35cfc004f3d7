#pragma once

#include <Eigen/Core>

#include <cstdint>

namespace zorvane {
namespace geometry {

struct IsotropicRemeshOptions {
  //! Number of clusters, i.e. output vertices (values below 1 count as 1).
  int numClusters = 1;
  //! 0 gives uniform cells; larger values (typically up to 2) give smaller cells
  //! where the curvature is high.
  double adaptivity = 0.0;
  //! The input is subdivided until it has at least this many vertices per cluster.
  double subsamplingRatio = 10.0;
  //! Seed of the generator that places the initial clusters.
  std::uint64_t seed = 5489u;
  //! Upper bound on the boundary-swap passes.
  int maxPasses = 200;
};

struct RemeshedSurface {
  Eigen::MatrixXd points;  //!< k x 3
  Eigen::MatrixXi faces;   //!< f x 3, consistently oriented like the input
};

//! Isotropic surface remeshing by approximated centroidal Voronoi clustering.
//!
//! The surface (points n x 3, faces m x 3 of vertex ids) is subdivided until it holds
//! at least `subsamplingRatio` vertices per requested cluster; its vertices are then
//! grouped into connected clusters by moving vertices across cluster boundaries
//! whenever that lowers the centroidal Voronoi energy sum_i rho_i |x_i - c(i)|^2, with
//! the density rho = vertex area x curvature^adaptivity. Every cluster becomes one
//! output vertex: its weighted centroid, moved to the point that minimises the squared
//! distances to the planes of its triangles along the directions those planes pin down
//! (the normal, and across a crease or corner, but not the tangent directions of a
//! smooth patch), and left at the centroid where that point strays. Every input
//! triangle whose three vertices lie in three different clusters becomes one output
//! triangle. Clusters that would give a non-manifold edge or vertex, or a spurious hole
//! in a closed surface, are merged into a neighbour before the output is made.
//!
//! Faces with an id out of range, a repeated id or a non-finite corner are ignored; no
//! valid face (or matrices that are not n x 3 and m x 3) gives an empty result. The run
//! is sequential and uses its own fixed-seed generator: the same input always gives
//! the same output.
RemeshedSurface isotropicRemesh(const Eigen::MatrixXd& points, const Eigen::MatrixXi& faces,
                                const IsotropicRemeshOptions& options);

}  // namespace geometry
}  // namespace zorvane
