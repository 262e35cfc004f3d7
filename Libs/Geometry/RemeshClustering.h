#pragma once

// Part of the isotropic remesher (Geometry/IsotropicRemeshing.h), not an interface of
// its own: the clustering of the sampled surface's vertices.

#include "Geometry/SurfaceTopology.h"

#include <Eigen/Core>

#include <array>
#include <cstdint>
#include <vector>

namespace zorvane {
namespace geometry {
namespace remeshing {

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

//! The ring of each sample vertex as a cluster move sees it: for every face (i, j, k)
//! at vertex i, in face order, the ring edge j -> k; and the ring vertices that start
//! an open fan (on the surface's border, at a pinch or between two faces of opposite
//! orientation), which no ring edge enters.
struct VertexFans {
  std::vector<int> fanOffsets, fanFrom, fanTo;
  std::vector<int> startOffsets, starts;

  //! Whether v's fan is open: the clusters holding such vertices may have border edges.
  bool isOpen(int v) const { return startOffsets[static_cast<size_t>(v) + 1] > startOffsets[static_cast<size_t>(v)]; }
};

VertexFans buildVertexFans(const SurfaceTopology& topology, const std::vector<Tri>& faces);

//! Initial seeds: the requested number split over the connected components in
//! proportion to their weight (at least one per component while seeds last), each
//! component's share drawn with probability proportional to the vertex weights.
//! Returned in increasing vertex order.
std::vector<int> chooseSeeds(const std::vector<double>& weight, const SurfaceTopology& topology, int numClusters,
                             SplitMix64& rng);

//! The clustering state: a label per sample vertex and the weighted sums per cluster.
class Clustering {
 public:
  Clustering(const std::vector<Vec3>& X, const std::vector<double>& weight, const SurfaceTopology& topology,
             const VertexFans& fans)
      : X_(X), w_(weight), topology_(topology), fans_(fans), n_(static_cast<int>(X.size())) {}

  //! Cluster of each sample vertex, -1 for none.
  std::vector<int> label;

  //! Grows the clusters from their seeds along the shortest edge paths, so that
  //! every cluster is connected; vertices unreachable from any seed stay at -1.
  void grow(const std::vector<int>& seeds);

  //! One sweep over all vertices: each vertex on a cluster border moves to the
  //! neighbouring cluster that lowers the energy most, provided both clusters stay
  //! topological disks. Returns the number of moves.
  int sweep();

  //! Moves the vertices of every cluster c into cluster target[c].
  void relabel(const std::vector<int>& target);

  //! Cuts each listed cluster in two around two far-apart members: the member
  //! farthest from its centroid and the member farthest from that one; every member
  //! goes to the nearer of the two along paths inside the cluster, so both parts
  //! stay connected. The second parts get new cluster ids.
  void split(const std::vector<int>& clusters);

  int numClusters() const { return numClusters_; }
  double mass(int c) const { return mass_[static_cast<size_t>(c)]; }
  int count(int c) const { return count_[static_cast<size_t>(c)]; }
  Vec3 centroid(int c) const {
    const auto i = static_cast<size_t>(c);
    return mass_[i] > 0 ? Vec3(sum_[i] / mass_[i]) : Vec3::Zero();
  }

 private:
  void updateSums();

  //! Number of runs of `lab` around the fan of v.
  int runs(int v, int lab) const;

  //! v may leave a and join b without splitting a or closing a loop in b when its
  //! neighbours in a, and those in b, each form one contiguous run around it.
  bool isSimpleMove(int v, int a, int b) const { return runs(v, a) == 1 && runs(v, b) == 1; }

  const std::vector<Vec3>& X_;
  const std::vector<double>& w_;
  const SurfaceTopology& topology_;
  const VertexFans& fans_;
  int n_;
  int numClusters_ = 0;
  std::vector<Vec3> sum_;
  std::vector<double> mass_;
  std::vector<int> count_;
};

}  // namespace remeshing
}  // namespace geometry
}  // namespace zorvane
