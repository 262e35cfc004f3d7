#pragma once

#include <Eigen/Core>

#include <vector>

namespace zorvane {
namespace geometry {

//! Closest point to p on the triangle (a, b, c), exact up to rounding. A zero-area
//! triangle counts as the segment of its longest edge, or as the point a when all
//! three corners coincide.
Eigen::Vector3d closestPointOnTriangle(const Eigen::Vector3d& p, const Eigen::Vector3d& a,
                                       const Eigen::Vector3d& b, const Eigen::Vector3d& c);

//! Closest point queries against a triangle mesh (V n x 3, F m x 3) through a bounding
//! box tree over its faces. Degenerate faces take part as segments or points (see
//! closestPointOnTriangle), so a polyline given as triangles (i, j, j) is searched as a
//! polyline. The tree keeps its own copy of the mesh; queries are const and may run
//! from several threads at once.
class PointMeshDistance {
 public:
  struct Result {
    double squaredDistance = 0.0;
    Eigen::Vector3d point = Eigen::Vector3d::Zero();
    int face = -1;  // -1 only when the mesh has no faces
  };

  //! Throws std::invalid_argument when V is not n x 3, F not m x 3 or an index is out
  //! of range.
  PointMeshDistance(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

  //! The nearest surface point to p, its squared distance and the face holding it.
  //! With no faces: face -1 and an infinite squared distance.
  Result closestPoint(const Eigen::Vector3d& p) const;

  //! Squared distance from p to the mesh.
  double squaredDistance(const Eigen::Vector3d& p) const { return closestPoint(p).squaredDistance; }

 private:
  struct Box {
    Eigen::Vector3d lo, hi;
  };
  //! An inner node of the tree: the boxes of its two children beside their references,
  //! so that a step down reads one record. A reference r >= 0 is another inner node,
  //! r < 0 the leaf ~r.
  struct Branch {
    Box box[2];
    int child[2];
  };
  struct Leaf {
    int begin, end;  // faces_[begin, end)
  };
  //! A face's corners, in the order of its row of F, stored where its leaf lists it.
  struct Face {
    Eigen::Vector3d a, b, c;
    int id = 0;     // row of F
    int shape = 0;  // how its closest point is found (regular, or the zero-area cases)
  };
  struct Build;
  int build(Build& data, int begin, int end);
  int store(const Build& data, int node);

  Box rootBox_;
  int root_ = 0;
  std::vector<Branch> branches_;
  std::vector<Leaf> leaves_;
  std::vector<Face> faces_;
};

}  // namespace geometry
}  // namespace zorvane
