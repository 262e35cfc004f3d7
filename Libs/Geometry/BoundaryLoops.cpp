/*
 * Walks the open rim of a triangle mesh into vertex loops, turns such a loop into degenerate
 * triangles, and drops vertices that no face uses. The functions share no state and pass plain
 * index lists and matrices. Compaction runs in two stages: the index maps are built and
 * range-checked first, then the second overload applies them to points and faces.
 */
#include "Geometry/BoundaryLoops.h"

#include "Geometry/SurfaceTopology.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace zorvane {
namespace geometry {

std::vector<std::vector<int>> boundaryLoops(const Eigen::MatrixXi& F) {
  if (F.size() == 0) return {};
  if (F.minCoeff() < 0) {
    throw std::invalid_argument("boundaryLoops: negative face index");
  }
  // Sized by the highest index in use, so unused vertices numbered above it play no part.
  const int n = F.maxCoeff() + 1;
  const SurfaceTopology topology(n, F);
  // Outgoing boundary half-edges of each vertex, in face order.
  std::vector<std::vector<int>> next(static_cast<size_t>(n));
  for (Eigen::Index f = 0; f < F.rows(); ++f) {
    for (int k = 0; k < 3; ++k) {
      const int e = topology.faceEdges()(f, k);
      if (e >= 0 && topology.isBoundaryEdge(e)) {
        next[static_cast<size_t>(F(f, k))].push_back(F(f, (k + 1) % 3));
      }
    }
  }
  std::vector<std::vector<int>> loops;
  std::vector<char> visited(static_cast<size_t>(n), 0);
  for (int start = 0; start < n; ++start) {
    if (!topology.isBoundaryVertex(start) || visited[static_cast<size_t>(start)]) continue;
    std::vector<int> loop{start};
    visited[static_cast<size_t>(start)] = 1;
    for (;;) {
      int step = -1;
      // Where several boundary edges leave a vertex, the first in face order with an unvisited end
      // wins. Marking vertices puts each in at most one loop; the edge back to the start is
      // implied, not stored.
      for (int candidate : next[static_cast<size_t>(loop.back())]) {
        if (!visited[static_cast<size_t>(candidate)]) {
          step = candidate;
          break;
        }
      }
      if (step < 0) break;
      visited[static_cast<size_t>(step)] = 1;
      loop.push_back(step);
    }
    loops.push_back(std::move(loop));
  }
  return loops;
}

Eigen::MatrixXi loopEdgeTriangles(const std::vector<int>& loop) {
  const Eigen::Index k = static_cast<Eigen::Index>(loop.size());
  Eigen::MatrixXi E(k, 3);
  for (Eigen::Index i = 0; i < k; ++i) {
    // The modulo closes the loop: for {4, 7, 9} the last row is (9, 4, 4).
    const int nextVertex = loop[static_cast<size_t>((i + 1) % k)];
    E.row(i) << loop[static_cast<size_t>(i)], nextVertex, nextVertex;
  }
  return E;
}

void removeUnreferenced(int numVertices, const Eigen::MatrixXi& F, Eigen::VectorXi& I, Eigen::VectorXi& J) {
  std::vector<char> used(static_cast<size_t>(std::max(numVertices, 0)), 0);
  for (Eigen::Index i = 0; i < F.size(); ++i) {
    const int v = F.data()[i];
    if (v < 0 || v >= numVertices) {
      throw std::invalid_argument("removeUnreferenced: face index " + std::to_string(v) + " out of range");
    }
    used[static_cast<size_t>(v)] = 1;
  }
  I = Eigen::VectorXi::Constant(numVertices, -1);
  std::vector<int> kept;
  for (int v = 0; v < numVertices; ++v) {
    if (used[static_cast<size_t>(v)]) {
      I(v) = static_cast<int>(kept.size());
      kept.push_back(v);
    }
  }
  J = Eigen::Map<Eigen::VectorXi>(kept.data(), static_cast<Eigen::Index>(kept.size()));
}

void removeUnreferenced(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXd& NV,
                        Eigen::MatrixXi& NF, Eigen::VectorXi& I, Eigen::VectorXi& J) {
  removeUnreferenced(static_cast<int>(V.rows()), F, I, J);
  // Results are built aside and moved in last, so NV may be V itself and NF may be F.
  Eigen::MatrixXd kept(J.size(), V.cols());
  for (Eigen::Index i = 0; i < J.size(); ++i) kept.row(i) = V.row(J(i));
  Eigen::MatrixXi renumbered(F.rows(), F.cols());
  // Never yields -1, since each index in F was marked used.
  for (Eigen::Index i = 0; i < F.size(); ++i) renumbered.data()[i] = I(F.data()[i]);
  NV = std::move(kept);
  NF = std::move(renumbered);
}

}  // namespace geometry
}  // namespace zorvane
