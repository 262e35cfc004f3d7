#pragma once

#include "Geometry/IsotropicRemeshing.h"

#include <Eigen/Core>
#include <vtkSmartPointer.h>

class vtkPolyData;

namespace zorvane {

//! The isotropic remesher (geometry::isotropicRemesh, which describes the method) on
//! VTK surfaces.
class IsotropicRemesher {
 public:
  using Options = geometry::IsotropicRemeshOptions;
  using Result = geometry::RemeshedSurface;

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
