#include "Mesh/MeshIntegrity.h"

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <cmath>
#include <stdexcept>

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

template <typename T>
vtkIdType firstNonFinite(const T* values, vtkIdType count) {
  for (vtkIdType i = 0; i < count; i++) {
    if (!std::isfinite(values[i])) {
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

long long firstNonFinitePoint(const vtkPolyData* polyData) {
  if (!polyData) {
    return -1;
  }
  vtkPoints* points = const_cast<vtkPolyData*>(polyData)->GetPoints();
  if (!points || points->GetNumberOfPoints() == 0) {
    return -1;
  }
  vtkDataArray* data = points->GetData();
  const vtkIdType count = data->GetNumberOfValues();
  const int components = data->GetNumberOfComponents();
  vtkIdType value = -1;
  if (data->HasStandardMemoryLayout() && data->GetDataType() == VTK_FLOAT) {
    value = firstNonFinite(static_cast<const float*>(data->GetVoidPointer(0)), count);
  } else if (data->HasStandardMemoryLayout() && data->GetDataType() == VTK_DOUBLE) {
    value = firstNonFinite(static_cast<const double*>(data->GetVoidPointer(0)), count);
  } else {
    for (vtkIdType i = 0; i < count && value < 0; i++) {
      if (!std::isfinite(data->GetComponent(i / components, static_cast<int>(i % components)))) {
        value = i;
      }
    }
  }
  return value < 0 ? -1 : value / components;
}

void checkMeshPointsFinite(const vtkPolyData* polyData) {
  if (firstNonFinitePoint(polyData) >= 0) {
    throw std::invalid_argument("Mesh has non-finite point coordinates");
  }
}

}  // namespace zorvane
