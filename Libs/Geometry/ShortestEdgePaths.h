#pragma once

#include "Geometry/SurfaceTopology.h"

#include <functional>
#include <queue>
#include <utility>
#include <vector>

namespace zorvane {
namespace geometry {

//! Shortest paths along the edges of a surface from several sources at once (Dijkstra's
//! algorithm): every vertex reached ends with its distance to the nearest source and
//! that source's position in `sources` as its owner.
//!
//! `length(v, u)` gives the length of the edge from v to its neighbour u (non-negative);
//! the walk enters only vertices u with `mayEnter(u)`. On entry `distance` must hold
//! +infinity at every vertex the walk may enter (entries elsewhere are left alone, so
//! one pair of arrays serves many walks over disjoint regions); both arrays have one
//! entry per vertex. Ties keep the owner that reached the vertex first, neighbours taken
//! in increasing order, so the result depends on the input only.
template <class EdgeLength, class MayEnter>
void shortestEdgePaths(const SurfaceTopology& topology, const std::vector<int>& sources, const EdgeLength& length,
                       const MayEnter& mayEnter, std::vector<double>& distance, std::vector<int>& owner) {
  using Item = std::pair<double, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
  for (int i = 0; i < static_cast<int>(sources.size()); ++i) {
    const auto s = static_cast<size_t>(sources[static_cast<size_t>(i)]);
    distance[s] = 0.0;
    owner[s] = i;
    queue.push({0.0, sources[static_cast<size_t>(i)]});
  }
  while (!queue.empty()) {
    const auto [d, v] = queue.top();
    queue.pop();
    if (d > distance[static_cast<size_t>(v)]) continue;
    for (int u : topology.vertexNeighbours(v)) {
      if (!mayEnter(u)) continue;
      const double reached = d + length(v, u);
      if (reached < distance[static_cast<size_t>(u)]) {
        distance[static_cast<size_t>(u)] = reached;
        owner[static_cast<size_t>(u)] = owner[static_cast<size_t>(v)];
        queue.push({reached, u});
      }
    }
  }
}

}  // namespace geometry
}  // namespace zorvane
