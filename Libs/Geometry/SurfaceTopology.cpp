#include "Geometry/SurfaceTopology.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>

namespace zorvane {
namespace geometry {

SurfaceTopology::SurfaceTopology() : SurfaceTopology(0, Eigen::MatrixXi(0, 3)) {}

SurfaceTopology::SurfaceTopology(int numVertices, const Eigen::MatrixXi& F) {
  if (numVertices < 0) {
    throw std::invalid_argument("SurfaceTopology: negative vertex count");
  }
  if (F.rows() > 0 && F.cols() != 3) {
    throw std::invalid_argument("SurfaceTopology: expected an m x 3 face matrix");
  }
  for (Eigen::Index i = 0; i < F.size(); ++i) {
    const int v = F.data()[i];
    if (v < 0 || v >= numVertices) {
      throw std::invalid_argument("SurfaceTopology: face index " + std::to_string(v) + " out of range");
    }
  }
  const int n = numVertices;
  const int m = static_cast<int>(F.rows());
  numVertices_ = n;

  // Edges: the sides grouped by their lower vertex, each block sorted by (upper vertex,
  // side), so that the edges come out in (lower, upper) order and the faces along an
  // edge in face order. Side s = 3 f + k runs from corner k of face f to corner k + 1.
  std::vector<int> sideStart(static_cast<size_t>(n) + 1, 0);
  for (int f = 0; f < m; ++f) {
    for (int k = 0; k < 3; ++k) {
      const int a = F(f, k), b = F(f, (k + 1) % 3);
      if (a != b) ++sideStart[static_cast<size_t>(std::min(a, b)) + 1];
    }
  }
  std::partial_sum(sideStart.begin(), sideStart.end(), sideStart.begin());
  std::vector<uint64_t> sides(static_cast<size_t>(sideStart[static_cast<size_t>(n)]));
  {
    std::vector<int> fill(sideStart.begin(), sideStart.end() - 1);
    for (int f = 0; f < m; ++f) {
      for (int k = 0; k < 3; ++k) {
        const int a = F(f, k), b = F(f, (k + 1) % 3);
        if (a != b) {
          const auto side = static_cast<uint32_t>(3 * f + k);
          sides[static_cast<size_t>(fill[static_cast<size_t>(std::min(a, b))]++)] =
              (static_cast<uint64_t>(std::max(a, b)) << 32) | side;
        }
      }
    }
  }
  faceEdges_ = Eigen::MatrixXi::Constant(m, 3, -1);
  lowerEdgeOffsets_.assign(static_cast<size_t>(n) + 1, 0);
  std::vector<int> lower, upper;
  lower.reserve(sides.size() / 2 + 1);
  upper.reserve(sides.size() / 2 + 1);
  edgeFaces_.reserve(sides.size());
  edgeFaceOffsets_.reserve(sides.size() / 2 + 2);
  edgeFaceOffsets_.push_back(0);
  for (int v = 0; v < n; ++v) {
    lowerEdgeOffsets_[static_cast<size_t>(v)] = static_cast<int>(lower.size());
    const auto first = sides.begin() + sideStart[static_cast<size_t>(v)];
    const auto last = sides.begin() + sideStart[static_cast<size_t>(v) + 1];
    std::sort(first, last);
    for (auto it = first; it != last;) {
      const auto hi = static_cast<int>(*it >> 32);
      const int e = static_cast<int>(lower.size());
      lower.push_back(v);
      upper.push_back(hi);
      for (; it != last && static_cast<int>(*it >> 32) == hi; ++it) {
        const auto side = static_cast<int>(*it & 0xffffffffu);
        faceEdges_(side / 3, side % 3) = e;
        edgeFaces_.push_back(side / 3);
      }
      edgeFaceOffsets_.push_back(static_cast<int>(edgeFaces_.size()));
    }
  }
  const int numEdges = static_cast<int>(lower.size());
  lowerEdgeOffsets_[static_cast<size_t>(n)] = numEdges;
  edges_.resize(numEdges, 2);
  std::copy(lower.begin(), lower.end(), edges_.col(0).data());
  std::copy(upper.begin(), upper.end(), edges_.col(1).data());

  // Neighbours in edge order: the lower ones (from earlier blocks) come first, each
  // list is therefore sorted.
  neighbourOffsets_.assign(static_cast<size_t>(n) + 1, 0);
  for (int e = 0; e < numEdges; ++e) {
    ++neighbourOffsets_[static_cast<size_t>(lower[static_cast<size_t>(e)]) + 1];
    ++neighbourOffsets_[static_cast<size_t>(upper[static_cast<size_t>(e)]) + 1];
  }
  std::partial_sum(neighbourOffsets_.begin(), neighbourOffsets_.end(), neighbourOffsets_.begin());
  neighbours_.resize(static_cast<size_t>(neighbourOffsets_[static_cast<size_t>(n)]));
  {
    std::vector<int> fill(neighbourOffsets_.begin(), neighbourOffsets_.end() - 1);
    for (int e = 0; e < numEdges; ++e) {
      const int a = lower[static_cast<size_t>(e)], b = upper[static_cast<size_t>(e)];
      neighbours_[static_cast<size_t>(fill[static_cast<size_t>(a)]++)] = b;
      neighbours_[static_cast<size_t>(fill[static_cast<size_t>(b)]++)] = a;
    }
  }

  vertexFaceOffsets_.assign(static_cast<size_t>(n) + 1, 0);
  for (int f = 0; f < m; ++f) {
    for (int k = 0; k < 3; ++k) ++vertexFaceOffsets_[static_cast<size_t>(F(f, k)) + 1];
  }
  std::partial_sum(vertexFaceOffsets_.begin(), vertexFaceOffsets_.end(), vertexFaceOffsets_.begin());
  vertexFaces_.resize(static_cast<size_t>(vertexFaceOffsets_[static_cast<size_t>(n)]));
  {
    std::vector<int> fill(vertexFaceOffsets_.begin(), vertexFaceOffsets_.end() - 1);
    for (int f = 0; f < m; ++f) {
      for (int k = 0; k < 3; ++k) vertexFaces_[static_cast<size_t>(fill[static_cast<size_t>(F(f, k))]++)] = f;
    }
  }

  boundaryVertices_ = Eigen::Array<bool, Eigen::Dynamic, 1>::Constant(n, false);
  for (int e = 0; e < numEdges; ++e) {
    if (isBoundaryEdge(e)) {
      boundaryVertices_(lower[static_cast<size_t>(e)]) = true;
      boundaryVertices_(upper[static_cast<size_t>(e)]) = true;
      hasBoundary_ = true;
    }
  }

  components_ = Eigen::VectorXi::Constant(n, -1);
  std::vector<int> stack;
  for (int s = 0; s < n; ++s) {
    if (components_(s) >= 0) continue;
    components_(s) = numComponents_;
    stack.push_back(s);
    while (!stack.empty()) {
      const int v = stack.back();
      stack.pop_back();
      for (int u : vertexNeighbours(v)) {
        if (components_(u) < 0) {
          components_(u) = numComponents_;
          stack.push_back(u);
        }
      }
    }
    ++numComponents_;
  }
}

int SurfaceTopology::findEdge(int a, int b) const {
  if (a == b || a < 0 || b < 0 || a >= numVertices_ || b >= numVertices_) return -1;
  const int lo = std::min(a, b), hi = std::max(a, b);
  const int* uppers = edges_.col(1).data();
  const int* first = uppers + lowerEdgeOffsets_[static_cast<size_t>(lo)];
  const int* last = uppers + lowerEdgeOffsets_[static_cast<size_t>(lo) + 1];
  const int* it = std::lower_bound(first, last, hi);
  return it != last && *it == hi ? static_cast<int>(it - uppers) : -1;
}

int SurfaceTopology::faceAcross(int f, int k) const {
  const int e = faceEdges_(f, k);
  if (e < 0) return -1;
  for (int g : edgeFaces(e)) {
    if (g != f) return g;
  }
  return -1;
}

}  // namespace geometry
}  // namespace zorvane
