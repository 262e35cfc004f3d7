/*
 * Tests whether an input can carry particles before a run is started on it. Two of the tests scan
 * a distance image or a mesh and stop at the first evidence of a usable surface, so a full scan
 * happens only when the answer is no. The third compares the voxel spacing with a limit derived
 * from float precision and returns a text, empty when there is no problem. The functions share no
 * state and change none of their inputs.
 */
#include "Optimize/OptimizeInputChecks.h"

#include <itkImage.h>
#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkTriangle.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "Optimize/Domain/ImplicitSurfaceDomain.h"

namespace zorvane {

namespace {

//! -1, 0 or 1; a value that is not a number is 2 and crosses nothing.
int sideOfZero(float value) {
  if (std::isnan(value)) {
    return 2;
  }
  // Zero is a side of its own: 0 beside 0.5 is a crossing, while an image of zeros has none.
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
  // Offsets to the next voxel along x, y and z, x running fastest. In a 4 by 5 by 6 image they are
  // 1, 4 and 20.
  const size_t strides[3] = {1, nx, nx * ny};
  for (size_t z = 0; z < nz; z++) {
    for (size_t y = 0; y < ny; y++) {
      for (size_t x = 0; x < nx; x++) {
        const size_t i = x + nx * (y + ny * z);
        const int side = sideOfZero(values[i]);
        if (side == 2) {
          continue;
        }
        // Only the following neighbours are compared, which meets each adjacent pair once and
        // keeps the last voxel of a row from being paired with the start of the next.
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

std::string spacingProblem(const itk::Image<float, 3>& image) {
  const float tolerance = ImplicitSurfaceDomain<float>::SurfaceTolerance;
  // The smallest power of two whose neighbouring floats lie farther apart than the
  // tolerance: half a spacing must stay below it.
  float coarse = 1.0f;
  // For a tolerance of 0.001, floats at 8192 lie about 0.00098 apart and at 16384 about 0.00195,
  // so the loop ends at 16384 and the limit is 32768.
  while (std::nextafter(coarse, std::numeric_limits<float>::infinity()) - coarse <= tolerance) {
    coarse *= 2.0f;
  }
  const double limit = 2.0 * static_cast<double>(coarse);
  const auto spacing = image.GetSpacing();
  const double largest = std::max({spacing[0], spacing[1], spacing[2]});
  if (largest < limit) {
    return "";
  }
  std::ostringstream text;
  text << "has a voxel spacing of " << largest
       << ", too large for the optimizer: its single-precision distances cannot place particles within "
       << tolerance << " of the surface (spacings must be below " << limit << ")";
  return text.str();
}

bool hasSurfaceArea(vtkPolyData* surface) {
  if (!surface || !surface->GetPolys() || !surface->GetPoints()) {
    return false;
  }
  auto* points = surface->GetPoints();
  // NewIterator hands over a reference that the caller owns; TakeSmartPointer adopts it without
  // adding another, so it is released on each return.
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
    // Coordinates that are not finite can give an area that is not a number or is infinite; such a
    // triangle does not count as surface.
    if (std::isfinite(area) && area > 0.0) {
      return true;
    }
  }
  return false;
}

}  // namespace zorvane
