#pragma once

#include <vtkSmartPointer.h>

#include <functional>
#include <string>

class vtkDoubleArray;
class vtkFloatArray;
class vtkPolyData;

namespace zorvane {
namespace test {

//! Adds (or replaces) the one-component float point array `name` of `surface`, with
//! value(x, y, z) at every point.
vtkSmartPointer<vtkFloatArray> addFloatPointField(vtkPolyData* surface, const std::string& name,
                                                  const std::function<float(double, double, double)>& value);

//! The same with a double array (the type whose gradients Mesh keeps).
vtkSmartPointer<vtkDoubleArray> addDoublePointField(vtkPolyData* surface, const std::string& name,
                                                    const std::function<double(double, double, double)>& value);

}  // namespace test
}  // namespace zorvane
