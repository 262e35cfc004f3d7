#include "Mesh/WarpReferenceRefinement.h"

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <Eigen/Geometry>

#include <cmath>

#include "Geometry/DelaunayFlips.h"
#include "Geometry/EdgeBisection.h"
#include "Geometry/ShortEdgeCollapse.h"

namespace zorvane {

namespace {

// Flips leave the surface where it is only where it is nearly flat.
constexpr double kMaxFlipDihedralDegrees = 20.0;

//! Points and triangles (other polygons are left out: a preparation leaves none).
void toMatrices(vtkPolyData* mesh, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
  vtkPoints* points = mesh->GetPoints();
  const vtkIdType count = points ? points->GetNumberOfPoints() : 0;
  V.resize(count, 3);
  for (vtkIdType i = 0; i < count; i++) {
    double p[3];
    points->GetPoint(i, p);
    V.row(i) << p[0], p[1], p[2];
  }
  F.resize(mesh->GetNumberOfPolys(), 3);
  Eigen::Index rows = 0;
  auto ids = vtkSmartPointer<vtkIdList>::New();
  vtkCellArray* polys = mesh->GetPolys();
  polys->InitTraversal();
  while (polys->GetNextCell(ids)) {
    if (ids->GetNumberOfIds() == 3) {
      F.row(rows++) << static_cast<int>(ids->GetId(0)), static_cast<int>(ids->GetId(1)),
          static_cast<int>(ids->GetId(2));
    }
  }
  F.conservativeResize(rows, 3);
}

//! A surface of the points (VTK's default type, as the preparation uses) and triangles.
//! The points read from a surface come back as they were: each was read into a double.
vtkSmartPointer<vtkPolyData> toPolyData(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetNumberOfPoints(V.rows());
  for (Eigen::Index i = 0; i < V.rows(); i++) {
    points->SetPoint(i, V(i, 0), V(i, 1), V(i, 2));
  }
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  for (Eigen::Index f = 0; f < F.rows(); f++) {
    const vtkIdType cell[3] = {F(f, 0), F(f, 1), F(f, 2)};
    polys->InsertNextCell(3, cell);
  }
  auto out = vtkSmartPointer<vtkPolyData>::New();
  out->SetPoints(points);
  out->SetPolys(polys);
  return out;
}

}  // namespace

vtkSmartPointer<vtkPolyData> withoutShortEdges(vtkPolyData* mesh, double fraction) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  toMatrices(mesh, V, F);
  double total = 0.0;
  for (Eigen::Index f = 0; f < F.rows(); f++) {
    for (int k = 0; k < 3; k++) total += (V.row(F(f, k)) - V.row(F(f, (k + 1) % 3))).norm();
  }
  const double mean = F.rows() > 0 ? total / (3.0 * static_cast<double>(F.rows())) : 0.0;
  if (geometry::collapseShortEdges(V, F, fraction * mean) == 0) {
    return mesh;
  }
  return toPolyData(V, F);
}

vtkSmartPointer<vtkPolyData> refineWarpReference(vtkPolyData* prepared, Eigen::Index particles,
                                                 WarpReferenceRefinement* refinement) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  toMatrices(prepared, V, F);

  WarpReferenceRefinement done;
  done.flips = geometry::flipEdgesToDelaunay(V, F, kMaxFlipDihedralDegrees);
  if (particles > 0) {
    double area = 0.0;
    for (Eigen::Index f = 0; f < F.rows(); f++) {
      const Eigen::Vector3d a = V.row(F(f, 0)).transpose(), b = V.row(F(f, 1)).transpose(),
                            c = V.row(F(f, 2)).transpose();
      area += 0.5 * (b - a).cross(c - a).norm();
    }
    // Neighbours of a hexagonal packing of the particles over the area lie this far apart.
    done.spacing = std::sqrt(2.0 * area / (std::sqrt(3.0) * static_cast<double>(particles)));
    done.added = geometry::bisectLongEdges(V, F, 0.5 * done.spacing);
    if (done.added > 0) {
      done.flips += geometry::flipEdgesToDelaunay(V, F, kMaxFlipDihedralDegrees);
    }
  }
  if (refinement) {
    *refinement = done;
  }
  return toPolyData(V, F);
}

}  // namespace zorvane
