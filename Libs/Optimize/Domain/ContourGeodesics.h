#pragma once

#include <Eigen/Core>

namespace zorvane {

//! Lengths of the shortest paths along the straight edges of a graph between every pair
//! of its vertices.
//!
//! points: N x 3 vertex positions; edges: E x 2 vertex ids, each edge usable both ways
//! with its Euclidean length. The result is N x N: entry (i, j) is the length of the
//! shortest path between vertices i and j, 0 on the diagonal and +infinity where no
//! path exists. A component that is a simple path or cycle (an open or closed contour)
//! is measured by arc length along it; any other component by one run of Dijkstra's
//! algorithm per vertex. Columns are filled in parallel; the result does not depend on
//! the number of threads. Throws std::invalid_argument for an edge id outside [0, N).
Eigen::MatrixXd allPairsEdgeGeodesics(const Eigen::MatrixX3d& points, const Eigen::MatrixX2i& edges);

}  // namespace zorvane
