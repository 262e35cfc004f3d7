/*
 * Attaches a one-component array to a surface by evaluating a function at its points, in float or
 * double. The array is sized first, because SetValue writes without growing it, then filled in
 * point order and added to the point data.
 */
#include "Support/PointFields.h"

#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

namespace zorvane {
namespace test {

vtkSmartPointer<vtkFloatArray> addFloatPointField(vtkPolyData* surface, const std::string& name,
                                                  const std::function<float(double, double, double)>& value) {
  auto array = vtkSmartPointer<vtkFloatArray>::New();
  array->SetName(name.c_str());
  array->SetNumberOfComponents(1);
  array->SetNumberOfTuples(surface->GetNumberOfPoints());
  double x[3];
  for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); i++) {
    surface->GetPoint(i, x);
    // Coordinates reach the function as doubles; only its result is a float.
    array->SetValue(i, value(x[0], x[1], x[2]));
  }
  surface->GetPointData()->AddArray(array);
  // The surface holds this same array, so later writes through the returned pointer change the
  // surface's field.
  return array;
}

vtkSmartPointer<vtkDoubleArray> addDoublePointField(vtkPolyData* surface, const std::string& name,
                                                    const std::function<double(double, double, double)>& value) {
  auto array = vtkSmartPointer<vtkDoubleArray>::New();
  array->SetName(name.c_str());
  array->SetNumberOfComponents(1);
  array->SetNumberOfTuples(surface->GetNumberOfPoints());
  double x[3];
  for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); i++) {
    surface->GetPoint(i, x);
    array->SetValue(i, value(x[0], x[1], x[2]));
  }
  surface->GetPointData()->AddArray(array);
  // Shared with the surface, as in the float variant.
  return array;
}

}  // namespace test
}  // namespace zorvane
