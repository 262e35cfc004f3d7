/*
 * Groups mesh vertices into clusters and reshapes them. Seeds from chooseSeeds are grown over the
 * edges into a first labelling, which sweep then improves by moving single vertices between
 * neighbouring clusters; relabel and split merge and divide clusters. All of this works on label,
 * where a negative value marks a vertex in no cluster, and on per-cluster sums that must agree
 * with it: sweep updates them move by move, the others rebuild them. The tables of buildVertexFans
 * let runs inspect the labels around a vertex.
 */
#include "Geometry/RemeshClustering.h"

#include "Geometry/ShortestEdgePaths.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <utility>

namespace zorvane {
namespace geometry {
namespace remeshing {

// Stores, for each vertex v, the edge opposite v in each of its faces, directed from fanFrom to
// fanTo, in one flat array cut up by fanOffsets. starts lists the vertices that begin an open
// chain, those that are the source of such an edge but the target of none. Around v, edges 1-2,
// 2-3, 3-1 close up and have no start; without 3-1 the start is 1. This relies on consistently
// oriented faces.
VertexFans buildVertexFans(const SurfaceTopology& topology, const std::vector<Tri>& faces) {
  const int n = topology.numVertices();
  VertexFans t;
  t.fanOffsets.assign(static_cast<size_t>(n) + 1, 0);
  for (int v = 0; v < n; v++) {
    t.fanOffsets[static_cast<size_t>(v) + 1] = t.fanOffsets[static_cast<size_t>(v)] + topology.vertexFaces(v).size();
  }
  t.fanFrom.resize(static_cast<size_t>(t.fanOffsets[static_cast<size_t>(n)]));
  t.fanTo.resize(t.fanFrom.size());
  for (int v = 0; v < n; v++) {
    int p = t.fanOffsets[static_cast<size_t>(v)];
    for (int f : topology.vertexFaces(v)) {
      // The faces have three different corners: v is exactly one of them.
      const Tri& tri = faces[static_cast<size_t>(f)];
      const int k = tri[0] == v ? 0 : (tri[1] == v ? 1 : 2);
      // Taking the next two corners cyclically keeps the winding: for face (4, 7, 9) and v = 7 the
      // edge runs from 9 to 4.
      t.fanFrom[static_cast<size_t>(p)] = tri[static_cast<size_t>((k + 1) % 3)];
      t.fanTo[static_cast<size_t>(p)] = tri[static_cast<size_t>((k + 2) % 3)];
      p++;
    }
  }

  t.startOffsets.assign(static_cast<size_t>(n) + 1, 0);
  for (int v = 0; v < n; v++) {
    t.startOffsets[static_cast<size_t>(v)] = static_cast<int>(t.starts.size());
    for (int p = t.fanOffsets[static_cast<size_t>(v)]; p < t.fanOffsets[static_cast<size_t>(v) + 1]; p++) {
      bool isTarget = false;
      for (int q = t.fanOffsets[static_cast<size_t>(v)]; q < t.fanOffsets[static_cast<size_t>(v) + 1] && !isTarget;
           q++) {
        isTarget = t.fanTo[static_cast<size_t>(q)] == t.fanFrom[static_cast<size_t>(p)];
      }
      if (!isTarget) {
        t.starts.push_back(t.fanFrom[static_cast<size_t>(p)]);
      }
    }
  }
  t.startOffsets[static_cast<size_t>(n)] = static_cast<int>(t.starts.size());
  return t;
}

// Shares the clusters among the connected components by weight, then draws that many distinct
// vertices at random in each. The result can be shorter than numClusters, because a component's
// share is capped at its vertex count and the excess is not handed on.
std::vector<int> chooseSeeds(const std::vector<double>& weight, const SurfaceTopology& topology, int numClusters,
                             SplitMix64& rng) {
  const int n = static_cast<int>(weight.size());
  const int numComponents = topology.numComponents();
  const Eigen::VectorXi& comp = topology.components();
  std::vector<double> compWeight(numComponents, 0.0);
  std::vector<int> compSize(numComponents, 0);
  for (int v = 0; v < n; v++) {
    compWeight[comp[v]] += weight[v];
    compSize[comp[v]]++;
  }
  std::vector<int> order(numComponents);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compWeight[a] > compWeight[b]; });

  std::vector<int> share(numComponents, 0);
  const double total = std::accumulate(compWeight.begin(), compWeight.end(), 0.0);
  int assigned = 0;
  // Every component gets one seed first, heaviest first, so that small pieces are not lost to
  // rounding. With fewer clusters than components the lightest get none.
  for (int i = 0; i < numComponents && assigned < numClusters; i++) {
    share[order[i]] = 1;
    assigned++;
  }
  // Distribute the rest by largest remainder of the proportional share.
  const int rest = numClusters - assigned;
  if (rest > 0) {
    std::vector<double> remainder(numComponents, 0.0);
    int given = 0;
    for (int c = 0; c < numComponents; c++) {
      // With rest = 7 and weights 3 and 1 the exact shares are 5.25 and 1.75; the whole parts give
      // 5 and 1, and the one left over goes to the larger remainder, making 5 and 2.
      const double exact = total > 0 ? rest * compWeight[c] / total : 0.0;
      const int whole = static_cast<int>(std::floor(exact));
      share[c] += whole;
      given += whole;
      remainder[c] = exact - whole;
    }
    // Copying order rather than counting up afresh lets the stable sort settle equal remainders in
    // favour of the heavier component.
    std::vector<int> byRemainder(order);
    std::stable_sort(byRemainder.begin(), byRemainder.end(),
                     [&](int a, int b) { return remainder[a] > remainder[b]; });
    for (int i = 0; given < rest && numComponents > 0; i = (i + 1) % numComponents) {
      share[byRemainder[i]]++;
      given++;
    }
  }
  for (int c = 0; c < numComponents; c++) {
    share[c] = std::min(share[c], compSize[c]);
  }

  // Weighted sampling without replacement: the largest keys log(u)/w.
  std::vector<std::vector<std::pair<double, int>>> keys(numComponents);
  for (int v = 0; v < n; v++) {
    // One number is drawn per vertex in index order, so the choice depends only on the input and
    // the generator's state. Dividing by a larger weight moves the negative key towards zero: u =
    // 0.5 gives -0.69 for weight 1 and -0.35 for weight 2.
    const double u = rng.uniform();
    keys[comp[v]].push_back({std::log(u) / weight[v], v});
  }
  std::vector<int> seeds;
  seeds.reserve(numClusters);
  for (int c = 0; c < numComponents; c++) {
    auto& k = keys[c];
    const int s = share[c];
    if (s <= 0) {
      continue;
    }
    // Moves the s largest keys to the front in no particular order; the cap above keeps s - 1
    // inside the array.
    std::nth_element(k.begin(), k.begin() + (s - 1), k.end(), std::greater<std::pair<double, int>>());
    for (int i = 0; i < s; i++) {
      seeds.push_back(k[i].second);
    }
  }
  // Sorting makes the cluster numbering independent of the order in which nth_element happens to
  // leave the keys.
  std::sort(seeds.begin(), seeds.end());
  return seeds;
}

// Labels vertices by walking outwards from all seeds at once, with distance measured along edges.
// numClusters_ has to be set before updateSums, which sizes its arrays by it.
void Clustering::grow(const std::vector<int>& seeds) {
  label.assign(n_, -1);
  std::vector<double> dist(n_, std::numeric_limits<double>::infinity());
  const auto length = [this](int v, int u) { return (X_[u] - X_[v]).norm(); };
  shortestEdgePaths(topology_, seeds, length, [](int) { return true; }, dist, label);
  numClusters_ = static_cast<int>(seeds.size());
  updateSums();
}

// Recomputes the weighted position sum, mass and size of each cluster from the labels, which also
// clears the rounding error that the running updates in sweep build up.
void Clustering::updateSums() {
  sum_.assign(numClusters_, Vec3::Zero());
  mass_.assign(numClusters_, 0.0);
  count_.assign(numClusters_, 0);
  for (int v = 0; v < n_; v++) {
    const int c = label[v];
    if (c >= 0) {
      sum_[c] += w_[v] * X_[v];
      mass_[c] += w_[v];
      count_[c]++;
    }
  }
}

// Makes one pass over the vertices in index order and returns the number of moves. Each move takes
// effect at once, so later vertices see the new labels and centroids; 0 means that no vertex found
// an acceptable move.
int Clustering::sweep() {
  int moves = 0;
  int candidates[64];
  for (int v = 0; v < n_; v++) {
    const int a = label[v];
    if (a < 0) {
      continue;
    }
    int numCandidates = 0;
    for (int u : topology_.vertexNeighbours(v)) {
      const int b = label[u];
      if (b < 0 || b == a) {
        continue;
      }
      bool known = false;
      for (int q = 0; q < numCandidates && !known; q++) {
        known = candidates[q] == b;
      }
      if (!known && numCandidates < 64) {
        candidates[numCandidates++] = b;
      }
    }
    // A vertex with no foreign neighbour has nowhere to go, and the last member must stay, so a
    // sweep never empties a cluster.
    if (numCandidates == 0 || count_[a] <= 1) {
      continue;
    }

    // Moving x (weight w) from cluster a to b changes the energy by
    // w Mb/(Mb+w) |x-cb|^2 - w Ma/(Ma-w) |x-ca|^2 (a translation-invariant form).
    const double w = w_[v];
    const Vec3& x = X_[v];
    const double Ma = mass_[a];
    if (Ma - w <= 0) {
      continue;
    }
    // With w = 1, both masses 3 and x at distance 2 from both centroids, leaving saves 3/2 * 4 = 6
    // and joining costs 3/4 * 4 = 3, so the vertex moves although neither centroid is nearer.
    const double leave = w * Ma / (Ma - w) * (x - sum_[a] / Ma).squaredNorm();
    // Demanding a gain slightly above rounding level keeps a vertex from hopping back and forth
    // between clusters of equal cost.
    double bestDelta = -1e-14 * leave;
    int best = -1;
    for (int q = 0; q < numCandidates; q++) {
      const int b = candidates[q];
      const double Mb = mass_[b];
      const double join = w * Mb / (Mb + w) * (x - sum_[b] / Mb).squaredNorm();
      const double delta = join - leave;
      // The energy test comes first so that isSimpleMove runs only for a candidate that would
      // become the best.
      if (delta < bestDelta && isSimpleMove(v, a, b)) {
        bestDelta = delta;
        best = b;
      }
    }
    if (best >= 0) {
      sum_[a] -= w * x;
      mass_[a] -= w;
      count_[a]--;
      sum_[best] += w * x;
      mass_[best] += w;
      count_[best]++;
      label[v] = best;
      moves++;
    }
  }
  return moves;
}

// Renames cluster c to target[c]; giving several clusters the same target merges them.
// numClusters_ does not shrink, so targets must stay below it, and ids no longer used remain as
// empty clusters of mass 0.
void Clustering::relabel(const std::vector<int>& target) {
  for (int v = 0; v < n_; v++) {
    if (label[v] >= 0) {
      label[v] = target[label[v]];
    }
  }
  updateSums();
}

// Cuts each listed cluster in two: a is the member farthest from the centroid, b the member
// farthest from a, and the members closer to b along edges inside the cluster get a new id at the
// end of the range. A cluster listed twice is cut once, since only its last slot collects members.
void Clustering::split(const std::vector<int>& clusters) {
  if (clusters.empty()) {
    return;
  }
  std::vector<int> slot(numClusters_, -1);
  for (size_t i = 0; i < clusters.size(); i++) {
    slot[clusters[i]] = static_cast<int>(i);
  }
  std::vector<std::vector<int>> members(clusters.size());
  for (int v = 0; v < n_; v++) {
    if (label[v] >= 0 && slot[label[v]] >= 0) {
      members[slot[label[v]]].push_back(v);
    }
  }
  // One pair of arrays for all walks: each stays inside its own cluster.
  std::vector<double> dist(n_, std::numeric_limits<double>::infinity());
  std::vector<int> side(n_, 0);
  const auto length = [this](int v, int u) { return (X_[u] - X_[v]).norm(); };
  for (size_t i = 0; i < clusters.size(); i++) {
    const int c = clusters[i];
    const std::vector<int>& m = members[i];
    if (m.size() < 2) {
      continue;
    }
    const Vec3 g = centroid(c);
    int a = m[0], b = m[0];
    for (int v : m) {
      if ((X_[v] - g).squaredNorm() > (X_[a] - g).squaredNorm()) {
        a = v;
      }
    }
    for (int v : m) {
      if ((X_[v] - X_[a]).squaredNorm() > (X_[b] - X_[a]).squaredNorm()) {
        b = v;
      }
    }
    // a and b coincide only when all members share one position, which leaves nothing to cut.
    if (a == b) {
      continue;
    }
    const int fresh = numClusters_++;
    // The walk is confined to label c, and labels change only after it ends, so it sees the
    // cluster whole. Source 1 is b, hence the test on side below.
    shortestEdgePaths(topology_, {a, b}, length, [this, c](int u) { return label[u] == c; }, dist, side);
    for (int v : m) {
      // The finite distance shows that the walk reached v; members it did not reach keep label c.
      if (side[v] == 1 && std::isfinite(dist[v])) {
        label[v] = fresh;
      }
    }
  }
  updateSums();
}

// Counts the separate stretches of label lab around v. An edge entering lab from another label
// begins a stretch, and so does a chain start that already has lab, as no edge leads into it. A
// closed ring labelled 5, 5, 2, 5, 2 gives 2 for lab 5, while a closed ring entirely of lab gives
// 0, because nothing enters it.
int Clustering::runs(int v, int lab) const {
  int r = 0;
  for (int p = fans_.fanOffsets[v]; p < fans_.fanOffsets[v + 1]; p++) {
    r += label[fans_.fanTo[p]] == lab && label[fans_.fanFrom[p]] != lab;
  }
  for (int p = fans_.startOffsets[v]; p < fans_.startOffsets[v + 1]; p++) {
    r += label[fans_.starts[p]] == lab;
  }
  return r;
}

}  // namespace remeshing
}  // namespace geometry
}  // namespace zorvane
