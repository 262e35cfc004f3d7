#include "Mesh/MeshIntegrity.h"

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <cmath>
#include <stdexcept>

namespace zorvane {

namespace {

template <typename Array>
bool cellsValid(Array* offsets, Array* connectivity, vtkIdType numPoints) {
  const vtkIdType numOffsets = offsets->GetNumberOfValues();
  const vtkIdType numIds = connectivity->GetNumberOfValues();
  if (numOffsets == 0) {
    return numIds == 0;
  }
  const auto* offset = offsets->GetPointer(0);
  if (offset[0] != 0 || offset[numOffsets - 1] != numIds) {
    return false;
  }
  for (vtkIdType i = 1; i < numOffsets; i++) {
    if (offset[i] < offset[i - 1]) {
      return false;
    }
  }
  const auto* ids = numIds > 0 ? connectivity->GetPointer(0) : nullptr;
  for (vtkIdType i = 0; i < numIds; i++) {
    if (ids[i] < 0 || static_cast<vtkIdType>(ids[i]) >= numPoints) {
      return false;
    }
  }
  return true;
}

bool cellsValid(vtkCellArray* cells, vtkIdType numPoints) {
  if (!cells) {
    return true;
  }
  if (cells->IsStorage64Bit()) {
    return cellsValid(cells->GetOffsetsArray64(), cells->GetConnectivityArray64(), numPoints);
  }
  return cellsValid(cells->GetOffsetsArray32(), cells->GetConnectivityArray32(), numPoints);
}

template <typename T>
bool allFinite(const T* values, vtkIdType count) {
  for (vtkIdType i = 0; i < count; i++) {
    if (!std::isfinite(values[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

void checkMeshPointIds(const vtkPolyData* polyData) {
  if (!polyData) {
    return;
  }
  // The accessors are not const in VTK; nothing below changes the surface.
  auto* poly = const_cast<vtkPolyData*>(polyData);
  const vtkIdType numPoints = poly->GetNumberOfPoints();
  if (!cellsValid(poly->GetVerts(), numPoints) || !cellsValid(poly->GetLines(), numPoints) ||
      !cellsValid(poly->GetPolys(), numPoints) || !cellsValid(poly->GetStrips(), numPoints)) {
    throw std::invalid_argument("Mesh has invalid point ids");
  }
}

void checkMeshPointsFinite(const vtkPolyData* polyData) {
  if (!polyData) {
    return;
  }
  vtkPoints* points = const_cast<vtkPolyData*>(polyData)->GetPoints();
  if (!points || points->GetNumberOfPoints() == 0) {
    return;
  }
  vtkDataArray* data = points->GetData();
  const vtkIdType count = data->GetNumberOfValues();
  bool finite = true;
  if (data->HasStandardMemoryLayout() && data->GetDataType() == VTK_FLOAT) {
    finite = allFinite(static_cast<const float*>(data->GetVoidPointer(0)), count);
  } else if (data->HasStandardMemoryLayout() && data->GetDataType() == VTK_DOUBLE) {
    finite = allFinite(static_cast<const double*>(data->GetVoidPointer(0)), count);
  } else {
    const int components = data->GetNumberOfComponents();
    for (vtkIdType i = 0; i < count && finite; i++) {
      finite = std::isfinite(data->GetComponent(i / components, static_cast<int>(i % components)));
    }
  }
  if (!finite) {
    throw std::invalid_argument("Mesh has non-finite point coordinates");
  }
}

}  // namespace zorvane
