#pragma once

// Header-only on purpose: the support library itself does not link Eigen; only test
// programs whose libraries bring Eigen include this.

#include <Eigen/Core>
#include <vtkCell.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <stdexcept>

namespace zorvane {
namespace test {

//! Vertex matrix (one row per point) and face matrix (one row per triangle) of a
//! triangle poly data; throws when a polygon is not a triangle.
inline void polyDataToMatrices(vtkPolyData* poly, Eigen::MatrixXd& V, Eigen::MatrixXi& F) {
  V.resize(poly->GetNumberOfPoints(), 3);
  for (vtkIdType i = 0; i < poly->GetNumberOfPoints(); ++i) {
    double p[3];
    poly->GetPoint(i, p);
    V.row(i) << p[0], p[1], p[2];
  }
  F.resize(poly->GetNumberOfCells(), 3);
  for (vtkIdType c = 0; c < poly->GetNumberOfCells(); ++c) {
    vtkCell* cell = poly->GetCell(c);
    if (cell->GetNumberOfPoints() != 3) {
      throw std::runtime_error("polyDataToMatrices: not a triangle");
    }
    for (int k = 0; k < 3; ++k) {
      F(c, k) = static_cast<int>(cell->GetPointId(k));
    }
  }
}

//! A triangle surface as a vertex matrix and a face matrix (as polyDataToMatrices gives them).
struct SurfaceMatrices {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
};

inline SurfaceMatrices surfaceMatrices(vtkPolyData* poly) {
  SurfaceMatrices s;
  polyDataToMatrices(poly, s.V, s.F);
  return s;
}

}  // namespace test
}  // namespace zorvane
