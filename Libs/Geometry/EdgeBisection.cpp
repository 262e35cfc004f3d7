/*
 * Refines a triangle mesh by halving its long edges one at a time. The matrices are copied into
 * growable vectors, and a map from edge key to the triangles along that edge is filled while
 * over-long edges enter a priority queue. Each round pops the longest edge, gives the triangles
 * along it one shared midpoint so that no gap opens, and registers the new sides, which may be
 * queued in turn. The matrices are written back once the queue is empty.
 */
#include "Geometry/EdgeBisection.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zorvane {
namespace geometry {

namespace {

// Direction does not matter: (5, 2) and (2, 5) both give 2 * 2^32 + 5, so neighbouring triangles
// find the same entry.
std::uint64_t edgeKey(int a, int b) {
  const auto low = static_cast<std::uint32_t>(std::min(a, b));
  const auto high = static_cast<std::uint32_t>(std::max(a, b));
  return (static_cast<std::uint64_t>(low) << 32) | high;
}

//! Longer edges first; of equal ones the lower key.
struct LongerFirst {
  bool operator()(const std::pair<double, std::uint64_t>& x, const std::pair<double, std::uint64_t>& y) const {
    return x.first < y.first || (x.first == y.first && x.second > y.second);
  }
};

}  // namespace

int bisectLongEdges(Eigen::MatrixXd& V, Eigen::MatrixXi& F, double maxLength, std::vector<bool>* region) {
  if (region) {
    region->resize(static_cast<size_t>(F.rows()), false);
  }
  // Written as a negation so that NaN is turned away too.
  if (!(maxLength > 0.0) || F.rows() == 0) {
    return 0;
  }
  std::vector<Eigen::Vector3d> points(static_cast<size_t>(V.rows()));
  for (Eigen::Index i = 0; i < V.rows(); i++) {
    points[static_cast<size_t>(i)] = V.row(i).transpose();
  }
  std::vector<std::array<int, 3>> faces(static_cast<size_t>(F.rows()));
  for (Eigen::Index f = 0; f < F.rows(); f++) {
    faces[static_cast<size_t>(f)] = {F(f, 0), F(f, 1), F(f, 2)};
  }

  std::unordered_map<std::uint64_t, std::vector<int>> edges;
  std::priority_queue<std::pair<double, std::uint64_t>, std::vector<std::pair<double, std::uint64_t>>, LongerFirst>
      queue;
  // Lengths are compared squared, and strictly: with maxLength 1 an edge of length 3 ends as four
  // pieces of 0.75, while one of exactly 1 stays whole.
  const double limit = maxLength * maxLength;
  const auto inRegion = [&](int face) { return !region || (*region)[static_cast<size_t>(face)]; };
  const auto add = [&](int a, int b, int face) {
    if (a == b) {
      return;
    }
    std::vector<int>& along = edges[edgeKey(a, b)];
    // Queued by the first triangle of the region along it (an edge queued twice is
    // found split when it comes up again).
    if (inRegion(face) && (region || along.empty())) {
      const double squared = (points[static_cast<size_t>(a)] - points[static_cast<size_t>(b)]).squaredNorm();
      if (squared > limit) {
        queue.emplace(squared, edgeKey(a, b));
      }
    }
    along.push_back(face);
  };
  for (size_t f = 0; f < faces.size(); f++) {
    for (int k = 0; k < 3; k++) {
      add(faces[f][k], faces[f][(k + 1) % 3], static_cast<int>(f));
    }
  }

  const size_t before = points.size();
  while (!queue.empty()) {
    const std::uint64_t key = queue.top().second;
    queue.pop();
    const auto found = edges.find(key);
    if (found == edges.end()) {
      continue;
    }
    // Taken out before the entry is erased; the add calls below insert into the map and could
    // invalidate `found`.
    const std::vector<int> along = std::move(found->second);
    edges.erase(found);
    const int lower = static_cast<int>(key >> 32), upper = static_cast<int>(key & 0xffffffffu);
    const int m = static_cast<int>(points.size());
    points.push_back(0.5 * (points[static_cast<size_t>(lower)] + points[static_cast<size_t>(upper)]));
    for (const int f : along) {
      std::array<int, 3>& face = faces[static_cast<size_t>(f)];
      int k = 0;
      while (k < 3 && edgeKey(face[k], face[(k + 1) % 3]) != key) {
        k++;
      }
      if (k == 3) {
        continue;
      }
      // The corners are copied and `face` is rewritten before the push_back, which may reallocate
      // `faces` and leave the reference dangling.
      const int p = face[k], q = face[(k + 1) % 3], r = face[(k + 2) % 3];
      const int g = static_cast<int>(faces.size());
      face = {p, m, r};
      faces.push_back({m, q, r});
      if (region) {
        // Must come before the add calls for g, which look up its flag.
        region->push_back((*region)[static_cast<size_t>(f)]);
      }
      // Side q-r now belongs to the new face.
      std::vector<int>& side = edges[edgeKey(q, r)];
      // The length of q-r is unchanged and g has the flag of f, so an entry already queued for it
      // stays valid.
      std::replace(side.begin(), side.end(), f, g);
      add(p, m, f);
      add(m, r, f);
      add(m, q, g);
      add(r, m, g);
    }
  }

  V.resize(static_cast<Eigen::Index>(points.size()), 3);
  for (size_t i = 0; i < points.size(); i++) {
    V.row(static_cast<Eigen::Index>(i)) = points[i].transpose();
  }
  F.resize(static_cast<Eigen::Index>(faces.size()), 3);
  for (size_t f = 0; f < faces.size(); f++) {
    F.row(static_cast<Eigen::Index>(f)) << faces[f][0], faces[f][1], faces[f][2];
  }
  return static_cast<int>(points.size() - before);
}

}  // namespace geometry
}  // namespace zorvane
