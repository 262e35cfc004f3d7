#include "Optimize/OptimizeInputChecks.h"

#include <itkImage.h>
#include <vnl/vnl_matrix_fixed.h>
#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkTriangle.h>

#include <cmath>

namespace zorvane {

namespace {

//! -1, 0 or 1; a value that is not a number is 2 and crosses nothing.
int sideOfZero(float value) {
  if (std::isnan(value)) {
    return 2;
  }
  return value < 0.0f ? -1 : (value > 0.0f ? 1 : 0);
}

}  // namespace

bool hasZeroLevelSet(const itk::Image<float, 3>& image) {
  const auto region = image.GetBufferedRegion();
  const auto size = region.GetSize();
  const float* values = image.GetBufferPointer();
  if (!values) {
    return false;
  }
  const size_t nx = size[0];
  const size_t ny = size[1];
  const size_t nz = size[2];
  const size_t strides[3] = {1, nx, nx * ny};
  for (size_t z = 0; z < nz; z++) {
    for (size_t y = 0; y < ny; y++) {
      for (size_t x = 0; x < nx; x++) {
        const size_t i = x + nx * (y + ny * z);
        const int side = sideOfZero(values[i]);
        if (side == 2) {
          continue;
        }
        const bool next[3] = {x + 1 < nx, y + 1 < ny, z + 1 < nz};
        for (int k = 0; k < 3; k++) {
          if (!next[k]) {
            continue;
          }
          const int other = sideOfZero(values[i + strides[k]]);
          if (other != 2 && other != side) {
            return true;
          }
        }
      }
    }
  }
  return false;
}

bool hasSurfaceArea(vtkPolyData* surface) {
  if (!surface || !surface->GetPolys() || !surface->GetPoints()) {
    return false;
  }
  auto* points = surface->GetPoints();
  auto cells = vtk::TakeSmartPointer(surface->GetPolys()->NewIterator());
  for (cells->GoToFirstCell(); !cells->IsDoneWithTraversal(); cells->GoToNextCell()) {
    vtkIdType count = 0;
    const vtkIdType* ids = nullptr;
    cells->GetCurrentCell(count, ids);
    if (count != 3) {
      continue;
    }
    double a[3], b[3], c[3];
    points->GetPoint(ids[0], a);
    points->GetPoint(ids[1], b);
    points->GetPoint(ids[2], c);
    const double area = vtkTriangle::TriangleArea(a, b, c);
    if (std::isfinite(area) && area > 0.0) {
      return true;
    }
  }
  return false;
}

bool isInvertibleTransform(const vnl_matrix_fixed<double, 4, 4>& transform) {
  for (unsigned int r = 0; r < 4; r++) {
    for (unsigned int c = 0; c < 4; c++) {
      if (!std::isfinite(transform(r, c))) {
        return false;
      }
    }
  }
  const auto& m = transform;
  const double det = m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
                     m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
                     m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
  double norm2 = 0.0;
  for (unsigned int r = 0; r < 3; r++) {
    for (unsigned int c = 0; c < 3; c++) {
      norm2 += m(r, c) * m(r, c);
    }
  }
  // |det| against the cube of the Frobenius norm: a scaled rotation s R gives
  // s^3 / (3 s^2)^1.5 ~ 0.19, a rank-deficient block gives 0 up to rounding.
  const double norm3 = norm2 * std::sqrt(norm2);
  return norm3 > 0.0 && std::abs(det) > 1e-12 * norm3;
}

}  // namespace zorvane
