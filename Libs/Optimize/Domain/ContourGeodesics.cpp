#include "Optimize/Domain/ContourGeodesics.h"

#include <tbb/blocked_range.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include "Common/ParallelFor.h"

namespace zorvane {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

//! The edges at every vertex in flat arrays: those of vertex v are entries
//! offsets[v] .. offsets[v + 1] - 1, each with the vertex at the other end, the edge's
//! length and its row in the edge matrix. An edge from a vertex to itself never
//! shortens a path and is left out.
struct Adjacency {
  std::vector<int> offsets;
  std::vector<int> targets;
  std::vector<double> lengths;
  std::vector<int> edgeIds;

  int degree(int v) const { return offsets[static_cast<size_t>(v) + 1] - offsets[static_cast<size_t>(v)]; }
};

Adjacency buildAdjacency(const Eigen::MatrixX3d& points, const Eigen::MatrixX2i& edges) {
  const int n = static_cast<int>(points.rows());
  Adjacency adj;
  adj.offsets.assign(static_cast<size_t>(n) + 1, 0);
  for (Eigen::Index e = 0; e < edges.rows(); ++e) {
    const int a = edges(e, 0);
    const int b = edges(e, 1);
    if (a < 0 || a >= n || b < 0 || b >= n) {
      throw std::invalid_argument("allPairsEdgeGeodesics: edge " + std::to_string(e) +
                                  " refers to a vertex outside [0, " + std::to_string(n) + ")");
    }
    if (a != b) {
      ++adj.offsets[static_cast<size_t>(a) + 1];
      ++adj.offsets[static_cast<size_t>(b) + 1];
    }
  }
  for (int v = 0; v < n; ++v) {
    adj.offsets[static_cast<size_t>(v) + 1] += adj.offsets[static_cast<size_t>(v)];
  }
  const auto total = static_cast<size_t>(adj.offsets.back());
  adj.targets.resize(total);
  adj.lengths.resize(total);
  adj.edgeIds.resize(total);
  std::vector<int> fill(adj.offsets.begin(), adj.offsets.end() - 1);
  auto add = [&](int from, int to, double length, int id) {
    const auto k = static_cast<size_t>(fill[static_cast<size_t>(from)]++);
    adj.targets[k] = to;
    adj.lengths[k] = length;
    adj.edgeIds[k] = id;
  };
  for (Eigen::Index e = 0; e < edges.rows(); ++e) {
    const int a = edges(e, 0);
    const int b = edges(e, 1);
    if (a != b) {
      const double length = (points.row(a) - points.row(b)).norm();
      add(a, b, length, static_cast<int>(e));
      add(b, a, length, static_cast<int>(e));
    }
  }
  return adj;
}

//! The vertices of each connected component, each list in increasing order.
std::vector<std::vector<int>> components(const Adjacency& adj, int n) {
  std::vector<int> label(static_cast<size_t>(n), -1);
  std::vector<std::vector<int>> out;
  std::vector<int> stack;
  for (int s = 0; s < n; ++s) {
    if (label[static_cast<size_t>(s)] != -1) {
      continue;
    }
    const int c = static_cast<int>(out.size());
    out.emplace_back();
    label[static_cast<size_t>(s)] = c;
    stack.push_back(s);
    while (!stack.empty()) {
      const int v = stack.back();
      stack.pop_back();
      out.back().push_back(v);
      for (int k = adj.offsets[static_cast<size_t>(v)]; k < adj.offsets[static_cast<size_t>(v) + 1]; ++k) {
        const int u = adj.targets[static_cast<size_t>(k)];
        if (label[static_cast<size_t>(u)] == -1) {
          label[static_cast<size_t>(u)] = c;
          stack.push_back(u);
        }
      }
    }
    std::sort(out.back().begin(), out.back().end());
  }
  return out;
}

using QueueItem = std::pair<double, int>;

//! Dijkstra's algorithm from `source`. `distance` must hold +infinity at every vertex of
//! the source's component; `heap` is the caller's scratch space for the priority queue.
void shortestPathsFrom(const Adjacency& adj, int source, double* distance, std::vector<QueueItem>& heap) {
  const std::greater<QueueItem> later;
  heap.clear();
  distance[source] = 0.0;
  heap.push_back({0.0, source});
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    const auto [d, v] = heap.back();
    heap.pop_back();
    if (d > distance[v]) {
      continue;  // a stale entry: v was reached more cheaply since it was queued
    }
    const int end = adj.offsets[static_cast<size_t>(v) + 1];
    for (int k = adj.offsets[static_cast<size_t>(v)]; k < end; ++k) {
      const int u = adj.targets[static_cast<size_t>(k)];
      const double reached = d + adj.lengths[static_cast<size_t>(k)];
      if (reached < distance[u]) {
        distance[u] = reached;
        heap.push_back({reached, u});
        std::push_heap(heap.begin(), heap.end(), later);
      }
    }
  }
}

//! Walks a component that is a simple path or cycle from `start` (an end of the path,
//! any vertex of the cycle): the vertices in walk order and their arc-length positions.
//! Returns the length of the closing edge of a cycle (0 for a path).
double walkChain(const Adjacency& adj, int start, size_t size, std::vector<int>& order, std::vector<double>& position) {
  order.assign(1, start);
  position.assign(1, 0.0);
  int v = start;
  int cameBy = -1;
  while (true) {
    int k = adj.offsets[static_cast<size_t>(v)];
    if (adj.edgeIds[static_cast<size_t>(k)] == cameBy) {
      ++k;
    }
    if (k >= adj.offsets[static_cast<size_t>(v) + 1]) {
      return 0.0;  // the far end of a path
    }
    const int u = adj.targets[static_cast<size_t>(k)];
    if (order.size() == size) {
      return adj.lengths[static_cast<size_t>(k)];  // back at the start of a cycle
    }
    cameBy = adj.edgeIds[static_cast<size_t>(k)];
    position.push_back(position.back() + adj.lengths[static_cast<size_t>(k)]);
    order.push_back(u);
    v = u;
  }
}

}  // namespace

Eigen::MatrixXd allPairsEdgeGeodesics(const Eigen::MatrixX3d& points, const Eigen::MatrixX2i& edges) {
  const int n = static_cast<int>(points.rows());
  const Adjacency adj = buildAdjacency(points, edges);
  const std::vector<std::vector<int>> parts = components(adj, n);

  Eigen::MatrixXd result(n, n);
  if (parts.size() > 1) {
    result.setConstant(kInf);  // between components
  }

  for (const std::vector<int>& part : parts) {
    int ends = 0;
    bool chain = true;
    for (int v : part) {
      const int degree = adj.degree(v);
      ends += degree == 1 ? 1 : 0;
      chain = chain && (degree == 1 || degree == 2);
    }
    if (part.size() == 1) {
      result(part[0], part[0]) = 0.0;
    } else if (chain && (ends == 0 || ends == 2)) {
      // A simple cycle or path, the usual contour: the distance between two vertices is
      // the arc length between them (the shorter way round a cycle), no search needed.
      int start = part[0];
      if (ends == 2) {
        start = *std::find_if(part.begin(), part.end(), [&](int v) { return adj.degree(v) == 1; });
      }
      std::vector<int> order;
      std::vector<double> position;
      const double closing = walkChain(adj, start, part.size(), order, position);
      const double length = ends == 0 ? position.back() + closing : kInf;
      const auto m = static_cast<int>(order.size());
      zorvane::parallelFor(tbb::blocked_range<int>(0, m, 32), [&](const tbb::blocked_range<int>& range) {
        for (int b = range.begin(); b != range.end(); ++b) {
          double* column = result.col(order[static_cast<size_t>(b)]).data();
          const double pb = position[static_cast<size_t>(b)];
          for (int a = 0; a < m; ++a) {
            const double along = std::abs(position[static_cast<size_t>(a)] - pb);
            column[order[static_cast<size_t>(a)]] = std::min(along, length - along);
          }
        }
      });
    } else {
      // Branches: one run of Dijkstra's algorithm per vertex (column s holds the
      // distances from vertex s, the same path lengths as row s).
      if (parts.size() == 1) {
        result.setConstant(kInf);
      }
      zorvane::parallelFor(tbb::blocked_range<size_t>(0, part.size(), 16), [&](const tbb::blocked_range<size_t>& range) {
        std::vector<QueueItem> heap;
        for (size_t s = range.begin(); s != range.end(); ++s) {
          shortestPathsFrom(adj, part[s], result.col(part[s]).data(), heap);
        }
      });
    }
  }
  return result;
}

}  // namespace zorvane
