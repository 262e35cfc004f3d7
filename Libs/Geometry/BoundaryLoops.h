#pragma once

#include <Eigen/Core>

#include <vector>

namespace zorvane {
namespace geometry {

//! The boundary loops of a triangle mesh. A boundary edge belongs to exactly one face;
//! a loop is walked along boundary edges in the direction of their face's winding.
//! Loops start at the lowest-indexed boundary vertex not yet visited and end when the
//! walk reaches no unvisited vertex. A closed mesh has no loops.
std::vector<std::vector<int>> boundaryLoops(const Eigen::MatrixXi& F);

//! The boundary edge matrix of a loop: row i is (L[i], L[i+1], L[i+1]) (indices
//! modulo the loop's length), each loop edge as a zero-area triangle, so that the
//! distance to this "mesh" is the distance to the closed polyline.
Eigen::MatrixXi loopEdgeTriangles(const std::vector<int>& loop);

//! Compaction of the vertices that no face uses, for a mesh of `numVertices` vertices:
//! I (numVertices entries) maps an old index to its new one or -1, J lists the kept old
//! indices in increasing order. Throws std::invalid_argument for an index outside
//! [0, numVertices).
void removeUnreferenced(int numVertices, const Eigen::MatrixXi& F, Eigen::VectorXi& I, Eigen::VectorXi& J);

//! The same applied: NV holds the kept rows of V in their order, NF the faces renumbered.
void removeUnreferenced(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXd& NV,
                        Eigen::MatrixXi& NF, Eigen::VectorXi& I, Eigen::VectorXi& J);

}  // namespace geometry
}  // namespace zorvane
