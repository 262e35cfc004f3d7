#include "Geometry/RemeshRepair.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace zorvane {
namespace geometry {
namespace remeshing {

namespace {

SurfaceTopology dualTopology(int numClusters, const std::vector<Tri>& dual) {
  Eigen::MatrixXi F(static_cast<Eigen::Index>(dual.size()), 3);
  for (size_t f = 0; f < dual.size(); f++) {
    F.row(static_cast<Eigen::Index>(f)) << dual[f][0], dual[f][1], dual[f][2];
  }
  return SurfaceTopology(numClusters, F);
}

//! Whether triangle t runs from a to b (rather than from b to a).
bool runsFrom(const Tri& t, int a, int b) {
  for (int k = 0; k < 3; k++) {
    if (t[k] == a) {
      return t[(k + 1) % 3] == b;
    }
  }
  return false;
}

//! Clusters at which the output would not be a manifold: edges with more than two
//! faces or two faces of the same direction, border edges away from the surface's
//! own border, and vertices whose faces do not form a single fan.
std::vector<char> findDefects(const std::vector<Tri>& faces, const SurfaceTopology& topology,
                              const std::vector<char>& borderCluster) {
  const int numClusters = topology.numVertices();
  std::vector<char> defect(numClusters, 0);
  for (int e = 0; e < topology.numEdges(); e++) {
    const int lo = topology.edges()(e, 0), hi = topology.edges()(e, 1);
    const IndexRange on = topology.edgeFaces(e);
    bool bad = on.size() > 2 ||
               (on.size() == 2 && runsFrom(faces[on[0]], lo, hi) == runsFrom(faces[on[1]], lo, hi));
    if (on.size() == 1 && !(borderCluster[lo] && borderCluster[hi])) {
      bad = true;
    }
    if (bad) {
      defect[lo] = 1;
      defect[hi] = 1;
    }
  }

  // Fans: the ring edges around each vertex must form one cycle (or one path at the
  // surface border) and, away from the border, hold at least three faces.
  std::vector<std::pair<int, int>> ring;
  for (int c = 0; c < numClusters; c++) {
    ring.clear();
    for (int f : topology.vertexFaces(c)) {
      const Tri& t = faces[f];
      const int k = t[0] == c ? 0 : (t[1] == c ? 1 : 2);
      ring.push_back({t[(k + 1) % 3], t[(k + 2) % 3]});
    }
    const int size = static_cast<int>(ring.size());
    if (size == 0) {
      continue;
    }
    std::sort(ring.begin(), ring.end());
    bool bad = false;
    int numStarts = 0, start = -1;
    for (int p = 0; p < size && !bad; p++) {
      if (p > 0 && ring[p].first == ring[p - 1].first) {
        bad = true;  // two ring edges leave the same vertex
      }
      int asTarget = 0;
      for (int q = 0; q < size; q++) {
        asTarget += ring[q].second == ring[p].first;
      }
      if (asTarget > 1) {
        bad = true;
      } else if (asTarget == 0) {
        numStarts++;
        start = p;
      }
    }
    if (!bad) {
      if (numStarts > 1 || (numStarts == 1 && !borderCluster[c]) || (numStarts == 0 && size < 3)) {
        bad = true;
      } else {
        // Follow the ring from its start (or anywhere on a cycle) and count the steps.
        int p = numStarts == 1 ? start : 0;
        int steps = 0;
        const int origin = ring[p].first;
        while (steps <= size) {
          steps++;
          const int next = ring[p].second;
          if (next == origin) {
            break;
          }
          auto it = std::lower_bound(ring.begin(), ring.end(), std::make_pair(next, -1));
          if (it == ring.end() || it->first != next) {
            break;  // end of an open fan
          }
          p = static_cast<int>(it - ring.begin());
        }
        bad = steps != size;
      }
    }
    if (bad) {
      defect[c] = 1;
    }
  }
  return defect;
}

}  // namespace

std::vector<Tri> dualFaces(const std::vector<Tri>& faces, const std::vector<int>& label) {
  std::vector<Tri> result;
  for (const Tri& f : faces) {
    Tri t = {label[f[0]], label[f[1]], label[f[2]]};
    if (t[0] < 0 || t[1] < 0 || t[2] < 0 || t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) {
      continue;
    }
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    result.push_back(t);
  }
  std::sort(result.begin(), result.end());
  result.erase(std::unique(result.begin(), result.end()), result.end());
  return result;
}

std::vector<Tri> repairClusters(const std::vector<Tri>& faces, const SurfaceTopology& topology,
                                const VertexFans& fans, int requestedClusters, Clustering& clustering) {
  const int n = topology.numVertices();
  std::vector<Tri> dual = dualFaces(faces, clustering.label);
  for (int round = 0; round < 10 && requestedClusters >= 4; round++) {
    const int k = clustering.numClusters();
    // Clusters holding a vertex of the surface's own border may have border edges.
    std::vector<char> borderCluster(k, 0);
    for (int v = 0; v < n; v++) {
      if (fans.isOpen(v) && clustering.label[v] >= 0) {
        borderCluster[clustering.label[v]] = 1;
      }
    }
    const SurfaceTopology output = dualTopology(k, dual);
    std::vector<char> defect = findDefects(dual, output, borderCluster);
    std::vector<int> valence(k, 0);
    for (int c = 0; c < k; c++) {
      valence[c] = output.vertexFaces(c).size();
      if (clustering.count(c) > 0 && valence[c] == 0) {
        defect[c] = 1;
      }
    }
    if (std::find(defect.begin(), defect.end(), 1) == defect.end()) {
      break;
    }

    // Cluster adjacency from the sample edges.
    std::vector<std::pair<int, int>> adjacent;
    for (int e = 0; e < topology.numEdges(); e++) {
      const int a = clustering.label[topology.edges()(e, 0)], b = clustering.label[topology.edges()(e, 1)];
      if (a >= 0 && b >= 0 && a != b) {
        adjacent.push_back({a, b});
        adjacent.push_back({b, a});
      }
    }
    std::sort(adjacent.begin(), adjacent.end());
    adjacent.erase(std::unique(adjacent.begin(), adjacent.end()), adjacent.end());
    auto neighbours = [&](int c) {
      auto first = std::lower_bound(adjacent.begin(), adjacent.end(), std::make_pair(c, -1));
      auto last = std::lower_bound(adjacent.begin(), adjacent.end(), std::make_pair(c + 1, -1));
      return std::make_pair(first, last);
    };

    // A cluster squeezed between two others (two faces or fewer) or enclosed by one
    // joins its smallest neighbour; the neighbours then wait for the next round.
    std::vector<int> target(k);
    std::iota(target.begin(), target.end(), 0);
    std::vector<char> handled(k, 0);
    for (int c = 0; c < k; c++) {
      if (!defect[c] || handled[c] || clustering.count(c) == 0) {
        continue;
      }
      const auto [first, last] = neighbours(c);
      const bool squeezed = valence[c] > 0 && valence[c] <= 2;
      const bool enclosed = valence[c] == 0 && last - first == 1;
      if (enclosed && valence[first->second] == 0) {
        // The one neighbour is itself a ring around a thin part (this cluster caps
        // its end): it is cut first, this cluster waits.
        handled[c] = 1;
        continue;
      }
      if (!squeezed && !enclosed) {
        continue;
      }
      int best = -1;
      for (auto it = first; it != last; ++it) {
        if (!handled[it->second] && (best < 0 || clustering.mass(it->second) < clustering.mass(best))) {
          best = it->second;
        }
      }
      if (best >= 0) {
        target[c] = best;
        for (auto it = first; it != last; ++it) {
          handled[it->second] = 1;
        }
        handled[c] = 1;
      }
    }
    // Any other cluster at a bad spot is cut in two.
    std::vector<int> toSplit;
    for (int c = 0; c < k; c++) {
      if (defect[c] && !handled[c] && clustering.count(c) > 1) {
        toSplit.push_back(c);
      }
    }
    clustering.relabel(target);
    clustering.split(toSplit);
    for (int pass = 0; pass < 20; pass++) {
      if (clustering.sweep() == 0) {
        break;
      }
    }
    dual = dualFaces(faces, clustering.label);
  }

  // Last resort: an edge that still has more than two faces keeps its first two.
  const SurfaceTopology output = dualTopology(clustering.numClusters(), dual);
  std::vector<char> drop(dual.size(), 0);
  for (int e = 0; e < output.numEdges(); e++) {
    const IndexRange on = output.edgeFaces(e);
    for (int q = 2; q < on.size(); q++) {
      drop[on[q]] = 1;
    }
  }
  std::vector<Tri> kept;
  for (size_t f = 0; f < dual.size(); f++) {
    if (!drop[f]) {
      kept.push_back(dual[f]);
    }
  }
  return kept;
}

}  // namespace remeshing
}  // namespace geometry
}  // namespace zorvane
