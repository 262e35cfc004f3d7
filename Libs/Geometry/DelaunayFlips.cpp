#include "Geometry/DelaunayFlips.h"

#include <Eigen/Geometry>

#include <cmath>
#include <cstdint>
#include <deque>
#include <unordered_map>

namespace zorvane {
namespace geometry {

namespace {

// How far apart the old and the new edge may lie, relative to the old edge's length.
constexpr double kMaxApart = 0.1;

std::uint64_t edgeKey(int a, int b) {
  const auto low = static_cast<std::uint32_t>(std::min(a, b));
  const auto high = static_cast<std::uint32_t>(std::max(a, b));
  return (static_cast<std::uint64_t>(low) << 32) | high;
}

//! The faces along an edge: the first two, and how many there are.
struct EdgeFaces {
  int face[2] = {-1, -1};
  int count = 0;
  bool queued = false;
};

Eigen::Vector3d point(const Eigen::MatrixXd& V, int v) { return V.row(v).transpose(); }

Eigen::Vector3d normal(const Eigen::MatrixXd& V, int a, int b, int c) {
  return (point(V, b) - point(V, a)).cross(point(V, c) - point(V, a));
}

//! The angle at p between the directions to a and to b.
double angleAt(const Eigen::MatrixXd& V, int p, int a, int b) {
  const Eigen::Vector3d u = point(V, a) - point(V, p);
  const Eigen::Vector3d w = point(V, b) - point(V, p);
  return std::atan2(u.cross(w).norm(), u.dot(w));
}

//! The corner of face f where its side towards `to` starts at `from`, or -1.
int sideFrom(const Eigen::MatrixXi& F, int f, int from, int to) {
  for (int k = 0; k < 3; k++) {
    if (F(f, k) == from && F(f, (k + 1) % 3) == to) {
      return k;
    }
  }
  return -1;
}

void replaceFace(EdgeFaces& edge, int from, int to) {
  for (int& f : edge.face) {
    if (f == from) {
      f = to;
      return;
    }
  }
}

}  // namespace

int flipEdgesToDelaunay(const Eigen::MatrixXd& V, Eigen::MatrixXi& F, double maxDihedralDegrees) {
  const double minCosine = std::cos(maxDihedralDegrees * M_PI / 180.0);
  std::unordered_map<std::uint64_t, EdgeFaces> edges;
  edges.reserve(static_cast<size_t>(F.rows()) * 2);
  std::deque<std::uint64_t> queue;
  for (int f = 0; f < F.rows(); f++) {
    for (int k = 0; k < 3; k++) {
      const int a = F(f, k), b = F(f, (k + 1) % 3);
      if (a == b) {
        continue;
      }
      EdgeFaces& edge = edges[edgeKey(a, b)];
      if (edge.count < 2) {
        edge.face[edge.count] = f;
      }
      edge.count++;
      if (!edge.queued) {
        edge.queued = true;
        queue.push_back(edgeKey(a, b));
      }
    }
  }

  const long limit = 10L * static_cast<long>(edges.size());
  int flips = 0;
  while (!queue.empty() && flips < limit) {
    const std::uint64_t key = queue.front();
    queue.pop_front();
    const auto found = edges.find(key);
    if (found == edges.end()) {
      continue;
    }
    EdgeFaces& edge = found->second;
    edge.queued = false;
    if (edge.count != 2) {
      continue;
    }
    const int f1 = edge.face[0], f2 = edge.face[1];
    const int lower = static_cast<int>(key >> 32), upper = static_cast<int>(key & 0xffffffffu);
    // f1 runs a -> b, f2 runs b -> a: a consistently oriented pair.
    int a = lower, b = upper;
    int k1 = sideFrom(F, f1, a, b);
    if (k1 < 0) {
      std::swap(a, b);
      k1 = sideFrom(F, f1, a, b);
    }
    const int k2 = sideFrom(F, f2, b, a);
    if (k1 < 0 || k2 < 0) {
      continue;
    }
    const int c = F(f1, (k1 + 2) % 3);
    const int d = F(f2, (k2 + 2) % 3);
    if (c == d || edges.count(edgeKey(c, d)) > 0) {
      continue;
    }
    if (angleAt(V, c, a, b) + angleAt(V, d, b, a) <= M_PI + 1e-9) {
      continue;
    }
    const Eigen::Vector3d n1 = normal(V, a, b, c), n2 = normal(V, b, a, d);
    const Eigen::Vector3d m1 = normal(V, a, d, c), m2 = normal(V, d, b, c);
    const double l1 = n1.norm(), l2 = n2.norm(), e1 = m1.norm(), e2 = m2.norm();
    if (!(l1 > 0.0) || !(l2 > 0.0) || !(e1 > 0.0) || !(e2 > 0.0)) {
      continue;
    }
    // The old edge and the new one lie close together (the four corners nearly in one
    // plane), and the new pair bends little and faces the way the old one did. The old
    // pair's own bend says little: a sliver off a curved surface may stand up steeply.
    const Eigen::Vector3d across = (point(V, b) - point(V, a)).cross(point(V, d) - point(V, c));
    const double apart = std::abs((point(V, c) - point(V, a)).dot(across));
    const Eigen::Vector3d facing = n1 / l1 + n2 / l2;
    if (!(across.norm() > 0.0) || apart > kMaxApart * (point(V, b) - point(V, a)).norm() * across.norm() ||
        m1.dot(m2) < minCosine * e1 * e2 || m1.dot(facing) <= 0.0 || m2.dot(facing) <= 0.0) {
      continue;
    }

    F.row(f1) << a, d, c;
    F.row(f2) << d, b, c;
    flips++;
    edges.erase(found);
    // Side a-d moves from f2 to f1, side b-c from f1 to f2.
    replaceFace(edges[edgeKey(a, d)], f2, f1);
    replaceFace(edges[edgeKey(b, c)], f1, f2);
    EdgeFaces& diagonal = edges[edgeKey(c, d)];
    diagonal.face[0] = f1;
    diagonal.face[1] = f2;
    diagonal.count = 2;
    for (const std::uint64_t outer : {edgeKey(a, d), edgeKey(d, b), edgeKey(b, c), edgeKey(c, a)}) {
      EdgeFaces& side = edges[outer];
      if (!side.queued) {
        side.queued = true;
        queue.push_back(outer);
      }
    }
  }
  return flips;
}

}  // namespace geometry
}  // namespace zorvane
