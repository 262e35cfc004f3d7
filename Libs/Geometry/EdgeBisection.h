#pragma once

#include <Eigen/Core>

#include <vector>

namespace zorvane {
namespace geometry {

//! Splits every edge of a triangle mesh (V: n x 3 points, F: m x 3 triangles) that is
//! longer than `maxLength` at its midpoint, the longest first, until no edge is longer:
//! each triangle along a split edge becomes two with the winding it had, new points are
//! appended to V and new triangles to F, and the existing rows keep their indices. The
//! midpoints lie on the old edges, so the surface keeps its shape exactly; boundary and
//! non-manifold edges are split like any other. Ties between equally long edges go to
//! the lower vertex ids, so the same input always gives the same output. A `maxLength`
//! that is not positive splits nothing. Returns the number of points added.
//!
//! With `region` (one flag per row of F) only the edges of flagged triangles are split:
//! the refinement stays where it is needed. A triangle across such an edge is split
//! too, so the surface stays closed; the halves of a triangle keep its flag (the flags
//! of the new rows are appended).
int bisectLongEdges(Eigen::MatrixXd& V, Eigen::MatrixXi& F, double maxLength, std::vector<bool>* region = nullptr);

}  // namespace geometry
}  // namespace zorvane
