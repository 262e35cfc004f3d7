#include "Mesh/IsotropicRemesher.h"

#include <Eigen/Dense>
#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTriangleFilter.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <queue>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zorvane {

namespace {

using Vec3 = Eigen::Vector3d;
using Tri = std::array<int, 3>;

//! Small self-contained generator so that the clustering does not depend on the
//! standard library's distributions or on any process-wide generator.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  //! Uniform in the open interval (0, 1).
  double uniform() { return (static_cast<double>(next() >> 11) + 0.5) * (1.0 / 9007199254740992.0); }

 private:
  std::uint64_t state_;
};

//! The unique undirected edges of a triangle list, each stored at its lower vertex.
struct EdgeTable {
  std::vector<int> offsets;  // per vertex, into upper/lower
  std::vector<int> lower;
  std::vector<int> upper;

  int size() const { return static_cast<int>(upper.size()); }
  int find(int a, int b) const {
    if (a > b) {
      std::swap(a, b);
    }
    for (int e = offsets[a]; e < offsets[a + 1]; e++) {
      if (upper[e] == b) {
        return e;
      }
    }
    return -1;
  }
};

EdgeTable buildEdges(int n, const std::vector<Tri>& faces) {
  std::vector<int> start(n + 1, 0);
  for (const Tri& f : faces) {
    for (int k = 0; k < 3; k++) {
      start[std::min(f[k], f[(k + 1) % 3]) + 1]++;
    }
  }
  std::partial_sum(start.begin(), start.end(), start.begin());
  std::vector<int> fill(start.begin(), start.end() - 1);
  std::vector<int> buffer(start[n]);
  for (const Tri& f : faces) {
    for (int k = 0; k < 3; k++) {
      const int a = f[k], b = f[(k + 1) % 3];
      buffer[fill[std::min(a, b)]++] = std::max(a, b);
    }
  }
  EdgeTable table;
  table.offsets.assign(n + 1, 0);
  table.upper.reserve(buffer.size() / 2 + 1);
  for (int v = 0; v < n; v++) {
    auto first = buffer.begin() + start[v];
    auto last = buffer.begin() + start[v + 1];
    std::sort(first, last);
    last = std::unique(first, last);
    table.offsets[v] = table.size();
    for (auto it = first; it != last; ++it) {
      table.upper.push_back(*it);
      table.lower.push_back(v);
    }
  }
  table.offsets[n] = table.size();
  return table;
}

//! Adjacency of the sampled surface used by the clustering.
struct Topology {
  // vertex neighbours
  std::vector<int> nbrOffsets, nbrs;
  // fan of each vertex: for every incident triangle (i, j, k) the ring edge j -> k
  std::vector<int> fanOffsets, fanFrom, fanTo;
  // ring vertices that start an open fan (on the surface boundary or at a pinch)
  std::vector<int> startOffsets, starts;
};

Topology buildTopology(int n, const std::vector<Tri>& faces, const EdgeTable& edges) {
  Topology t;
  t.nbrOffsets.assign(n + 1, 0);
  for (int e = 0; e < edges.size(); e++) {
    t.nbrOffsets[edges.lower[e] + 1]++;
    t.nbrOffsets[edges.upper[e] + 1]++;
  }
  std::partial_sum(t.nbrOffsets.begin(), t.nbrOffsets.end(), t.nbrOffsets.begin());
  t.nbrs.resize(t.nbrOffsets[n]);
  {
    std::vector<int> fill(t.nbrOffsets.begin(), t.nbrOffsets.end() - 1);
    for (int e = 0; e < edges.size(); e++) {
      t.nbrs[fill[edges.lower[e]]++] = edges.upper[e];
      t.nbrs[fill[edges.upper[e]]++] = edges.lower[e];
    }
  }

  t.fanOffsets.assign(n + 1, 0);
  for (const Tri& f : faces) {
    for (int k = 0; k < 3; k++) {
      t.fanOffsets[f[k] + 1]++;
    }
  }
  std::partial_sum(t.fanOffsets.begin(), t.fanOffsets.end(), t.fanOffsets.begin());
  t.fanFrom.resize(t.fanOffsets[n]);
  t.fanTo.resize(t.fanOffsets[n]);
  {
    std::vector<int> fill(t.fanOffsets.begin(), t.fanOffsets.end() - 1);
    for (const Tri& f : faces) {
      for (int k = 0; k < 3; k++) {
        const int p = fill[f[k]]++;
        t.fanFrom[p] = f[(k + 1) % 3];
        t.fanTo[p] = f[(k + 2) % 3];
      }
    }
  }

  t.startOffsets.assign(n + 1, 0);
  for (int v = 0; v < n; v++) {
    t.startOffsets[v] = static_cast<int>(t.starts.size());
    for (int p = t.fanOffsets[v]; p < t.fanOffsets[v + 1]; p++) {
      bool isTarget = false;
      for (int q = t.fanOffsets[v]; q < t.fanOffsets[v + 1] && !isTarget; q++) {
        isTarget = t.fanTo[q] == t.fanFrom[p];
      }
      if (!isTarget) {
        t.starts.push_back(t.fanFrom[p]);
      }
    }
  }
  t.startOffsets[n] = static_cast<int>(t.starts.size());
  return t;
}

Vec3 faceNormalTimesTwoArea(const std::vector<Vec3>& X, const Tri& f) {
  return (X[f[1]] - X[f[0]]).cross(X[f[2]] - X[f[0]]);
}

//! Root mean square of the normal curvatures along the edges of each vertex, with
//! area-weighted vertex normals; one averaging pass over the neighbours calms noise.
std::vector<double> vertexCurvature(const std::vector<Vec3>& X, const std::vector<Tri>& faces) {
  const int n = static_cast<int>(X.size());
  std::vector<Vec3> normals(n, Vec3::Zero());
  for (const Tri& f : faces) {
    const Vec3 fn = faceNormalTimesTwoArea(X, f);
    for (int k = 0; k < 3; k++) {
      normals[f[k]] += fn;
    }
  }
  for (Vec3& nv : normals) {
    const double len = nv.norm();
    nv = len > 0 ? Vec3(nv / len) : Vec3::Zero();
  }
  const EdgeTable edges = buildEdges(n, faces);
  std::vector<double> sum(n, 0.0);
  std::vector<int> count(n, 0);
  for (int e = 0; e < edges.size(); e++) {
    const int a = edges.lower[e], b = edges.upper[e];
    const Vec3 d = X[b] - X[a];
    const double len2 = d.squaredNorm();
    if (len2 <= 0) {
      continue;
    }
    const double ka = 2.0 * normals[a].dot(d) / len2;
    const double kb = 2.0 * normals[b].dot(-d) / len2;
    sum[a] += ka * ka;
    sum[b] += kb * kb;
    count[a]++;
    count[b]++;
  }
  std::vector<double> curvature(n, 0.0);
  for (int v = 0; v < n; v++) {
    curvature[v] = count[v] > 0 ? std::sqrt(sum[v] / count[v]) : 0.0;
  }
  std::vector<double> smoothed(curvature);
  std::vector<int> seen(n, 1);
  for (int e = 0; e < edges.size(); e++) {
    const int a = edges.lower[e], b = edges.upper[e];
    smoothed[a] += curvature[b];
    smoothed[b] += curvature[a];
    seen[a]++;
    seen[b]++;
  }
  for (int v = 0; v < n; v++) {
    smoothed[v] /= seen[v];
  }
  return smoothed;
}

//! Splits the longest edges at their midpoints until the surface has at least
//! `target` vertices. A triangle with one, two or three split edges becomes two,
//! three or four triangles, so the result stays conforming; the per-vertex
//! attribute is interpolated linearly.
void subdivide(std::vector<Vec3>& X, std::vector<Tri>& faces, std::vector<double>& attribute, double target) {
  while (static_cast<double>(X.size()) < target && !faces.empty()) {
    const int n = static_cast<int>(X.size());
    const EdgeTable edges = buildEdges(n, faces);
    const int numEdges = edges.size();
    const double needed = target - n;

    std::vector<char> split(numEdges, 1);
    if (needed < numEdges) {
      std::vector<double> length(numEdges);
      for (int e = 0; e < numEdges; e++) {
        length[e] = (X[edges.upper[e]] - X[edges.lower[e]]).squaredNorm();
      }
      std::vector<int> order(numEdges);
      std::iota(order.begin(), order.end(), 0);
      const int count = static_cast<int>(std::ceil(needed));
      std::nth_element(order.begin(), order.begin() + count, order.end(), [&](int a, int b) {
        return length[a] > length[b] || (length[a] == length[b] && a < b);
      });
      std::fill(split.begin(), split.end(), 0);
      for (int i = 0; i < count; i++) {
        split[order[i]] = 1;
      }
    }

    std::vector<int> midpoint(numEdges, -1);
    for (int e = 0; e < numEdges; e++) {
      if (split[e]) {
        midpoint[e] = static_cast<int>(X.size());
        X.push_back(0.5 * (X[edges.lower[e]] + X[edges.upper[e]]));
        attribute.push_back(0.5 * (attribute[edges.lower[e]] + attribute[edges.upper[e]]));
      }
    }

    std::vector<Tri> result;
    result.reserve(faces.size() * 2);
    for (const Tri& f : faces) {
      int v[3] = {f[0], f[1], f[2]};
      int m[3];  // m[k]: midpoint of the edge v[k] -> v[k+1], or -1
      int numSplit = 0;
      for (int k = 0; k < 3; k++) {
        m[k] = midpoint[edges.find(v[k], v[(k + 1) % 3])];
        numSplit += m[k] >= 0;
      }
      auto rotate = [&]() {
        std::rotate(v, v + 1, v + 3);
        std::rotate(m, m + 1, m + 3);
      };
      if (numSplit == 0) {
        result.push_back(f);
      } else if (numSplit == 3) {
        result.push_back({v[0], m[0], m[2]});
        result.push_back({m[0], v[1], m[1]});
        result.push_back({m[2], m[1], v[2]});
        result.push_back({m[0], m[1], m[2]});
      } else if (numSplit == 1) {
        while (m[0] < 0) {
          rotate();
        }
        result.push_back({v[0], m[0], v[2]});
        result.push_back({m[0], v[1], v[2]});
      } else {
        while (m[2] >= 0) {  // the unsplit edge becomes v[2] -> v[0]
          rotate();
        }
        result.push_back({m[0], v[1], m[1]});
        // Split the remaining quad (v0, m0, m1, v2) along its shorter diagonal.
        if ((X[v[0]] - X[m[1]]).squaredNorm() <= (X[m[0]] - X[v[2]]).squaredNorm()) {
          result.push_back({v[0], m[0], m[1]});
          result.push_back({v[0], m[1], v[2]});
        } else {
          result.push_back({v[0], m[0], v[2]});
          result.push_back({m[0], m[1], v[2]});
        }
      }
    }
    faces.swap(result);
  }
}

//! The clustering state: a label per sample vertex and the weighted sums per cluster.
class Clustering {
 public:
  Clustering(const std::vector<Vec3>& X, const std::vector<double>& weight, const Topology& topo)
      : X_(X), w_(weight), topo_(topo), n_(static_cast<int>(X.size())) {}

  std::vector<int> label;

  //! Grows the clusters from their seeds along the shortest edge paths, so that
  //! every cluster is connected; vertices unreachable from any seed stay at -1.
  void grow(const std::vector<int>& seeds) {
    label.assign(n_, -1);
    std::vector<double> dist(n_, std::numeric_limits<double>::infinity());
    using Item = std::pair<double, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    for (int c = 0; c < static_cast<int>(seeds.size()); c++) {
      label[seeds[c]] = c;
      dist[seeds[c]] = 0.0;
      queue.push({0.0, seeds[c]});
    }
    while (!queue.empty()) {
      const auto [d, v] = queue.top();
      queue.pop();
      if (d > dist[v]) {
        continue;
      }
      for (int p = topo_.nbrOffsets[v]; p < topo_.nbrOffsets[v + 1]; p++) {
        const int u = topo_.nbrs[p];
        const double nd = d + (X_[u] - X_[v]).norm();
        if (nd < dist[u]) {
          dist[u] = nd;
          label[u] = label[v];
          queue.push({nd, u});
        }
      }
    }
    numClusters_ = static_cast<int>(seeds.size());
    updateSums();
  }

  void updateSums() {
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

  int numClusters() const { return numClusters_; }
  double mass(int c) const { return mass_[c]; }
  int count(int c) const { return count_[c]; }
  Vec3 centroid(int c) const { return mass_[c] > 0 ? Vec3(sum_[c] / mass_[c]) : Vec3::Zero(); }

  //! One sweep over all vertices: each vertex on a cluster border moves to the
  //! neighbouring cluster that lowers the energy most, provided both clusters stay
  //! topological disks. Returns the number of moves.
  int sweep() {
    int moves = 0;
    int candidates[64];
    for (int v = 0; v < n_; v++) {
      const int a = label[v];
      if (a < 0) {
        continue;
      }
      int numCandidates = 0;
      for (int p = topo_.nbrOffsets[v]; p < topo_.nbrOffsets[v + 1]; p++) {
        const int b = label[topo_.nbrs[p]];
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
      const double leave = w * Ma / (Ma - w) * (x - sum_[a] / Ma).squaredNorm();
      double bestDelta = -1e-14 * leave;
      int best = -1;
      for (int q = 0; q < numCandidates; q++) {
        const int b = candidates[q];
        const double Mb = mass_[b];
        const double join = w * Mb / (Mb + w) * (x - sum_[b] / Mb).squaredNorm();
        const double delta = join - leave;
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

  //! Moves the vertices of every cluster c into cluster target[c].
  void relabel(const std::vector<int>& target) {
    for (int v = 0; v < n_; v++) {
      if (label[v] >= 0) {
        label[v] = target[label[v]];
      }
    }
    updateSums();
  }

  //! Cuts each listed cluster in two around two far-apart members: the member
  //! farthest from its centroid and the member farthest from that one; every member
  //! goes to the nearer of the two along paths inside the cluster, so both parts
  //! stay connected. The second parts get new cluster ids.
  void split(const std::vector<int>& clusters) {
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
    std::vector<double> dist(n_, std::numeric_limits<double>::infinity());
    std::vector<char> side(n_, 0);
    using Item = std::pair<double, int>;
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
      if (a == b) {
        continue;
      }
      const int fresh = numClusters_++;
      std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
      dist[a] = dist[b] = 0.0;
      side[a] = 0;
      side[b] = 1;
      queue.push({0.0, a});
      queue.push({0.0, b});
      while (!queue.empty()) {
        const auto [d, v] = queue.top();
        queue.pop();
        if (d > dist[v]) {
          continue;
        }
        for (int p = topo_.nbrOffsets[v]; p < topo_.nbrOffsets[v + 1]; p++) {
          const int u = topo_.nbrs[p];
          if (label[u] != c) {
            continue;
          }
          const double nd = d + (X_[u] - X_[v]).norm();
          if (nd < dist[u]) {
            dist[u] = nd;
            side[u] = side[v];
            queue.push({nd, u});
          }
        }
      }
      for (int v : m) {
        if (side[v] == 1 && std::isfinite(dist[v])) {
          label[v] = fresh;
        }
      }
    }
    updateSums();
  }

 private:
  //! Number of runs of `lab` around the fan of v.
  int runs(int v, int lab) const {
    int r = 0;
    for (int p = topo_.fanOffsets[v]; p < topo_.fanOffsets[v + 1]; p++) {
      r += label[topo_.fanTo[p]] == lab && label[topo_.fanFrom[p]] != lab;
    }
    for (int p = topo_.startOffsets[v]; p < topo_.startOffsets[v + 1]; p++) {
      r += label[topo_.starts[p]] == lab;
    }
    return r;
  }

  //! v may leave a and join b without splitting a or closing a loop in b when its
  //! neighbours in a, and those in b, each form one contiguous run around it.
  bool isSimpleMove(int v, int a, int b) const { return runs(v, a) == 1 && runs(v, b) == 1; }

  const std::vector<Vec3>& X_;
  const std::vector<double>& w_;
  const Topology& topo_;
  int n_;
  int numClusters_ = 0;
  std::vector<Vec3> sum_;
  std::vector<double> mass_;
  std::vector<int> count_;
};

//! Connected components of the sample vertices (by edges).
std::vector<int> components(const Topology& topo, int n, int& numComponents) {
  std::vector<int> comp(n, -1);
  numComponents = 0;
  std::vector<int> stack;
  for (int s = 0; s < n; s++) {
    if (comp[s] >= 0) {
      continue;
    }
    comp[s] = numComponents;
    stack.push_back(s);
    while (!stack.empty()) {
      const int v = stack.back();
      stack.pop_back();
      for (int p = topo.nbrOffsets[v]; p < topo.nbrOffsets[v + 1]; p++) {
        const int u = topo.nbrs[p];
        if (comp[u] < 0) {
          comp[u] = numComponents;
          stack.push_back(u);
        }
      }
    }
    numComponents++;
  }
  return comp;
}

//! Initial seeds: the requested number split over the connected components in
//! proportion to their weight (at least one per component while seeds last), each
//! component's share drawn with probability proportional to the vertex weights.
std::vector<int> chooseSeeds(const std::vector<double>& weight, const std::vector<int>& comp, int numComponents,
                             int numClusters, SplitMix64& rng) {
  const int n = static_cast<int>(weight.size());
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
      const double exact = total > 0 ? rest * compWeight[c] / total : 0.0;
      const int whole = static_cast<int>(std::floor(exact));
      share[c] += whole;
      given += whole;
      remainder[c] = exact - whole;
    }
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
    std::nth_element(k.begin(), k.begin() + (s - 1), k.end(), std::greater<std::pair<double, int>>());
    for (int i = 0; i < s; i++) {
      seeds.push_back(k[i].second);
    }
  }
  std::sort(seeds.begin(), seeds.end());
  return seeds;
}

//! Output triangles of a labelling: one per sample triangle with three different
//! clusters, in the sample triangle's orientation, exact duplicates removed.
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

struct EdgeUse {
  int lo, hi, face;
  bool forward;  // the face runs lo -> hi
  bool operator<(const EdgeUse& o) const {
    return lo != o.lo ? lo < o.lo : (hi != o.hi ? hi < o.hi : face < o.face);
  }
};

//! Clusters at which the output would not be a manifold: edges with more than two
//! faces or two faces of the same direction, border edges away from the surface's
//! own border, and vertices whose faces do not form a single fan.
std::vector<char> findDefects(const std::vector<Tri>& faces, int numClusters, const std::vector<char>& borderCluster) {
  std::vector<char> defect(numClusters, 0);
  std::vector<EdgeUse> uses;
  uses.reserve(faces.size() * 3);
  for (int f = 0; f < static_cast<int>(faces.size()); f++) {
    for (int k = 0; k < 3; k++) {
      const int a = faces[f][k], b = faces[f][(k + 1) % 3];
      uses.push_back({std::min(a, b), std::max(a, b), f, a < b});
    }
  }
  std::sort(uses.begin(), uses.end());
  for (size_t i = 0; i < uses.size();) {
    size_t j = i;
    while (j < uses.size() && uses[j].lo == uses[i].lo && uses[j].hi == uses[i].hi) {
      j++;
    }
    const size_t count = j - i;
    bool bad = count > 2 || (count == 2 && uses[i].forward == uses[i + 1].forward);
    if (count == 1 && !(borderCluster[uses[i].lo] && borderCluster[uses[i].hi])) {
      bad = true;
    }
    if (bad) {
      defect[uses[i].lo] = 1;
      defect[uses[i].hi] = 1;
    }
    i = j;
  }

  // Fans: the ring edges around each vertex must form one cycle (or one path at the
  // surface border) and, away from the border, hold at least three faces.
  std::vector<int> offsets(numClusters + 1, 0);
  for (const Tri& t : faces) {
    for (int k = 0; k < 3; k++) {
      offsets[t[k] + 1]++;
    }
  }
  std::partial_sum(offsets.begin(), offsets.end(), offsets.begin());
  std::vector<std::pair<int, int>> ring(offsets[numClusters]);
  {
    std::vector<int> fill(offsets.begin(), offsets.end() - 1);
    for (const Tri& t : faces) {
      for (int k = 0; k < 3; k++) {
        ring[fill[t[k]]++] = {t[(k + 1) % 3], t[(k + 2) % 3]};
      }
    }
  }
  for (int c = 0; c < numClusters; c++) {
    const int first = offsets[c], last = offsets[c + 1];
    const int size = last - first;
    if (size == 0) {
      continue;
    }
    std::sort(ring.begin() + first, ring.begin() + last);
    bool bad = false;
    int numStarts = 0, start = -1;
    for (int p = first; p < last && !bad; p++) {
      if (p > first && ring[p].first == ring[p - 1].first) {
        bad = true;  // two ring edges leave the same vertex
      }
      int asTarget = 0;
      for (int q = first; q < last; q++) {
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
        int p = numStarts == 1 ? start : first;
        int steps = 0;
        const int origin = ring[p].first;
        while (steps <= size) {
          steps++;
          const int next = ring[p].second;
          if (next == origin) {
            break;
          }
          auto it = std::lower_bound(ring.begin() + first, ring.begin() + last, std::make_pair(next, -1));
          if (it == ring.begin() + last || it->first != next) {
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

int IsotropicRemesher::maxClusters(double subsamplingRatio) {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const double memory = pages > 0 && pageSize > 0 ? static_cast<double>(pages) * static_cast<double>(pageSize) : 4e9;
  const double clusters = memory / (std::max(subsamplingRatio, 1.0) * 256.0);
  return static_cast<int>(std::min(clusters, static_cast<double>(std::numeric_limits<int>::max())));
}

IsotropicRemesher::Result IsotropicRemesher::remesh(const Eigen::MatrixXd& points, const Eigen::MatrixXi& faces,
                                                    const Options& options) {
  Result result;
  result.points.resize(0, 3);
  result.faces.resize(0, 3);
  const int numClusters = std::max(1, options.numClusters);
  if (numClusters > maxClusters(options.subsamplingRatio)) {
    throw std::invalid_argument("Remeshing to " + std::to_string(numClusters) +
                                " vertices needs more memory than the machine has");
  }
  const double adaptivity = std::isfinite(options.adaptivity) ? options.adaptivity : 0.0;
  if (points.cols() != 3 || faces.cols() != 3) {
    return result;
  }

  // Keep the valid triangles and the vertices they use.
  const int inputPoints = static_cast<int>(points.rows());
  std::vector<int> index(inputPoints, -1);
  std::vector<Tri> F;
  F.reserve(faces.rows());
  std::vector<Vec3> X;
  for (Eigen::Index j = 0; j < faces.rows(); j++) {
    Tri t = {faces(j, 0), faces(j, 1), faces(j, 2)};
    bool valid = t[0] != t[1] && t[1] != t[2] && t[0] != t[2];
    for (int k = 0; k < 3 && valid; k++) {
      valid = t[k] >= 0 && t[k] < inputPoints && points.row(t[k]).allFinite();
    }
    if (!valid) {
      continue;
    }
    for (int k = 0; k < 3; k++) {
      if (index[t[k]] < 0) {
        index[t[k]] = static_cast<int>(X.size());
        X.emplace_back(points(t[k], 0), points(t[k], 1), points(t[k], 2));
      }
      t[k] = index[t[k]];
    }
    F.push_back(t);
  }
  if (F.empty()) {
    return result;
  }

  // Work in a unit-sized frame around the bounding-box centre for well-scaled sums.
  Vec3 lo = X[0], hi = X[0];
  for (const Vec3& x : X) {
    lo = lo.cwiseMin(x);
    hi = hi.cwiseMax(x);
  }
  const Vec3 origin = 0.5 * (lo + hi);
  const double extent = (hi - lo).norm() > 0 ? (hi - lo).norm() : 1.0;
  for (Vec3& x : X) {
    x = (x - origin) / extent;
  }

  std::vector<double> curvature =
      adaptivity != 0.0 ? vertexCurvature(X, F) : std::vector<double>(X.size(), 1.0);
  subdivide(X, F, curvature, options.subsamplingRatio * numClusters);
  const int n = static_cast<int>(X.size());

  const EdgeTable edges = buildEdges(n, F);
  const Topology topo = buildTopology(n, F, edges);

  // Density: the vertex's share of the surface area, times its curvature (relative
  // to the mean and clamped, so flat parts keep a finite cell size) to the power of
  // the adaptivity.
  std::vector<double> weight(n, 0.0);
  for (const Tri& f : F) {
    const double area = 0.5 * faceNormalTimesTwoArea(X, f).norm();
    for (int k = 0; k < 3; k++) {
      weight[f[k]] += area / 3.0;
    }
  }
  if (adaptivity != 0.0) {
    double meanCurvature = 0.0;
    for (int v = 0; v < n; v++) {
      meanCurvature += curvature[v];
    }
    meanCurvature /= n;
    for (int v = 0; v < n; v++) {
      const double relative = meanCurvature > 0 ? std::clamp(curvature[v] / meanCurvature, 0.25, 4.0) : 1.0;
      weight[v] *= std::pow(relative, adaptivity);
    }
  }
  {
    const double meanWeight = std::accumulate(weight.begin(), weight.end(), 0.0) / n;
    const double floor = meanWeight > 0 ? 1e-9 * meanWeight : 1e-30;
    for (double& w : weight) {
      w = std::max(w, floor);
    }
  }

  // Initial clusters from weighted random seeds grown along the surface, then
  // refined by boundary swaps.
  SplitMix64 rng(options.seed);
  int numComponents = 0;
  const std::vector<int> comp = components(topo, n, numComponents);
  Clustering clustering(X, weight, topo);
  clustering.grow(chooseSeeds(weight, comp, numComponents, numClusters, rng));
  for (int pass = 0; pass < options.maxPasses; pass++) {
    if (clustering.sweep() == 0) {
      break;
    }
  }

  // Clusters holding a vertex of the surface's own border may have border edges.
  std::vector<char> borderVertex(n, 0);
  for (int v = 0; v < n; v++) {
    borderVertex[v] = topo.startOffsets[v + 1] > topo.startOffsets[v];
  }

  // Repair the clustering where its dual would not be a manifold: a cluster squeezed
  // between two others or enclosed by one joins a neighbour; any other cluster at a
  // bad spot (a ring around a thin part, two clusters meeting along two separate
  // arcs, ...) is cut in two. The swaps then settle the changed clusters again.
  std::vector<Tri> dual = dualFaces(F, clustering.label);
  for (int round = 0; round < 10 && numClusters >= 4; round++) {
    const int k = clustering.numClusters();
    std::vector<char> borderCluster(k, 0);
    for (int v = 0; v < n; v++) {
      if (borderVertex[v] && clustering.label[v] >= 0) {
        borderCluster[clustering.label[v]] = 1;
      }
    }
    std::vector<char> defect = findDefects(dual, k, borderCluster);
    std::vector<int> valence(k, 0);
    for (const Tri& t : dual) {
      valence[t[0]]++;
      valence[t[1]]++;
      valence[t[2]]++;
    }
    for (int c = 0; c < k; c++) {
      if (clustering.count(c) > 0 && valence[c] == 0) {
        defect[c] = 1;
      }
    }
    if (std::find(defect.begin(), defect.end(), 1) == defect.end()) {
      break;
    }

    // Cluster adjacency from the sample edges.
    std::vector<std::pair<int, int>> adjacent;
    for (int e = 0; e < edges.size(); e++) {
      const int a = clustering.label[edges.lower[e]], b = clustering.label[edges.upper[e]];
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
    dual = dualFaces(F, clustering.label);
  }

  // Last resort: an edge that still has more than two faces keeps its first two.
  {
    std::vector<EdgeUse> uses;
    for (int f = 0; f < static_cast<int>(dual.size()); f++) {
      for (int k = 0; k < 3; k++) {
        const int a = dual[f][k], b = dual[f][(k + 1) % 3];
        uses.push_back({std::min(a, b), std::max(a, b), f, a < b});
      }
    }
    std::sort(uses.begin(), uses.end());
    std::vector<char> drop(dual.size(), 0);
    for (size_t i = 0; i < uses.size();) {
      size_t j = i;
      while (j < uses.size() && uses[j].lo == uses[i].lo && uses[j].hi == uses[i].hi) {
        j++;
      }
      for (size_t q = i; q < j; q++) {
        if (q - i >= 2) {
          drop[uses[q].face] = 1;
        }
      }
      i = j;
    }
    std::vector<Tri> kept;
    for (size_t f = 0; f < dual.size(); f++) {
      if (!drop[f]) {
        kept.push_back(dual[f]);
      }
    }
    dual.swap(kept);
  }

  // Output vertex of each cluster: the minimiser of the squared distances to the
  // planes of its triangles, solved only along well-determined directions around
  // the weighted centroid, and the centroid itself where the solution strays.
  //
  // An eigenvalue of the cluster's quadric, relative to the largest, is the
  // area-weighted mean square of the triangle normals' component along its
  // direction. The largest belongs to the surface normal; a second or third one is
  // large only where the normals turn sharply within the cluster (a crease or a
  // corner, which the minimiser then snaps to). On a smooth patch the tangent
  // directions have tiny eigenvalues set by the jitter of the facet normals (the
  // thin triangles of a marching-cubes surface tilt by a few degrees either way),
  // and solving along them throws the vertex across the tangent plane by up to the
  // cluster's radius, folding the output triangles next to it once clusters are
  // only a few input triangles wide. Along such directions the centroid, the
  // optimum of the Voronoi energy, is kept: a direction counts as determined when
  // its eigenvalue reaches 5% of the largest (a crease of 25 degrees with its two
  // sides sharing the cluster evenly, for instance).
  constexpr double kDeterminedDirection = 0.05;
  const int k = clustering.numClusters();
  std::vector<Eigen::Matrix3d> Q(k, Eigen::Matrix3d::Zero());
  std::vector<Vec3> q(k, Vec3::Zero());
  for (const Tri& f : F) {
    const Vec3 n2 = faceNormalTimesTwoArea(X, f);
    const double twiceArea = n2.norm();
    if (twiceArea <= 0) {
      continue;
    }
    const Vec3 nf = n2 / twiceArea;
    const double weightPerCorner = twiceArea / 6.0;
    const Eigen::Matrix3d nnT = weightPerCorner * nf * nf.transpose();
    const Vec3 qf = weightPerCorner * nf * nf.dot(X[f[0]]);
    for (int c = 0; c < 3; c++) {
      const int l = clustering.label[f[c]];
      if (l >= 0) {
        Q[l] += nnT;
        q[l] += qf;
      }
    }
  }
  std::vector<double> radius(k, 0.0);
  for (int v = 0; v < n; v++) {
    const int c = clustering.label[v];
    if (c >= 0) {
      radius[c] = std::max(radius[c], (X[v] - clustering.centroid(c)).norm());
    }
  }

  std::vector<int> used(k, 0);
  if (dual.empty()) {
    for (int c = 0; c < k; c++) {
      used[c] = clustering.count(c) > 0;
    }
  } else {
    for (const Tri& t : dual) {
      used[t[0]] = used[t[1]] = used[t[2]] = 1;
    }
  }
  std::vector<int> outputIndex(k, -1);
  int numOutput = 0;
  for (int c = 0; c < k; c++) {
    if (used[c]) {
      outputIndex[c] = numOutput++;
    }
  }
  result.points.resize(numOutput, 3);
  for (int c = 0; c < k; c++) {
    if (outputIndex[c] < 0) {
      continue;
    }
    const Vec3 g = clustering.centroid(c);
    Vec3 d = Vec3::Zero();
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver;
    solver.computeDirect(Q[c]);
    const Vec3 lambda = solver.eigenvalues();
    const double lambdaMax = lambda.maxCoeff();
    if (lambdaMax > 0) {
      const Vec3 residual = q[c] - Q[c] * g;
      for (int i = 0; i < 3; i++) {
        if (lambda[i] > kDeterminedDirection * lambdaMax) {
          const Vec3 u = solver.eigenvectors().col(i);
          d += u * (u.dot(residual) / lambda[i]);
        }
      }
    }
    if (!d.allFinite() || d.norm() > radius[c]) {
      d.setZero();
    }
    const Vec3 p = origin + extent * (g + d);
    result.points.row(outputIndex[c]) << p[0], p[1], p[2];
  }
  result.faces.resize(static_cast<Eigen::Index>(dual.size()), 3);
  for (size_t f = 0; f < dual.size(); f++) {
    result.faces.row(f) << outputIndex[dual[f][0]], outputIndex[dual[f][1]], outputIndex[dual[f][2]];
  }
  return result;
}

vtkSmartPointer<vtkPolyData> IsotropicRemesher::remesh(vtkPolyData* input, int numClusters, double adaptivity) {
  auto output = vtkSmartPointer<vtkPolyData>::New();
  output->SetPoints(vtkSmartPointer<vtkPoints>::New());
  output->SetPolys(vtkSmartPointer<vtkCellArray>::New());
  if (!input || input->GetNumberOfPoints() == 0) {
    return output;
  }

  // Only the geometry takes part: polygons (triangulated where needed), no arrays.
  auto geometry = vtkSmartPointer<vtkPolyData>::New();
  geometry->SetPoints(input->GetPoints());
  geometry->SetPolys(input->GetPolys());
  geometry->SetStrips(input->GetStrips());
  bool triangles = geometry->GetNumberOfStrips() == 0;
  {
    vtkCellArray* polys = geometry->GetPolys();
    for (vtkIdType c = 0; c < polys->GetNumberOfCells() && triangles; c++) {
      triangles = polys->GetCellSize(c) == 3;
    }
  }
  if (!triangles) {
    auto filter = vtkSmartPointer<vtkTriangleFilter>::New();
    filter->SetInputData(geometry);
    filter->PassVertsOff();
    filter->PassLinesOff();
    filter->Update();
    geometry = filter->GetOutput();
  }

  const vtkIdType n = geometry->GetNumberOfPoints();
  Eigen::MatrixXd V(n, 3);
  for (vtkIdType i = 0; i < n; i++) {
    double p[3];
    geometry->GetPoint(i, p);
    V.row(i) << p[0], p[1], p[2];
  }
  vtkCellArray* polys = geometry->GetPolys();
  Eigen::MatrixXi F(polys->GetNumberOfCells(), 3);
  {
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType c = 0; c < polys->GetNumberOfCells(); c++) {
      polys->GetCellAtId(c, ids);
      for (int k = 0; k < 3; k++) {
        F(c, k) = static_cast<int>(ids->GetId(k));
      }
    }
  }

  Options options;
  options.numClusters = numClusters;
  options.adaptivity = adaptivity;
  const Result result = remesh(V, F, options);

  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetNumberOfPoints(result.points.rows());
  for (Eigen::Index i = 0; i < result.points.rows(); i++) {
    points->SetPoint(i, result.points(i, 0), result.points(i, 1), result.points(i, 2));
  }
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  for (Eigen::Index f = 0; f < result.faces.rows(); f++) {
    const vtkIdType ids[3] = {result.faces(f, 0), result.faces(f, 1), result.faces(f, 2)};
    cells->InsertNextCell(3, ids);
  }
  output->SetPoints(points);
  output->SetPolys(cells);
  return output;
}

}  // namespace zorvane
