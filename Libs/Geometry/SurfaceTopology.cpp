#include "Geometry/SurfaceTopology.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>

namespace zorvane {
namespace geometry {

namespace {

//! The edge numbering of F over vertices [0, n), and with `edgeFaces` also the faces
//! along each edge (their offsets in `edgeFaceOffsets`). Throws std::invalid_argument
//! unless F is a face matrix over those vertices.
void numberEdges(int n, const Eigen::MatrixXi& F, Eigen::MatrixXi& edges, SurfaceTopology::FaceEdgeMatrix& faceEdges,
                 std::vector<int>* edgeFaceOffsets, std::vector<int>* edgeFaces) {
  if (n < 0) {
    throw std::invalid_argument("SurfaceTopology: negative vertex count");
  }
  if (F.rows() > 0 && F.cols() != 3) {
    throw std::invalid_argument("SurfaceTopology: expected an m x 3 face matrix");
  }
  const int m = static_cast<int>(F.rows());
  // The sides grouped by their lower vertex, each block sorted by (upper vertex, side),
  // so that the edges come out in (lower, upper) order and the faces along an edge in
  // face order. Side s = 3 f + k runs from corner k of face f to corner k + 1. The
  // first pass also checks the ids.
  std::vector<int> sideStart(static_cast<size_t>(n) + 1, 0);
  for (int f = 0; f < m; ++f) {
    for (int k = 0; k < 3; ++k) {
      const int v = F(f, k);
      if (v < 0 || v >= n) {
        throw std::invalid_argument("SurfaceTopology: face index " + std::to_string(v) + " out of range");
      }
    }
    for (int k = 0; k < 3; ++k) {
      const int a = F(f, k), b = F(f, (k + 1) % 3);
      if (a != b) ++sideStart[static_cast<size_t>(std::min(a, b)) + 1];
    }
  }
  std::partial_sum(sideStart.begin(), sideStart.end(), sideStart.begin());
  // Every entry is written below: no need to clear the buffer first.
  const auto numSides = static_cast<size_t>(sideStart[static_cast<size_t>(n)]);
  std::unique_ptr<uint64_t[]> sides(new uint64_t[numSides]);
  faceEdges.resize(m, 3);
  {
    std::vector<int> fill(sideStart.begin(), sideStart.end() - 1);
    for (int f = 0; f < m; ++f) {
      for (int k = 0; k < 3; ++k) {
        const int a = F(f, k), b = F(f, (k + 1) % 3);
        if (a != b) {
          const auto side = static_cast<uint32_t>(3 * f + k);
          sides[static_cast<size_t>(fill[static_cast<size_t>(std::min(a, b))]++)] =
              (static_cast<uint64_t>(std::max(a, b)) << 32) | side;
        } else {
          faceEdges(f, k) = -1;
        }
      }
    }
  }
  // At most one edge per side: write into buffers of that size, copy what was used.
  std::unique_ptr<int[]> lower(new int[numSides]), upper(new int[numSides]), faceOffsets(new int[numSides + 1]);
  int numEdges = 0;
  faceOffsets[0] = 0;
  if (edgeFaces) edgeFaces->resize(numSides);
  for (int v = 0; v < n; ++v) {
    uint64_t* const first = sides.get() + sideStart[static_cast<size_t>(v)];
    uint64_t* const last = sides.get() + sideStart[static_cast<size_t>(v) + 1];
    // The blocks hold a handful of sides each: insertion sort beats the general one.
    if (last - first > 16) {
      std::sort(first, last);
    } else {
      for (uint64_t* it = first + (first != last); it < last; ++it) {
        const uint64_t key = *it;
        uint64_t* hole = it;
        for (; hole != first && hole[-1] > key; --hole) *hole = hole[-1];
        *hole = key;
      }
    }
    for (const uint64_t* it = first; it != last;) {
      const auto hi = static_cast<int>(*it >> 32);
      const int e = numEdges++;
      lower[static_cast<size_t>(e)] = v;
      upper[static_cast<size_t>(e)] = hi;
      for (; it != last && static_cast<int>(*it >> 32) == hi; ++it) {
        const auto side = static_cast<int>(*it & 0xffffffffu);
        faceEdges.data()[side] = e;
        if (edgeFaces) (*edgeFaces)[static_cast<size_t>(it - sides.get())] = side / 3;
      }
      faceOffsets[static_cast<size_t>(e) + 1] = static_cast<int>(it - sides.get());
    }
  }
  edges.resize(numEdges, 2);
  std::copy(lower.get(), lower.get() + numEdges, edges.col(0).data());
  std::copy(upper.get(), upper.get() + numEdges, edges.col(1).data());
  if (edgeFaces) edgeFaceOffsets->assign(faceOffsets.get(), faceOffsets.get() + numEdges + 1);
}

}  // namespace

void uniqueEdges(int numVertices, const Eigen::MatrixXi& F, Eigen::MatrixXi& edges,
                 SurfaceTopology::FaceEdgeMatrix& faceEdges) {
  numberEdges(numVertices, F, edges, faceEdges, nullptr, nullptr);
}

SurfaceTopology::SurfaceTopology() : SurfaceTopology(0, Eigen::MatrixXi(0, 3)) {}

SurfaceTopology::SurfaceTopology(int numVertices, const Eigen::MatrixXi& F) {
  numberEdges(numVertices, F, edges_, faceEdges_, &edgeFaceOffsets_, &edgeFaces_);
  const int n = numVertices;
  const int m = static_cast<int>(F.rows());
  numVertices_ = n;
  const int numEdges = static_cast<int>(edges_.rows());
  const int* lower = edges_.col(0).data();
  const int* upper = edges_.col(1).data();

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

  // Neighbours in edge order: the lower ones (from earlier blocks) come first, each
  // list is therefore sorted.
  neighbourOffsets_.assign(static_cast<size_t>(n) + 1, 0);
  for (int e = 0; e < numEdges; ++e) {
    ++neighbourOffsets_[static_cast<size_t>(lower[e]) + 1];
    ++neighbourOffsets_[static_cast<size_t>(upper[e]) + 1];
  }
  std::partial_sum(neighbourOffsets_.begin(), neighbourOffsets_.end(), neighbourOffsets_.begin());
  neighbours_.resize(static_cast<size_t>(neighbourOffsets_[static_cast<size_t>(n)]));
  {
    std::vector<int> fill(neighbourOffsets_.begin(), neighbourOffsets_.end() - 1);
    for (int e = 0; e < numEdges; ++e) {
      const int a = lower[e], b = upper[e];
      neighbours_[static_cast<size_t>(fill[static_cast<size_t>(a)]++)] = b;
      neighbours_[static_cast<size_t>(fill[static_cast<size_t>(b)]++)] = a;
    }
  }

  boundaryVertices_ = Eigen::Array<bool, Eigen::Dynamic, 1>::Constant(n, false);
  for (int e = 0; e < numEdges; ++e) {
    if (isBoundaryEdge(e)) {
      boundaryVertices_(lower[e]) = true;
      boundaryVertices_(upper[e]) = true;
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
  // The edges are sorted by (lower, upper): find lo's run, then hi within it.
  const int* lowers = edges_.col(0).data();
  const int* uppers = edges_.col(1).data();
  const auto run = std::equal_range(lowers, lowers + edges_.rows(), lo);
  const int* first = uppers + (run.first - lowers);
  const int* last = uppers + (run.second - lowers);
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
