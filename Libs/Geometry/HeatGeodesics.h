#pragma once

#include <Eigen/Core>

#include <memory>

namespace zorvane {
namespace geometry {

//! Geodesic distances on a triangle mesh by the heat method: diffuse heat from a source
//! vertex for a short time, normalise the negative heat gradient per face into a unit
//! field pointing away from the source, and recover the distance as the function whose
//! gradient best matches that field (a Poisson problem).
//!
//! The operators are built intrinsically from edge lengths that are first mollified
//! (every length lengthened by the same small amount until each face satisfies the
//! triangle inequality with a margin of 1e-6 times the mean edge length), so
//! degenerate and needle triangles give finite cotangent weights. Both linear systems,
//! (M + t L) for the heat step and (L + eps M) for the Poisson step, are factored once
//! in the constructor; each distance query is then two back-substitutions (three on a
//! surface with boundary) plus a pass over the faces.
//!
//! Boundary condition: on a surface with boundary the heat step is the average of the
//! zero-flux (Neumann) and the zero-temperature (Dirichlet) solutions, which cancels
//! most of the opposite errors each makes near the boundary (Neumann bends isolines
//! towards the boundary normal, Dirichlet along the boundary); a source on the
//! boundary uses the Neumann solution alone, its Dirichlet solution being zero. The
//! Poisson step uses the natural (Neumann) condition. Closed surfaces need neither, and
//! pay only for the two solves.
//!
//! Vertices outside the source's connected component (including vertices used by no
//! face) are at distance +infinity.
class HeatGeodesicSolver {
 public:
  //! Prefactors the systems for (V, F) with diffusion time t = timeCoefficient * h^2,
  //! h the mean edge length. Throws std::invalid_argument for malformed input (F not
  //! m x 3, an index out of range, V not n x 3).
  HeatGeodesicSolver(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, double timeCoefficient = 1.0);
  ~HeatGeodesicSolver();
  HeatGeodesicSolver(const HeatGeodesicSolver&) = delete;
  HeatGeodesicSolver& operator=(const HeatGeodesicSolver&) = delete;

  //! Distance from vertex `source` to every vertex (0 at the source, never negative,
  //! +infinity off the source's component). Throws std::out_of_range for a bad index.
  //! Safe to call from several threads at once.
  Eigen::VectorXd computeDistance(int source) const;

  //! Distance from a point inside face `face` to every vertex. The point is given by
  //! its barycentric weights on the face's three corners (the heat source is spread
  //! over the corners by those weights), and the result is shifted so that its
  //! barycentric interpolation at the point is 0; never negative, +infinity off the
  //! face's component. Throws std::out_of_range for a bad face index. Safe to call
  //! from several threads at once.
  Eigen::VectorXd computeDistance(int face, const Eigen::Vector3d& weights) const;

  int numVertices() const;
  double diffusionTime() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace geometry
}  // namespace zorvane
