#include "Geometry/PointMeshDistance.h"

#include <Eigen/Geometry>

#include <algorithm>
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

Eigen::Vector3d closestPointOnTriangle(const Eigen::Vector3d& p, const Eigen::Vector3d& a,
                                       const Eigen::Vector3d& b, const Eigen::Vector3d& c) {
  const Eigen::Vector3d ab = b - a, ac = c - a, bc = c - b;
  const double longest = std::max({ab.squaredNorm(), ac.squaredNorm(), bc.squaredNorm()});
  // Zero area (up to rounding): the triangle is its longest edge.
  if (ab.cross(ac).squaredNorm() <= 1e-28 * longest * longest) {
    if (longest == 0.0) return a;
    if (ab.squaredNorm() == longest) return closestPointOnSegment(p, a, b);
    if (ac.squaredNorm() == longest) return closestPointOnSegment(p, a, c);
    return closestPointOnSegment(p, b, c);
  }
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

PointMeshDistance::PointMeshDistance(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) : V_(V), F_(F) {
  if (V.cols() != 3 || (F.rows() > 0 && F.cols() != 3)) {
    throw std::invalid_argument("PointMeshDistance: expected an n x 3 vertex matrix and an m x 3 face matrix");
  }
  if (F.size() > 0 && (F.minCoeff() < 0 || F.maxCoeff() >= V.rows())) {
    throw std::invalid_argument("PointMeshDistance: face index out of range");
  }
  const int m = static_cast<int>(F.rows());
  order_.resize(static_cast<size_t>(m));
  centroids_.resize(static_cast<size_t>(m));
  for (int f = 0; f < m; ++f) {
    order_[static_cast<size_t>(f)] = f;
    centroids_[static_cast<size_t>(f)] =
        (V.row(F(f, 0)) + V.row(F(f, 1)) + V.row(F(f, 2))).transpose() / 3.0;
  }
  if (m > 0) {
    nodes_.reserve(static_cast<size_t>(2 * (m / kLeafSize + 1)));
    build(0, m);
  }
}

int PointMeshDistance::build(int begin, int end) {
  Node node;
  node.lo = Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity());
  node.hi = -node.lo;
  Eigen::Vector3d clo = node.lo, chi = node.hi;
  for (int i = begin; i < end; ++i) {
    const int f = order_[static_cast<size_t>(i)];
    for (int k = 0; k < 3; ++k) {
      const Eigen::Vector3d v = V_.row(F_(f, k)).transpose();
      node.lo = node.lo.cwiseMin(v);
      node.hi = node.hi.cwiseMax(v);
    }
    clo = clo.cwiseMin(centroids_[static_cast<size_t>(f)]);
    chi = chi.cwiseMax(centroids_[static_cast<size_t>(f)]);
  }
  const int index = static_cast<int>(nodes_.size());
  nodes_.push_back(node);
  if (end - begin <= kLeafSize) {
    nodes_[static_cast<size_t>(index)].begin = begin;
    nodes_[static_cast<size_t>(index)].end = end;
    return index;
  }
  // Median split along the widest axis of the centroids.
  int axis = 0;
  (chi - clo).maxCoeff(&axis);
  const int mid = begin + (end - begin) / 2;
  std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end, [&](int a, int b) {
    const double ca = centroids_[static_cast<size_t>(a)](axis), cb = centroids_[static_cast<size_t>(b)](axis);
    return ca < cb || (ca == cb && a < b);
  });
  const int left = build(begin, mid);
  const int right = build(mid, end);
  nodes_[static_cast<size_t>(index)].left = left;
  nodes_[static_cast<size_t>(index)].right = right;
  return index;
}

PointMeshDistance::Result PointMeshDistance::closestPoint(const Eigen::Vector3d& p) const {
  Result best;
  best.squaredDistance = std::numeric_limits<double>::infinity();
  if (nodes_.empty()) return best;
  std::vector<int> stack{0};
  stack.reserve(64);
  while (!stack.empty()) {
    const Node& node = nodes_[static_cast<size_t>(stack.back())];
    stack.pop_back();
    if (boxSquaredDistance(p, node.lo, node.hi) > best.squaredDistance) continue;
    if (node.left < 0) {
      for (int i = node.begin; i < node.end; ++i) {
        const int f = order_[static_cast<size_t>(i)];
        const Eigen::Vector3d q = closestPointOnTriangle(p, V_.row(F_(f, 0)).transpose(),
                                                         V_.row(F_(f, 1)).transpose(), V_.row(F_(f, 2)).transpose());
        const double d2 = (q - p).squaredNorm();
        // Ties go to the lower face index so the answer does not depend on the tree.
        if (d2 < best.squaredDistance || (d2 == best.squaredDistance && f < best.face)) {
          best.squaredDistance = d2;
          best.point = q;
          best.face = f;
        }
      }
      continue;
    }
    // Visit the nearer child first (pushed last).
    const Node& l = nodes_[static_cast<size_t>(node.left)];
    const Node& r = nodes_[static_cast<size_t>(node.right)];
    const double dl = boxSquaredDistance(p, l.lo, l.hi), dr = boxSquaredDistance(p, r.lo, r.hi);
    if (dl <= dr) {
      stack.push_back(node.right);
      stack.push_back(node.left);
    } else {
      stack.push_back(node.left);
      stack.push_back(node.right);
    }
  }
  return best;
}

}  // namespace geometry
}  // namespace zorvane
