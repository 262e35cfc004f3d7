#include "Optimize/Domain/ContourGeodesics.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zorvane {

namespace {

//! Neighbours of every vertex in one flat array: those of vertex v are
//! targets[offsets[v]] .. targets[offsets[v + 1] - 1], with the edge lengths alongside.
struct Adjacency {
  std::vector<int> offsets;
  std::vector<int> targets;
  std::vector<double> lengths;
};

Adjacency buildAdjacency(const Eigen::MatrixX3d& points, const Eigen::MatrixX2i& edges) {
  const int n = static_cast<int>(points.rows());
  Adjacency adj;
  adj.offsets.assign(static_cast<size_t>(n) + 1, 0);
  for (Eigen::Index e = 0; e < edges.rows(); ++e) {
    const int a = edges(e, 0);
    const int b = edges(e, 1);
    if (a < 0 || a >= n || b < 0 || b >= n) {
      throw std::invalid_argument("allPairsEdgeGeodesics: edge " + std::to_string(e) + " refers to a vertex outside [0, " +
                                  std::to_string(n) + ")");
    }
    ++adj.offsets[static_cast<size_t>(a) + 1];
    ++adj.offsets[static_cast<size_t>(b) + 1];
  }
  for (int v = 0; v < n; ++v) {
    adj.offsets[static_cast<size_t>(v) + 1] += adj.offsets[static_cast<size_t>(v)];
  }
  adj.targets.resize(static_cast<size_t>(adj.offsets.back()));
  adj.lengths.resize(adj.targets.size());
  std::vector<int> fill(adj.offsets.begin(), adj.offsets.end() - 1);
  for (Eigen::Index e = 0; e < edges.rows(); ++e) {
    const int a = edges(e, 0);
    const int b = edges(e, 1);
    const double length = (points.row(a) - points.row(b)).norm();
    adj.targets[static_cast<size_t>(fill[static_cast<size_t>(a)])] = b;
    adj.lengths[static_cast<size_t>(fill[static_cast<size_t>(a)]++)] = length;
    adj.targets[static_cast<size_t>(fill[static_cast<size_t>(b)])] = a;
    adj.lengths[static_cast<size_t>(fill[static_cast<size_t>(b)]++)] = length;
  }
  return adj;
}

using QueueItem = std::pair<double, int>;

//! Distances from `source` to every vertex into `distance` (n entries, overwritten).
//! `heap` is the caller's scratch space for the priority queue (a min-heap).
void shortestPathsFrom(const Adjacency& adj, int source, double* distance, int n, std::vector<QueueItem>& heap) {
  const std::greater<QueueItem> later;
  std::fill(distance, distance + n, std::numeric_limits<double>::infinity());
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

}  // namespace

Eigen::MatrixXd allPairsEdgeGeodesics(const Eigen::MatrixX3d& points, const Eigen::MatrixX2i& edges) {
  const int n = static_cast<int>(points.rows());
  const Adjacency adj = buildAdjacency(points, edges);
  // Column i is filled with the distances from vertex i (contiguous in Eigen's
  // column-major storage); the transpose at the end turns it into row i.
  Eigen::MatrixXd result(n, n);
  tbb::parallel_for(tbb::blocked_range<int>(0, n, 16), [&](const tbb::blocked_range<int>& range) {
    std::vector<QueueItem> heap;
    for (int source = range.begin(); source != range.end(); ++source) {
      shortestPathsFrom(adj, source, result.col(source).data(), n, heap);
    }
  });
  result.transposeInPlace();
  return result;
}

}  // namespace zorvane
