#include "Mesh/MeshIntegrity.h"

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace zorvane {

namespace {

const char* const invalidIds = "Mesh has invalid point ids";
const char* const tooSmall = "Mesh has a cell with too few points";

//! The fault of one cell array, or nullptr. Every cell must have at least `minimum`
//! points: VTK cannot build its cell map (and crashes building links) otherwise.
template <typename Array>
const char* cellFault(Array* offsets, Array* connectivity, vtkIdType numPoints, vtkIdType minimum) {
  const vtkIdType numOffsets = offsets->GetNumberOfValues();
  const vtkIdType numIds = connectivity->GetNumberOfValues();
  if (numOffsets == 0) {
    return numIds == 0 ? nullptr : invalidIds;
  }
  const auto* offset = offsets->GetPointer(0);
  if (offset[0] != 0 || offset[numOffsets - 1] != numIds) {
    return invalidIds;
  }
  for (vtkIdType i = 1; i < numOffsets; i++) {
    if (offset[i] < offset[i - 1]) {
      return invalidIds;
    }
  }
  const auto* ids = numIds > 0 ? connectivity->GetPointer(0) : nullptr;
  for (vtkIdType i = 0; i < numIds; i++) {
    if (ids[i] < 0 || static_cast<vtkIdType>(ids[i]) >= numPoints) {
      return invalidIds;
    }
  }
  for (vtkIdType i = 1; i < numOffsets; i++) {
    if (offset[i] - offset[i - 1] < minimum) {
      return tooSmall;
    }
  }
  return nullptr;
}

const char* cellFault(vtkCellArray* cells, vtkIdType numPoints, vtkIdType minimum) {
  if (!cells) {
    return nullptr;
  }
  if (cells->IsStorage64Bit()) {
    return cellFault(cells->GetOffsetsArray64(), cells->GetConnectivityArray64(), numPoints, minimum);
  }
  return cellFault(cells->GetOffsetsArray32(), cells->GetConnectivityArray32(), numPoints, minimum);
}

//! The first value that is NaN (unless `infinitiesOnly`) or infinite, or -1.
template <typename T>
vtkIdType firstNonFinite(const T* values, vtkIdType count, bool infinitiesOnly) {
  for (vtkIdType i = 0; i < count; i++) {
    if (infinitiesOnly ? std::isinf(values[i]) : !std::isfinite(values[i])) {
      return i;
    }
  }
  return -1;
}

}  // namespace

void checkMeshCells(const vtkPolyData* polyData) {
  if (!polyData) {
    return;
  }
  // The accessors are not const in VTK; nothing below changes the surface.
  auto* poly = const_cast<vtkPolyData*>(polyData);
  const vtkIdType numPoints = poly->GetNumberOfPoints();
  const char* fault = cellFault(poly->GetVerts(), numPoints, 1);
  fault = fault ? fault : cellFault(poly->GetLines(), numPoints, 2);
  fault = fault ? fault : cellFault(poly->GetPolys(), numPoints, 3);
  fault = fault ? fault : cellFault(poly->GetStrips(), numPoints, 3);
  if (fault) {
    throw std::invalid_argument(fault);
  }
}

long long firstNonFiniteValue(vtkDataArray* array, bool infinitiesOnly) {
  if (!array || !(array->GetDataType() == VTK_FLOAT || array->GetDataType() == VTK_DOUBLE)) {
    return -1;  // whole numbers are always finite
  }
  const vtkIdType count = array->GetNumberOfValues();
  const int components = array->GetNumberOfComponents();
  if (array->HasStandardMemoryLayout()) {
    return array->GetDataType() == VTK_FLOAT
               ? firstNonFinite(static_cast<const float*>(array->GetVoidPointer(0)), count, infinitiesOnly)
               : firstNonFinite(static_cast<const double*>(array->GetVoidPointer(0)), count, infinitiesOnly);
  }
  for (vtkIdType i = 0; i < count; i++) {
    const double value = array->GetComponent(i / components, static_cast<int>(i % components));
    if (infinitiesOnly ? std::isinf(value) : !std::isfinite(value)) {
      return i;
    }
  }
  return -1;
}

long long firstNonFinitePoint(const vtkPolyData* polyData) {
  if (!polyData) {
    return -1;
  }
  vtkPoints* points = const_cast<vtkPolyData*>(polyData)->GetPoints();
  if (!points || points->GetNumberOfPoints() == 0) {
    return -1;
  }
  const long long value = firstNonFiniteValue(points->GetData(), false);
  return value < 0 ? -1 : value / points->GetData()->GetNumberOfComponents();
}

std::string notANumberMessage(double value) {
  return std::string("a value is not a number: '") + (std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf") + "'";
}

void refuseNonFinitePointsRead(const vtkPolyData* polyData) {
  const long long point = firstNonFinitePoint(polyData);
  if (point < 0) {
    return;
  }
  double coordinates[3];
  const_cast<vtkPolyData*>(polyData)->GetPoint(static_cast<vtkIdType>(point), coordinates);
  const double* bad = std::find_if(coordinates, coordinates + 3, [](double c) { return !std::isfinite(c); });
  throw NonFinitePointError(point, *bad);
}

NonFinitePointError::NonFinitePointError(long long point, double value)
    : std::invalid_argument(notANumberMessage(value)), point_(point), value_(value) {}

void checkMeshPointsFinite(const vtkPolyData* polyData) {
  if (firstNonFinitePoint(polyData) >= 0) {
    throw std::invalid_argument("Mesh has non-finite point coordinates");
  }
}

}  // namespace zorvane
