#include "Geometry/PointMeshDistance.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

namespace zorvane {
namespace geometry {

namespace {

constexpr int kLeafSize = 4;

Eigen::Vector3d closestPointOnSegment(const Eigen::Vector3d& p, const Eigen::Vector3d& a,
                                      const Eigen::Vector3d& b) {
  const Eigen::Vector3d ab = b - a;
  const double len2 = ab.squaredNorm();
  if (len2 == 0.0) return a;
  const double t = std::clamp((p - a).dot(ab) / len2, 0.0, 1.0);
  return a + t * ab;
}

double boxSquaredDistance(const Eigen::Vector3d& p, const Eigen::Vector3d& lo, const Eigen::Vector3d& hi) {
  const Eigen::Vector3d d = (lo - p).cwiseMax(p - hi).cwiseMax(0.0);
  return d.squaredNorm();
}

}  // namespace

namespace {

//! How closestPointOnTriangle treats a triangle: by its Voronoi regions, or, at zero
//! area (up to rounding), as its longest edge or as its first corner.
enum class TriangleShape : int { Regular, Point, SegmentAB, SegmentAC, SegmentBC };

TriangleShape triangleShape(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c) {
  const Eigen::Vector3d ab = b - a, ac = c - a, bc = c - b;
  const double longest = std::max({ab.squaredNorm(), ac.squaredNorm(), bc.squaredNorm()});
  if (ab.cross(ac).squaredNorm() <= 1e-28 * longest * longest) {
    if (longest == 0.0) return TriangleShape::Point;
    if (ab.squaredNorm() == longest) return TriangleShape::SegmentAB;
    if (ac.squaredNorm() == longest) return TriangleShape::SegmentAC;
    return TriangleShape::SegmentBC;
  }
  return TriangleShape::Regular;
}

Eigen::Vector3d closestPointOnShape(const Eigen::Vector3d& p, const Eigen::Vector3d& a, const Eigen::Vector3d& b,
                                    const Eigen::Vector3d& c, TriangleShape shape) {
  switch (shape) {
    case TriangleShape::Point:
      return a;
    case TriangleShape::SegmentAB:
      return closestPointOnSegment(p, a, b);
    case TriangleShape::SegmentAC:
      return closestPointOnSegment(p, a, c);
    case TriangleShape::SegmentBC:
      return closestPointOnSegment(p, b, c);
    case TriangleShape::Regular:
      break;
  }
  const Eigen::Vector3d ab = b - a, ac = c - a, bc = c - b;
  // Voronoi regions of the corners, then of the edges, else the interior.
  const Eigen::Vector3d ap = p - a;
  const double d1 = ab.dot(ap), d2 = ac.dot(ap);
  if (d1 <= 0.0 && d2 <= 0.0) return a;
  const Eigen::Vector3d bp = p - b;
  const double d3 = ab.dot(bp), d4 = ac.dot(bp);
  if (d3 >= 0.0 && d4 <= d3) return b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return a + (d1 / (d1 - d3)) * ab;
  const Eigen::Vector3d cp = p - c;
  const double d5 = ab.dot(cp), d6 = ac.dot(cp);
  if (d6 >= 0.0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return a + (d2 / (d2 - d6)) * ac;
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0) {
    return b + ((d4 - d3) / ((d4 - d3) + (d5 - d6))) * bc;
  }
  const double denom = 1.0 / (va + vb + vc);
  return a + ab * (vb * denom) + ac * (vc * denom);
}

}  // namespace

Eigen::Vector3d closestPointOnTriangle(const Eigen::Vector3d& p, const Eigen::Vector3d& a,
                                       const Eigen::Vector3d& b, const Eigen::Vector3d& c) {
  return closestPointOnShape(p, a, b, c, triangleShape(a, b, c));
}

//! The mesh and its tree, node by node, while the tree is built.
struct PointMeshDistance::Build {
  struct Node {
    Box box;
    int left = -1, right = -1;  // children, or -1 for a leaf
    int begin = 0, end = 0;     // faces order[begin, end) of a leaf
  };
  const Eigen::MatrixXd& V;
  const Eigen::MatrixXi& F;
  std::vector<int> order;
  std::vector<Eigen::Vector3d> centroids;
  std::vector<Node> nodes;
};

PointMeshDistance::PointMeshDistance(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  if (V.cols() != 3 || (F.rows() > 0 && F.cols() != 3)) {
    throw std::invalid_argument("PointMeshDistance: expected an n x 3 vertex matrix and an m x 3 face matrix");
  }
  if (F.size() > 0 && (F.minCoeff() < 0 || F.maxCoeff() >= V.rows())) {
    throw std::invalid_argument("PointMeshDistance: face index out of range");
  }
  const int m = static_cast<int>(F.rows());
  if (m == 0) return;
  Build data{V, F, std::vector<int>(static_cast<size_t>(m)), std::vector<Eigen::Vector3d>(static_cast<size_t>(m))};
  for (int f = 0; f < m; ++f) {
    data.order[static_cast<size_t>(f)] = f;
    data.centroids[static_cast<size_t>(f)] = (V.row(F(f, 0)) + V.row(F(f, 1)) + V.row(F(f, 2))).transpose() / 3.0;
  }
  data.nodes.reserve(static_cast<size_t>(2 * (m / kLeafSize + 1)));
  build(data, 0, m);
  rootBox_ = data.nodes[0].box;
  root_ = store(data, 0);
  // The faces in leaf order, each with its corners and its shape, so that a query reads
  // a leaf's faces from one place and classifies none of them again.
  faces_.resize(static_cast<size_t>(m));
  for (int i = 0; i < m; ++i) {
    const int f = data.order[static_cast<size_t>(i)];
    Face& face = faces_[static_cast<size_t>(i)];
    face.a = V.row(F(f, 0)).transpose();
    face.b = V.row(F(f, 1)).transpose();
    face.c = V.row(F(f, 2)).transpose();
    face.id = f;
    face.shape = static_cast<int>(triangleShape(face.a, face.b, face.c));
  }
}

int PointMeshDistance::build(Build& data, int begin, int end) {
  Build::Node node;
  node.box.lo = Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity());
  node.box.hi = -node.box.lo;
  Eigen::Vector3d clo = node.box.lo, chi = node.box.hi;
  for (int i = begin; i < end; ++i) {
    const int f = data.order[static_cast<size_t>(i)];
    for (int k = 0; k < 3; ++k) {
      const Eigen::Vector3d v = data.V.row(data.F(f, k)).transpose();
      node.box.lo = node.box.lo.cwiseMin(v);
      node.box.hi = node.box.hi.cwiseMax(v);
    }
    clo = clo.cwiseMin(data.centroids[static_cast<size_t>(f)]);
    chi = chi.cwiseMax(data.centroids[static_cast<size_t>(f)]);
  }
  const int index = static_cast<int>(data.nodes.size());
  data.nodes.push_back(node);
  if (end - begin <= kLeafSize) {
    data.nodes[static_cast<size_t>(index)].begin = begin;
    data.nodes[static_cast<size_t>(index)].end = end;
    return index;
  }
  // Median split along the widest axis of the centroids.
  int axis = 0;
  (chi - clo).maxCoeff(&axis);
  const int mid = begin + (end - begin) / 2;
  std::nth_element(data.order.begin() + begin, data.order.begin() + mid, data.order.begin() + end,
                   [&](int a, int b) {
                     const double ca = data.centroids[static_cast<size_t>(a)](axis);
                     const double cb = data.centroids[static_cast<size_t>(b)](axis);
                     return ca < cb || (ca == cb && a < b);
                   });
  const int left = build(data, begin, mid);
  const int right = build(data, mid, end);
  data.nodes[static_cast<size_t>(index)].left = left;
  data.nodes[static_cast<size_t>(index)].right = right;
  return index;
}

int PointMeshDistance::store(const Build& data, int node) {
  const Build::Node& n = data.nodes[static_cast<size_t>(node)];
  if (n.left < 0) {
    leaves_.push_back({n.begin, n.end});
    return ~static_cast<int>(leaves_.size() - 1);
  }
  const int index = static_cast<int>(branches_.size());
  branches_.emplace_back();
  branches_[static_cast<size_t>(index)].box[0] = data.nodes[static_cast<size_t>(n.left)].box;
  branches_[static_cast<size_t>(index)].box[1] = data.nodes[static_cast<size_t>(n.right)].box;
  const int left = store(data, n.left);
  const int right = store(data, n.right);
  branches_[static_cast<size_t>(index)].child[0] = left;
  branches_[static_cast<size_t>(index)].child[1] = right;
  return index;
}

PointMeshDistance::Result PointMeshDistance::closestPoint(const Eigen::Vector3d& p) const {
  Result best;
  best.squaredDistance = std::numeric_limits<double>::infinity();
  if (faces_.empty()) return best;
  // Nodes still to visit, each with its box distance. The median split halves a node's
  // faces, so an int count of faces makes at most 32 levels, and the walk holds at most
  // one waiting sibling per level plus two children. A node whose box is already farther
  // than the best face is not pushed: it would be passed over when popped, since the
  // best distance only falls.
  struct Pending {
    int node;
    double squaredDistance;
  };
  std::array<Pending, 64> stack;
  int top = 0;
  stack[top++] = {root_, boxSquaredDistance(p, rootBox_.lo, rootBox_.hi)};
  while (top > 0) {
    const Pending pending = stack[--top];
    if (pending.squaredDistance > best.squaredDistance) continue;
    if (pending.node < 0) {
      const Leaf& leaf = leaves_[static_cast<size_t>(~pending.node)];
      for (int i = leaf.begin; i < leaf.end; ++i) {
        const Face& face = faces_[static_cast<size_t>(i)];
        const Eigen::Vector3d q =
            closestPointOnShape(p, face.a, face.b, face.c, static_cast<TriangleShape>(face.shape));
        const double d2 = (q - p).squaredNorm();
        // Ties go to the lower face index so the answer does not depend on the tree.
        if (d2 < best.squaredDistance || (d2 == best.squaredDistance && face.id < best.face)) {
          best.squaredDistance = d2;
          best.point = q;
          best.face = face.id;
        }
      }
      continue;
    }
    // Visit the nearer child first (pushed last).
    const Branch& branch = branches_[static_cast<size_t>(pending.node)];
    const double dl = boxSquaredDistance(p, branch.box[0].lo, branch.box[0].hi);
    const double dr = boxSquaredDistance(p, branch.box[1].lo, branch.box[1].hi);
    const int first = dl <= dr ? 1 : 0;  // pushed first, visited second
    const double d[2] = {dl, dr};
    if (!(d[first] > best.squaredDistance)) stack[top++] = {branch.child[first], d[first]};
    if (!(d[1 - first] > best.squaredDistance)) stack[top++] = {branch.child[1 - first], d[1 - first]};
  }
  return best;
}

}  // namespace geometry
}  // namespace zorvane
