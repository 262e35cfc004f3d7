#pragma once

#include <Eigen/Core>
#include <vtkSmartPointer.h>

#include <cstdint>

class vtkPolyData;

namespace zorvane {

//! Isotropic surface remeshing by approximated centroidal Voronoi clustering.
//!
//! The surface is subdivided until it holds at least `subsamplingRatio` vertices
//! per requested cluster; its vertices are then grouped into connected clusters by
//! moving vertices across cluster boundaries whenever that lowers the centroidal
//! Voronoi energy sum_i rho_i |x_i - c(i)|^2, with the density rho = vertex area x
//! curvature^adaptivity. Every cluster becomes one output vertex: its weighted
//! centroid, moved to the point that minimises the squared distances to the planes
//! of its triangles along the directions those planes pin down (the normal, and
//! across a crease or corner, but not the tangent directions of a smooth patch),
//! and left at the centroid where that point strays. Every input triangle whose
//! three vertices lie in three different clusters becomes one output triangle.
//! Clusters that would give a non-manifold edge or vertex, or a spurious hole in a
//! closed surface, are merged into a neighbour before the output is made.
//!
//! The run is sequential and uses its own fixed-seed generator: the same input
//! always gives the same output.
class IsotropicRemesher {
 public:
  struct Options {
    //! Number of clusters, i.e. output vertices (values below 1 count as 1).
    int numClusters = 1;
    //! 0 gives uniform cells; larger values (typically up to 2) give smaller cells
    //! where the curvature is high.
    double adaptivity = 0.0;
    //! The input is subdivided until it has at least this many vertices per cluster.
    double subsamplingRatio = 10.0;
    //! Seed of the generator that places the initial clusters.
    std::uint64_t seed = 5489u;
    //! Upper bound on the boundary-swap passes.
    int maxPasses = 200;
  };

  struct Result {
    Eigen::MatrixXd points;  //!< k x 3
    Eigen::MatrixXi faces;   //!< f x 3, consistently oriented like the input
  };

  //! Largest number of clusters a run may ask for: the subdivided surface (about 250
  //! bytes per vertex, subsamplingRatio vertices per cluster) must fit in the machine's
  //! physical memory. A larger request throws std::invalid_argument.
  static int maxClusters(double subsamplingRatio = 10.0);

  //! Remeshes the triangles (points n x 3, faces m x 3 of vertex ids) of a surface.
  //! Faces with an id out of range or a repeated id are ignored.
  static Result remesh(const Eigen::MatrixXd& points, const Eigen::MatrixXi& faces, const Options& options);

  //! Remeshes the polygons of `input` (triangulated first where needed). The result
  //! carries geometry only: no point or cell data.
  static vtkSmartPointer<vtkPolyData> remesh(vtkPolyData* input, int numClusters, double adaptivity);
};

}  // namespace zorvane
