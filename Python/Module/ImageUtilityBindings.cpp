// The image-side classes that are not Image itself. WarpTransform is an opaque handle
// on a thin-plate-spline warp, made by the image utilities and handed to
// Image.applyTransform.

#include <itkThinPlateSplineKernelTransform.h>

#include "Module/ModuleBindings.h"

namespace py = pybind11;

namespace zorvane {
namespace python {

itk::SmartPointer<itk::Transform<double, 3u, 3u>> asImageTransform(const WarpTransformPtr& warp) {
  return warp.GetPointer();
}

void register_WarpTransform(py::module_& m) {
  // No constructor: instances only come from the library.
  py::class_<WarpTransformPtr>(m, "WarpTransform").def("__repr__", [](const WarpTransformPtr&) {
    return "itkThinPlateSplineKernelTransform";
  });
}

}  // namespace python
}  // namespace zorvane
