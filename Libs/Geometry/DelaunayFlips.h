#pragma once

#include <Eigen/Core>

namespace zorvane {
namespace geometry {

//! Flips edges of a triangle mesh (V: n x 3 points, F: m x 3 triangles, consistently
//! oriented) towards a Delaunay triangulation without moving or adding a vertex: an edge
//! shared by exactly two triangles (a, b, c) and (b, a, d) is replaced by the edge c-d
//! when the angles at c and d, measured in space, add up to more than pi. Such an edge
//! lies across a thin triangle, a sliver that a vertex inserted close to an edge leaves
//! behind; the flip makes two rounder triangles of the pair.
//!
//! A flip keeps the surface where it is: it is made only where the edges a-b and c-d lie
//! within a tenth of the length of a-b from each other (the four corners nearly in one
//! plane), the new pair of triangles bends by at most `maxDihedralDegrees` at c-d and
//! faces the way the old pair did, and c-d is no edge yet (so no edge gets a third
//! triangle). Boundary and non-manifold edges stay. The rows of F keep their count and
//! winding; only flipped rows change.
//!
//! Edges are visited in a fixed order and every flip queues its four outer edges again
//! (Lawson's algorithm); a surface that is not flat could flip in a cycle, so at most
//! ten flips per edge are made. The same input always gives the same output. Returns the
//! number of flips.
int flipEdgesToDelaunay(const Eigen::MatrixXd& V, Eigen::MatrixXi& F, double maxDihedralDegrees);

}  // namespace geometry
}  // namespace zorvane
