#pragma once

// Part of the isotropic remesher (Geometry/IsotropicRemeshing.h), not an interface of
// its own: the output vertex of each cluster.

#include "Geometry/IsotropicRemeshing.h"
#include "Geometry/RemeshClustering.h"

#include <vector>

namespace zorvane {
namespace geometry {
namespace remeshing {

//! The output mesh of a clustering of the sample surface (X, faces) whose output
//! triangles are `dual`: one vertex per cluster that a triangle uses (every non-empty
//! cluster when there are no triangles), numbered in cluster order, placed by the
//! clusters' plane quadrics and mapped back from the unit frame by origin + extent * x.
RemeshedSurface placeVertices(const std::vector<Vec3>& X, const std::vector<Tri>& faces,
                              const Clustering& clustering, const std::vector<Tri>& dual, const Vec3& origin,
                              double extent);

}  // namespace remeshing
}  // namespace geometry
}  // namespace zorvane
