// Image filters: each changes the voxels in place and returns the image itself.

#include <limits>

#include "Image/Image.h"
#include "Module/ModuleBindings.h"

namespace py = pybind11;

namespace zorvane {
namespace python {

// Adds the filters to a class handle the caller has already created. As a call returns the image
// it changed, calls can be chained, as in img.closeHoles().binarize(), with each step overwriting
// the voxels of the one before; take img.copy() first to keep the input.
void defineImageFilters(py::class_<Image>& image) {
  using P = Image::PixelType;
  // A pointer to a member function carries no C++ default arguments, so the defaults Python sees
  // must be given here, and changing one in the Image class does not change it for scripts. The
  // binarize defaults span the documented range from above 0 up to the largest pixel value, so a
  // voxel of 0 gets outerVal 0 and one of 0.5 gets innerVal 1.
  image
      .def("antialias",
           [](Image& self, unsigned iterations, float maxRMSErr, int layers) -> Image& {
             // The written return type keeps this a reference; a deduced one would be a plain
             // Image, and Python would receive a separate copy of the volume.
             return self.antialias(iterations, maxRMSErr, layers);
           },
           "antialiases binary volumes (layers is set to 3 when not specified)", py::arg("iterations") = 50u,
           py::arg("maxRMSErr") = 0.01f, py::arg("layers") = 3)
      .def("extractLabel", &Image::extractLabel,
           "extracts/isolates a specific pixel label from a given multi-label volume and outputs the corresponding "
           "binary image",
           py::arg("label") = 1.0f)
      .def("closeHoles", &Image::closeHoles, "closes holes in a volume defined by values larger than specified value",
           py::arg("foreground") = 0.0f)
      .def("binarize", &Image::binarize,
           "sets portion of image greater than min and less than or equal to max to the specified value",
           py::arg("minVal") = 0.0f, py::arg("maxVal") = std::numeric_limits<P>::max(), py::arg("innerVal") = 1.0f,
           py::arg("outerVal") = 0.0f)
      .def("computeDT", &Image::computeDT,
           "computes signed distance transform volume from an image at the specified isovalue",
           py::arg("isovalue") = 0.0f)
      .def("applyCurvatureFilter", &Image::applyCurvatureFilter,
           "denoises an image using curvature driven flow using curvature flow image filter",
           py::arg("iterations") = 10u)
      .def("applyGradientFilter", &Image::applyGradientFilter,
           "computes gradient magnitude at each pixel using gradient magnitude filter")
      .def("applySigmoidFilter", &Image::applySigmoidFilter,
           "computes sigmoid function pixel-wise using sigmoid image filter", py::arg("alpha") = 10.0,
           py::arg("beta") = 10.0)
      .def("applyTPLevelSetFilter", &Image::applyTPLevelSetFilter,
           "segments structures in image using topology preserving geodesic active contour level set filter",
           py::arg("featureImage"), py::arg("scaling") = 20.0)
      .def("applyIntensityFilter", &Image::applyIntensityFilter, "applies intensity windowing image filter",
           py::arg("min") = 0.0, py::arg("max") = 0.0)
      .def("gaussianBlur", &Image::gaussianBlur, "applies gaussian blur", py::arg("sigma") = 0.0)
      .def("topologyPreservingSmooth", &Image::topologyPreservingSmooth,
           "creates a feature image (by applying gradient then sigmoid filters), then passes it to the TPLevelSet "
           "filter [curvature flow filter is often applied to the image before this filter]",
           py::arg("scaling") = 20.0f, py::arg("sigmoidAlpha") = 10.5f, py::arg("sigmoidBeta") = 10.0f)
      .def("isolate", &Image::isolate, "isolate largest object");
}

}  // namespace python
}  // namespace zorvane
