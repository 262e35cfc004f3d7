/*
 * Removes edges shorter than a given length from a triangle mesh by joining one end to the other,
 * shortest edge first. Candidate edges wait in a priority queue; a popped edge must still exist
 * and pass the border, fixed-vertex, link and orientation tests before its two triangles are
 * dropped and the rest are re-pointed at the remaining end. Vertices never move, so a queued
 * length stays right and only the edge's existence can go stale. The matrices are rewritten once,
 * after the queue has run empty.
 */
#include "Geometry/ShortEdgeCollapse.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <queue>
#include <utility>
#include <vector>

namespace zorvane {
namespace geometry {

namespace {

using Face = std::array<int, 3>;

// Left unnormalised on purpose: its length is twice the triangle's area, which the flatness test
// uses, and the sign of a dot product of two such normals tells whether a triangle turned over.
Eigen::Vector3d faceNormal(const Eigen::MatrixXd& V, const Face& f) {
  const Eigen::Vector3d a = V.row(f[0]).transpose();
  const Eigen::Vector3d b = V.row(f[1]).transpose(), c = V.row(f[2]).transpose();
  return (b - a).cross(c - a);
}

// Squared so that it divides an area without a root. A triangle with base 1 and height 0.0005 has
// a normal of length 0.0005 against a longest side of about 1, which is below kFlat.
double squaredLongestSide(const Eigen::MatrixXd& V, const Face& f) {
  double longest = 0.0;
  for (int k = 0; k < 3; k++) longest = std::max(longest, (V.row(f[k]) - V.row(f[(k + 1) % 3])).squaredNorm());
  return longest;
}

// Twice the area over the squared longest side: about the smallest angle in radians.
constexpr double kFlat = 1e-3;

bool hasCorner(const Face& f, int v) { return f[0] == v || f[1] == v || f[2] == v; }

//! Shorter edges first; of equal ones the lower vertex ids.
struct ShorterFirst {
  // std::priority_queue puts the element that compares greatest on top, so the test is reversed: a
  // length of 0.1 comes out before 0.3.
  bool operator()(const std::pair<double, std::pair<int, int>>& x,
                  const std::pair<double, std::pair<int, int>>& y) const {
    return x.first > y.first || (x.first == y.first && x.second > y.second);
  }
};

}  // namespace

// V and F are replaced only if something collapsed. In renumbered a vertex that was joined to
// another gets -1, not the index of the vertex it joined, and so does a vertex no remaining
// triangle uses.
int collapseShortEdges(Eigen::MatrixXd& V, Eigen::MatrixXi& F, double minLength, const std::vector<bool>* fixed,
                       std::vector<int>* renumbered) {
  const int n = static_cast<int>(V.rows());
  const auto unchanged = [&] {
    if (renumbered) {
      renumbered->resize(static_cast<size_t>(n));
      for (int v = 0; v < n; v++) (*renumbered)[static_cast<size_t>(v)] = v;
    }
    return 0;
  };
  // Written as a negation so that a NaN length also leaves the mesh alone.
  if (!(minLength > 0.0) || F.rows() == 0) {
    return unchanged();
  }
  const auto isFixed = [&](int v) {
    // A null list fixes nothing, and vertices past the end of a shorter list count as free.
    return fixed && static_cast<size_t>(v) < fixed->size() && (*fixed)[static_cast<size_t>(v)];
  };
  std::vector<Face> faces(static_cast<size_t>(F.rows()));
  std::vector<bool> alive(faces.size(), true);
  std::vector<std::vector<int>> around(static_cast<size_t>(n));
  for (size_t f = 0; f < faces.size(); f++) {
    faces[f] = {F(static_cast<Eigen::Index>(f), 0), F(static_cast<Eigen::Index>(f), 1),
                F(static_cast<Eigen::Index>(f), 2)};
    for (int v : faces[f]) around[static_cast<size_t>(v)].push_back(static_cast<int>(f));
  }

  // Sides per edge, for boundary vertices and the short edges.
  std::map<std::pair<int, int>, int> sides;
  for (const Face& f : faces) {
    for (int k = 0; k < 3; k++) {
      const int a = f[k], b = f[(k + 1) % 3];
      sides[{std::min(a, b), std::max(a, b)}]++;
    }
  }
  std::vector<bool> boundary(static_cast<size_t>(n), false);
  std::priority_queue<std::pair<double, std::pair<int, int>>, std::vector<std::pair<double, std::pair<int, int>>>,
                      ShorterFirst>
      queue;
  for (const auto& [edge, count] : sides) {
    // One side means a border and three or more a non-manifold edge. Both ends are then barred
    // from collapsing, so such places keep their shape.
    if (count != 2) {
      boundary[static_cast<size_t>(edge.first)] = boundary[static_cast<size_t>(edge.second)] = true;
    }
    const double length = (V.row(edge.first) - V.row(edge.second)).norm();
    if (length < minLength) {
      queue.push({length, edge});
    }
  }

  // The result is sorted and free of duplicates, as the set intersection and the comparison in the
  // link condition require.
  const auto neighbours = [&](int v) {
    std::vector<int> out;
    for (int f : around[static_cast<size_t>(v)]) {
      for (int w : faces[static_cast<size_t>(f)]) {
        if (w != v) out.push_back(w);
      }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  };

  int collapses = 0;
  while (!queue.empty()) {
    // Edges are stored with the lower id first, so the lower id stays unless only the other end is
    // fixed.
    auto [keep, gone] = queue.top().second;
    queue.pop();
    if (boundary[static_cast<size_t>(keep)] || boundary[static_cast<size_t>(gone)]) {
      continue;
    }
    if (isFixed(gone)) {
      if (isFixed(keep)) {
        continue;
      }
      std::swap(keep, gone);
    }
    // The edge must still exist with two triangles along it.
    std::vector<int> along;
    for (int f : around[static_cast<size_t>(gone)]) {
      if (hasCorner(faces[static_cast<size_t>(f)], keep)) along.push_back(f);
    }
    // This also discards stale entries: a vertex already joined away has an empty triangle list,
    // so nothing is found along the edge.
    if (along.size() != 2) {
      continue;
    }
    // Link condition: the ends share exactly the two opposite corners.
    std::vector<int> opposite;
    for (int f : along) {
      for (int w : faces[static_cast<size_t>(f)]) {
        if (w != keep && w != gone) opposite.push_back(w);
      }
    }
    std::sort(opposite.begin(), opposite.end());
    const std::vector<int> a = neighbours(keep), b = neighbours(gone);
    std::vector<int> shared;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(shared));
    // A further shared neighbour w would form a loop of three edges without a triangle; joining
    // the ends would merge two edges to w and leave up to four triangles on one.
    if (opposite.size() != 2 || opposite[0] == opposite[1] || shared != opposite) {
      continue;
    }
    // No other triangle around the joining end turns over, loses its area or lands on a
    // triangle of the end that stays (the two ends would then close a pocket).
    std::vector<Face> kept_corners;
    // Corners are sorted so that triangles match whatever their orientation. On a tetrahedron,
    // joining 1 to 0 passes the link condition, but triangle 1 2 3 would land on 0 2 3 and is
    // caught here.
    for (int f : around[static_cast<size_t>(keep)]) {
      Face sorted = faces[static_cast<size_t>(f)];
      std::sort(sorted.begin(), sorted.end());
      kept_corners.push_back(sorted);
    }
    bool sound = true;
    for (int f : around[static_cast<size_t>(gone)]) {
      const Face& old = faces[static_cast<size_t>(f)];
      if (hasCorner(old, keep)) continue;
      Face moved = old;
      for (int& w : moved) {
        if (w == gone) w = keep;
      }
      Face sorted = moved;
      std::sort(sorted.begin(), sorted.end());
      // A triangle that has almost no height itself faces no particular way.
      const Eigen::Vector3d before = faceNormal(V, old), after = faceNormal(V, moved);
      const bool flat = before.norm() <= kFlat * squaredLongestSide(V, old);
      // A triangle that was already flat skips the area and direction tests, as otherwise slivers
      // would block their own removal, but it may still not coincide with another.
      if ((!flat && (after.norm() <= kFlat * squaredLongestSide(V, moved) || after.dot(before) <= 0.0)) ||
          std::find(kept_corners.begin(), kept_corners.end(), sorted) != kept_corners.end()) {
        sound = false;
        break;
      }
    }
    if (!sound) {
      continue;
    }

    // These two must leave the lists before the loop below, or they would be handed to the
    // remaining end as degenerate triangles.
    for (int f : along) {
      alive[static_cast<size_t>(f)] = false;
      for (int w : faces[static_cast<size_t>(f)]) {
        auto& list = around[static_cast<size_t>(w)];
        list.erase(std::remove(list.begin(), list.end(), f), list.end());
      }
    }
    for (int f : around[static_cast<size_t>(gone)]) {
      for (int& w : faces[static_cast<size_t>(f)]) {
        if (w == gone) w = keep;
      }
      around[static_cast<size_t>(keep)].push_back(f);
    }
    around[static_cast<size_t>(gone)].clear();
    std::sort(around[static_cast<size_t>(keep)].begin(), around[static_cast<size_t>(keep)].end());
    collapses++;
    // The joined end's edges may now be short.
    for (int w : neighbours(keep)) {
      const double length = (V.row(keep) - V.row(w)).norm();
      if (length < minLength) {
        // An edge may be queued twice, which is harmless because each entry is tested again when
        // popped. The loop ends since every collapse uses up a vertex.
        queue.push({length, {std::min(keep, w), std::max(keep, w)}});
      }
    }
  }
  if (collapses == 0) {
    return unchanged();
  }

  std::vector<int> index(static_cast<size_t>(n), -1);
  std::vector<Face> kept;
  for (size_t f = 0; f < faces.size(); f++) {
    if (alive[f]) {
      kept.push_back(faces[f]);
      for (int v : faces[f]) index[static_cast<size_t>(v)] = 0;
    }
  }
  int count = 0;
  for (int& i : index) {
    // Used vertices are marked 0 and then numbered in their old order: marks 0, -1, 0 become 0,
    // -1, 1.
    if (i == 0) i = count++;
  }
  Eigen::MatrixXd points(count, 3);
  for (int v = 0; v < n; v++) {
    if (index[static_cast<size_t>(v)] >= 0) points.row(index[static_cast<size_t>(v)]) = V.row(v);
  }
  Eigen::MatrixXi triangles(static_cast<Eigen::Index>(kept.size()), 3);
  for (size_t f = 0; f < kept.size(); f++) {
    for (int k = 0; k < 3; k++) {
      triangles(static_cast<Eigen::Index>(f), k) = index[static_cast<size_t>(kept[f][k])];
    }
  }
  V = points;
  F = triangles;
  if (renumbered) {
    *renumbered = index;
  }
  return collapses;
}

}  // namespace geometry
}  // namespace zorvane
