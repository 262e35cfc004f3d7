#pragma once

#include <Eigen/Core>

#include <vector>

namespace zorvane {
namespace geometry {

//! A run of consecutive ids in one of SurfaceTopology's tables; valid while the
//! topology lives.
class IndexRange {
 public:
  IndexRange(const int* first, const int* last) : first_(first), last_(last) {}
  const int* begin() const { return first_; }
  const int* end() const { return last_; }
  int size() const { return static_cast<int>(last_ - first_); }
  bool empty() const { return first_ == last_; }
  int operator[](int i) const { return first_[i]; }

 private:
  const int* first_;
  const int* last_;
};

//! The connectivity of a triangle mesh, apart from its geometry: which vertices, edges
//! and faces touch which. Built once from the face matrix F (m x 3 vertex ids) of a mesh
//! of `numVertices` vertices; the geometry (positions, lengths, normals) stays with the
//! algorithm that uses it.
//!
//! Side k of face f runs from corner k to corner k + 1 (mod 3). The edges are the
//! distinct unordered vertex pairs of the sides; a side whose two corners are the same
//! vertex is no edge. Edge e joins edges()(e, 0) < edges()(e, 1), numbered in increasing
//! (lower, upper) order.
//!
//! `edgeFaces(e)` lists the faces along e in increasing order, a face once per side it
//! has on e (a face (a, a, b) lists twice on edge {a, b}). An edge with one such entry
//! is a boundary edge, one with more than two is non-manifold; boundary vertices are the
//! ends of boundary edges. Components group the vertices joined by edges; a vertex in no
//! face is a component of its own. They are numbered 0, 1, ... in the order of their
//! lowest vertex.
//!
//! Immutable once built: every method may be called from many threads at once.
class SurfaceTopology {
 public:
  //! No vertices, no faces.
  SurfaceTopology();

  //! Throws std::invalid_argument when numVertices is negative, F has rows but not three
  //! columns, or an id lies outside [0, numVertices).
  SurfaceTopology(int numVertices, const Eigen::MatrixXi& F);

  int numVertices() const { return numVertices_; }
  int numFaces() const { return static_cast<int>(faceEdges_.rows()); }
  int numEdges() const { return static_cast<int>(edges_.rows()); }

  //! numEdges x 2: the two ends of each edge, lower first.
  const Eigen::MatrixXi& edges() const { return edges_; }

  //! numFaces x 3: column k holds the edge of side k of each face, -1 where the side's
  //! corners are the same vertex. Row-major: entry 3 f + k is side 3 f + k.
  using FaceEdgeMatrix = Eigen::Matrix<int, Eigen::Dynamic, 3, Eigen::RowMajor>;
  const FaceEdgeMatrix& faceEdges() const { return faceEdges_; }

  //! The id of the edge joining a and b, or -1 when there is none.
  int findEdge(int a, int b) const;

  //! The vertices sharing an edge with v, in increasing order.
  IndexRange vertexNeighbours(int v) const { return range(neighbourOffsets_, neighbours_, v); }

  //! The faces with v as a corner, in increasing order, a face once per corner.
  IndexRange vertexFaces(int v) const { return range(vertexFaceOffsets_, vertexFaces_, v); }

  //! The faces along edge e (see the class comment).
  IndexRange edgeFaces(int e) const { return range(edgeFaceOffsets_, edgeFaces_, e); }

  bool isBoundaryEdge(int e) const { return edgeFaces(e).size() == 1; }
  bool isNonManifoldEdge(int e) const { return edgeFaces(e).size() > 2; }

  //! Per vertex: whether it ends a boundary edge.
  const Eigen::Array<bool, Eigen::Dynamic, 1>& boundaryVertices() const { return boundaryVertices_; }
  bool isBoundaryVertex(int v) const { return boundaryVertices_(v); }
  bool hasBoundary() const { return hasBoundary_; }

  //! The lowest-numbered other face along side k of face f, or -1 when there is none.
  int faceAcross(int f, int k) const;

  //! Component id per vertex.
  const Eigen::VectorXi& components() const { return components_; }
  int numComponents() const { return numComponents_; }

 private:
  static IndexRange range(const std::vector<int>& offsets, const std::vector<int>& values, int i) {
    const int* data = values.data();
    return IndexRange(data + offsets[static_cast<size_t>(i)], data + offsets[static_cast<size_t>(i) + 1]);
  }

  int numVertices_ = 0;
  Eigen::MatrixXi edges_;
  FaceEdgeMatrix faceEdges_;
  // Compressed lists: the entries of item i are values[offsets[i] .. offsets[i + 1]).
  std::vector<int> neighbourOffsets_, neighbours_;
  std::vector<int> vertexFaceOffsets_, vertexFaces_;
  std::vector<int> edgeFaceOffsets_, edgeFaces_;
  Eigen::Array<bool, Eigen::Dynamic, 1> boundaryVertices_;
  bool hasBoundary_ = false;
  Eigen::VectorXi components_;
  int numComponents_ = 0;
};

//! The edges alone, for an algorithm that needs no more: `edges` and `faceEdges` as
//! SurfaceTopology(numVertices, F) would hold them, with the same checks and errors.
void uniqueEdges(int numVertices, const Eigen::MatrixXi& F, Eigen::MatrixXi& edges,
                 SurfaceTopology::FaceEdgeMatrix& faceEdges);

}  // namespace geometry
}  // namespace zorvane
