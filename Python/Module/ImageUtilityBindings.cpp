// The image-side classes that are not Image itself. WarpTransform is an opaque handle
// on a thin-plate-spline warp, made by the image utilities and handed to
// Image.applyTransform; VectorImage samples an image's gradient at physical points;
// ImageUtils carries the static helpers over sets of images.

#include <itkThinPlateSplineKernelTransform.h>
#include <pybind11/stl.h>

#include <functional>
#include <string>
#include <vector>

#include "Common/Region.h"
#include "Image/Image.h"
#include "Image/ImageUtils.h"
#include "Module/BindingHelpers.h"
#include "Module/ModuleBindings.h"
#include "Reconstruction/VectorImage.h"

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

void register_VectorImage(py::module_& m) {
  py::class_<VectorImage>(m, "VectorImage")
      .def(py::init<const Image&>(),
           "create a vector image from an image (usually a distance transform) that can be sampled at any point "
           "in space",
           py::arg("image"))
      .def(
          "evaluate",
          [](const VectorImage& self, const std::vector<double>& pt) {
            const Vector v = self.evaluate(readPoint(pt));
            return std::vector<double>{v[0], v[1], v[2]};
          },
          "evaluate the vector image at any given point in space", py::arg("pt"));
}

void register_ImageUtils(py::module_& m) {
  // The images stay with their Python objects: the list holds references, no copies.
  using ImageRefs = std::vector<std::reference_wrapper<const Image>>;
  using Names = std::vector<std::string>;
  py::class_<ImageUtils>(m, "ImageUtils")
      .def_static(
          "boundingBox", [](const Names& filenames, float isoValue) { return ImageUtils::boundingBox(filenames, isoValue); },
          "compute largest bounding box surrounding the specified isovalue of the specified set of filenames",
          py::arg("filenames"), py::arg("isoValue") = 1.0f)
      .def_static(
          "boundingBox", [](const ImageRefs& images, float isoValue) { return ImageUtils::boundingBox(images, isoValue); },
          "compute largest bounding box surrounding the specified isovalue of the specified set of images",
          py::arg("images"), py::arg("isoValue") = 1.0f)
      .def_static(
          "createWarpTransform",
          [](const std::string& source, const std::string& target, int stride) -> WarpTransformPtr {
            return ImageUtils::createWarpTransform(source, target, stride);
          },
          "computes a warp transform from the source to the target landmarks (in the given files) using every stride "
          "points",
          py::arg("source_landmarks"), py::arg("target_landmarks"), py::arg("stride") = 1);
}

}  // namespace python
}  // namespace zorvane
