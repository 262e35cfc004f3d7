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

  //! Remeshes the triangles (points n x 3, faces m x 3 of vertex ids) of a surface.
  //! Faces with an id out of range or a repeated id are ignored.
  static Result remesh(const Eigen::MatrixXd& points, const Eigen::MatrixXi& faces, const Options& options);

  //! Remeshes the polygons of `input` (triangulated first where needed). The result
  //! carries geometry only: no point or cell data.
  static vtkSmartPointer<vtkPolyData> remesh(vtkPolyData* input, int numClusters, double adaptivity);
};

}  // namespace zorvane
