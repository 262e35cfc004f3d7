/*
 * Carries surfaces between VTK and the matrix form that geometry::isotropicRemesh works on. The
 * VTK overload copies points and triangles into matrices, passes them with its two settings to the
 * matrix overload, which only forwards, and builds a new poly data from the result. The input's
 * point and cell arrays play no part, and no state is kept between calls.
 */
#include "Mesh/IsotropicRemesher.h"

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTriangleFilter.h>

namespace zorvane {

IsotropicRemesher::Result IsotropicRemesher::remesh(const Eigen::MatrixXd& points, const Eigen::MatrixXi& faces,
                                                    const Options& options) {
  return geometry::isotropicRemesh(points, faces, options);
}

vtkSmartPointer<vtkPolyData> IsotropicRemesher::remesh(vtkPolyData* input, int numClusters, double adaptivity) {
  // Starts with empty point and polygon lists, so a null input or one without points gives back an
  // empty surface, not a null pointer.
  auto output = vtkSmartPointer<vtkPolyData>::New();
  output->SetPoints(vtkSmartPointer<vtkPoints>::New());
  output->SetPolys(vtkSmartPointer<vtkCellArray>::New());
  if (!input || input->GetNumberOfPoints() == 0) {
    return output;
  }

  // Only the geometry takes part: polygons (triangulated where needed), no arrays.
  auto geometry = vtkSmartPointer<vtkPolyData>::New();
  // These lists are shared with the input, not copied, so nothing below may write to geometry.
  // Vertex and line cells are left behind here.
  geometry->SetPoints(input->GetPoints());
  geometry->SetPolys(input->GetPolys());
  geometry->SetStrips(input->GetStrips());
  bool triangles = geometry->GetNumberOfStrips() == 0;
  {
    vtkCellArray* polys = geometry->GetPolys();
    // The scan stops at the first polygon that has not three corners, as a single quad is enough
    // to need the filter.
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
      // Reading three ids is within bounds because each polygon is a triangle by now, found so
      // above or made so by the filter.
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
