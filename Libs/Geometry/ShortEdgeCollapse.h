#pragma once

#include <Eigen/Core>

#include <vector>

namespace zorvane {
namespace geometry {

//! Collapses every edge of a triangle mesh (V: n x 3 points, F: m x 3 triangles,
//! consistently oriented) that is shorter than `minLength`, the shortest first: the
//! edge's higher-numbered end joins the lower one (unless `fixed` says otherwise, below),
//! which keeps its place, and the triangles along the edge go. Such edges are what
//! marching cubes leaves where the surface passes through a grid point, and what a
//! vertex inserted close to another leaves: the triangles along them have almost no height.
//!
//! A collapse keeps the surface a manifold and unfolded: it is made only for an edge
//! with two triangles whose ends share no neighbour but the two opposite corners, and
//! only when no other triangle around the joining end then turns over or loses its area.
//! Boundary edges and edges at a boundary vertex stay.
//!
//! A point flagged in `fixed` (when given; one flag per row of V) never goes: of an edge
//! with one fixed end the other end joins it, an edge with two stays. So points that
//! others refer to by their position (a warp's particles and landmarks) are kept.
//!
//! The points left without a triangle are removed and the rest renumbered in their
//! order, so V and F shrink; `renumbered` (when given) receives the new row of every old
//! point, -1 for a removed one. The same input always gives the same output. Returns the
//! number of collapses.
int collapseShortEdges(Eigen::MatrixXd& V, Eigen::MatrixXi& F, double minLength,
                       const std::vector<bool>* fixed = nullptr, std::vector<int>* renumbered = nullptr);

}  // namespace geometry
}  // namespace zorvane
