// Point and face fields of a Mesh: adding, fetching, single values, gradients and
// clipping by a field value.

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkDataSetAttributes.h>
#include <vtkDoubleArray.h>
#include <vtkGradientFilter.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <iostream>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include "Mesh/Mesh.h"
#include "Mesh/MeshQueryCache.h"

namespace zorvane {

namespace {

//! The point array of that name. The field list names an unnamed array "default", so
//! that name also finds the first unnamed array when no array carries it.
vtkDataArray* namedPointArray(vtkPointData* pointData, const std::string& name) {
  vtkDataArray* array = pointData->GetArray(name.c_str());
  if (array || name != "default") {
    return array;
  }
  for (int i = 0; i < pointData->GetNumberOfArrays(); i++) {
    if (pointData->GetArrayName(i) == nullptr) {
      return pointData->GetArray(i);
    }
  }
  return nullptr;
}

//! Renames array to name and adds it to data, replacing the array of that name. The
//! array may already be in data under another name (a field taken from this mesh and
//! set again): VTK then keeps its entry and would leave the old array of the new name
//! beside it, so that one is removed first.
void addNamedArray(vtkDataSetAttributes* data, const std::string& name, vtkDataArray* array) {
  vtkDataArray* existing = data->GetArray(name.c_str());
  if (existing && existing != array) {
    data->RemoveArray(name.c_str());
  }
  array->SetName(name.c_str());
  data->AddArray(array);
}

}  // namespace

Mesh& Mesh::setField(const std::string& name, vtkSmartPointer<vtkDataArray> array, const FieldType type) {
  requireMesh();
  if (type == Face) {
    return setFieldForFaces(name, array);
  }
  if (type != Point) {
    throw std::invalid_argument("Incorrect Mesh::FieldType.");
  }
  if (!array) {
    throw std::invalid_argument("Invalid array.");
  }
  if (name.empty()) {
    throw std::invalid_argument("Provide name for the new field");
  }

  const int numTuples = static_cast<int>(array->GetNumberOfTuples());
  if (numTuples != numPoints()) {
    std::cerr << "WARNING: Added a mesh field with a different number of elements than points (" << numTuples
              << " vs " << numPoints() << ")\n";
  }

  // The array object itself is stored (no copy) and renamed: whoever holds it, the
  // command line's current field for one, sees the new name and later changes.
  addNamedArray(poly_data_->GetPointData(), name, array);
  return *this;
}

Mesh& Mesh::setFieldForFaces(const std::string& name, vtkSmartPointer<vtkDataArray> array) {
  requireMesh();
  if (!array) {
    throw std::invalid_argument("Invalid array.");
  }
  if (name.empty()) {
    throw std::invalid_argument("Provide name for the new field");
  }

  if (array->GetNumberOfTuples() != numFaces()) {
    std::cerr << "WARNING: Added a mesh field with a different number of elements than points\n";
  }

  addNamedArray(poly_data_->GetCellData(), name, array);
  return *this;
}

vtkSmartPointer<vtkDataArray> Mesh::getField(const std::string& name, const FieldType type) const {
  requireMesh();
  if (type == Face) {
    return getFieldForFaces(name);
  }
  if (type != Point) {
    throw std::invalid_argument("Incorrect Mesh::FieldType.");
  }

  std::shared_lock<std::shared_mutex> fieldsLock(cache_->fields);
  vtkPointData* pointData = poly_data_->GetPointData();
  if (pointData->GetNumberOfArrays() < 1) {
    throw std::invalid_argument("Mesh has no fields.");
  }
  vtkDataArray* array = namedPointArray(pointData, name);
  if (!array) {
    throw std::invalid_argument("Mesh does not contain a point field called " + name);
  }
  return array;
}

vtkSmartPointer<vtkDataArray> Mesh::getFieldForFaces(const std::string& name) const {
  requireMesh();
  std::shared_lock<std::shared_mutex> fieldsLock(cache_->fields);
  vtkCellData* cellData = poly_data_->GetCellData();
  if (cellData->GetNumberOfArrays() < 1) {
    throw std::invalid_argument("Mesh has no face fields.");
  }
  vtkDataArray* array = cellData->GetArray(name.c_str());
  if (!array) {
    throw std::invalid_argument("Mesh does not contain a cell field called " + name);
  }
  return array;
}

namespace {

//! The point field name of poly, checked for the value getters (errors in their order).
vtkDataArray* fieldForValueAccess(vtkPolyData* poly, const std::string& name, int idx) {
  if (name.empty()) {
    throw std::invalid_argument("Provide name for field");
  }
  vtkPointData* pointData = poly->GetPointData();
  if (pointData->GetNumberOfArrays() < 1) {
    throw std::invalid_argument("Mesh has no fields from which to retrieve a value.");
  }
  vtkDataArray* array = namedPointArray(pointData, name);
  if (!array) {
    throw std::invalid_argument("Field does not exist.");
  }
  if (idx < 0 || idx >= array->GetNumberOfTuples()) {
    throw std::invalid_argument("Requested index in field is out of range");
  }
  return array;
}

}  // namespace

double Mesh::getFieldValue(const std::string& name, int idx) const {
  requireMesh();
  std::shared_lock<std::shared_mutex> fieldsLock(cache_->fields);
  vtkDataArray* array = fieldForValueAccess(poly_data_, name, idx);
  return array->GetComponent(idx, 0);
}

Eigen::VectorXd Mesh::getMultiFieldValue(const std::string& name, int idx) const {
  requireMesh();
  std::shared_lock<std::shared_mutex> fieldsLock(cache_->fields);
  vtkDataArray* array = fieldForValueAccess(poly_data_, name, idx);
  const int numComponents = array->GetNumberOfComponents();
  Eigen::VectorXd values(numComponents);
  for (int c = 0; c < numComponents; c++) {
    values[c] = array->GetComponent(idx, c);
  }
  return values;
}

void Mesh::setFieldValue(const std::string& name, int idx, double value) {
  requireMesh();
  if (name.empty()) {
    throw std::invalid_argument("Provide name for the field");
  }
  vtkPointData* pointData = poly_data_->GetPointData();
  if (pointData->GetNumberOfArrays() < 1) {
    throw std::invalid_argument("Mesh has no fields for which to set a value.");
  }
  vtkDataArray* array = namedPointArray(pointData, name);
  if (!array) {
    throw std::invalid_argument("Field does not exist.");
  }
  if (idx < 0 || idx >= array->GetNumberOfTuples()) {
    throw std::invalid_argument("Intended index in field is out of range");
  }
  // Component 0 only: writing a whole tuple from one value would read past it for
  // fields with several components.
  array->SetComponent(idx, 0, value);
}

void computeGradient(vtkDataSet* dataset, const char* inputName, const char* outputName) {
  // Without the input array the filter would only complain; the result is the same:
  // no gradient array.
  if (!dataset->GetPointData()->GetArray(inputName)) {
    return;
  }

  auto filter = vtkSmartPointer<vtkGradientFilter>::New();
  filter->SetInputData(dataset);
  filter->SetInputScalars(vtkDataObject::FIELD_ASSOCIATION_POINTS, inputName);
  filter->SetResultArrayName(outputName);
  filter->Update();

  // The filter produces the gradient in the input's own value type; only double
  // gradients are kept.
  auto output = vtkDataSet::SafeDownCast(filter->GetOutputDataObject(0));
  if (!output) {
    return;
  }
  auto gradient = vtkDoubleArray::SafeDownCast(output->GetPointData()->GetArray(outputName));
  if (gradient) {
    dataset->GetPointData()->AddArray(gradient);
  }
}

void Mesh::computeFieldGradient(const std::string& name) const {
  requireMesh();
  underLock(cache_->fields, [&] { computeGradient(poly_data_, name.c_str(), ("gradient_" + name).c_str()); });
}

Mesh::MeshType Mesh::clipByField(const std::string& name, double value) {
  requireMesh();
  auto points = vtkSmartPointer<vtkPoints>::New();
  if (poly_data_->GetPoints()) {
    points->DeepCopy(poly_data_->GetPoints());
  }

  const int n = numPoints();
  std::vector<bool> keep(n);
  for (int i = 0; i < n; i++) {
    keep[i] = getFieldValue(name, i) == value;
  }

  auto triangles = vtkSmartPointer<vtkCellArray>::New();
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < poly_data_->GetNumberOfCells(); c++) {
    poly_data_->GetCellPoints(c, ids);
    // Empty cells, and lines or vertices that have no third corner, make no triangle.
    if (ids->GetNumberOfIds() < 3) {
      continue;
    }
    const vtkIdType tri[3] = {ids->GetId(0), ids->GetId(1), ids->GetId(2)};
    if (keep[tri[0]] && keep[tri[1]] && keep[tri[2]]) {
      triangles->InsertNextCell(3, tri);
    }
  }

  auto result = vtkSmartPointer<vtkPolyData>::New();
  result->SetPoints(points);
  result->SetPolys(triangles);
  return result;
}

}  // namespace zorvane
