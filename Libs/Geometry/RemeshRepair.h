#pragma once

// Part of the isotropic remesher (Geometry/IsotropicRemeshing.h), not an interface of
// its own: the output triangles of a clustering, and the repair of the clusters where
// they would not form a manifold.

#include "Geometry/RemeshClustering.h"

#include <vector>

namespace zorvane {
namespace geometry {
namespace remeshing {

//! Output triangles of a labelling: one per sample triangle with three different
//! clusters, in the sample triangle's orientation, exact duplicates removed.
std::vector<Tri> dualFaces(const std::vector<Tri>& faces, const std::vector<int>& label);

//! Repairs the clustering where its output would not be a manifold (for at least four
//! requested clusters): a cluster squeezed between two others or enclosed by one joins
//! a neighbour; any other cluster at a bad spot (a ring around a thin part, two clusters
//! meeting along two separate arcs, ...) is cut in two, and the swaps settle the changed
//! clusters again. As a last resort an output edge with more than two triangles keeps
//! its first two. Returns the output triangles of the repaired clustering.
std::vector<Tri> repairClusters(const std::vector<Tri>& faces, const SurfaceTopology& topology,
                                const VertexFans& fans, int requestedClusters, Clustering& clustering);

}  // namespace remeshing
}  // namespace geometry
}  // namespace zorvane
