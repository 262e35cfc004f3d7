// Image: construction, copies, files, operators, filters, queries and array views.
// The geometric methods are defined in their own file.

#include <itkImage.h>
#include <pybind11/stl.h>

#include <iostream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/Region.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Module/ArrayConversions.h"
#include "Module/BindingHelpers.h"
#include "Module/ModuleBindings.h"

namespace py = pybind11;

namespace zorvane {
namespace python {

namespace {

// Serves both the constructor and assign, since both pass the array to numpyToImage. The route
// without a copy is for buffers from NumPy's default allocator; others are copied there and the
// array keeps its memory.
const char* const fromArrayDoc =
    "Initialize an image from a numpy array (must be dtype float32).\n"
    "Transfers ownership of the array without copying.\n"
    "If a copy is desired, construct using Image(np.array(arr)).";

// Replaces the voxels by the array's buffer, keeping the image's header.
Image& assignArray(Image& image, py::array& array) {
  // Comes before the shape is read, because array.shape(2) on a 2d array raises pybind11's own
  // index error instead of the message about the rank.
  requireImageArrayRank(array);
  const Dims dims = image.dims();
  // Dims run x, y, z while the array's shape runs z, y, x, so an image of dims 4, 5, 6 accepts
  // shape (6, 5, 4) and refuses (4, 5, 6). Testing before numpyToImage means a mismatch leaves the
  // image as it was and the array still owning its buffer.
  if (static_cast<py::ssize_t>(dims[0]) != array.shape(2) || static_cast<py::ssize_t>(dims[1]) != array.shape(1) ||
      static_cast<py::ssize_t>(dims[2]) != array.shape(0)) {
    // Both lines print in x, y, z order, so the array's shape comes out reversed: (6, 5, 4) is
    // shown as 4 5 6.
    std::cerr << "curr_dims: " << dims[0] << " " << dims[1] << " " << dims[2] << std::endl;
    std::cerr << "new_dims: " << array.shape(2) << " " << array.shape(1) << " " << array.shape(0) << std::endl;
    throw std::invalid_argument("dims of new image are not the same as old image.");
  }
  // Copied by value, because the assignment below replaces the whole image, and numpyToImage gives
  // its result a zero origin and unit spacing.
  const Point3 origin = image.origin();
  const Vector spacing = image.spacing();
  const auto direction = image.coordsys();
  // numpyToImage finishes before the assignment starts, so an array it refuses (wrong dtype, no
  // elements, memory owned elsewhere) throws with the image unchanged.
  image = Image(numpyToImage(array));
  image.setOrigin(origin);
  image.setSpacing(spacing);
  image.setCoordsys(direction);
  return image;
}

void defineConstruction(py::class_<Image>& image) {
  // Overloads are chosen by the argument's Python type. The array overload does not convert, so a
  // nested list raises TypeError. It works on the caller's own array object: once the buffer is
  // taken over, the array still reads the voxels but no longer owns them, and a second Image(arr)
  // is refused by the ownership check in numpyToImage.
  image.def(py::init<const std::string&>())
      .def(py::init<const Image&>())
      .def(py::init([](py::array& array) { return Image(numpyToImage(array)); }), fromArrayDoc)
      .def("assign", &assignArray, fromArrayDoc)
      .def("copy", [](const Image& self) { return Image(self); })
      .def("write", &Image::write, "writes the current image (determines type by its extension)",
           py::arg("filename"), py::arg("compressed") = true)
      .def("__repr__", [](const Image& self) {
        std::ostringstream os;
        os << self;
        return os.str();
      });
}

// Operands of another type give NotImplemented (is_operator), so Python raises
// TypeError, or falls back to identity for ==.
void defineOperators(py::class_<Image>& image) {
  using P = Image::PixelType;
  // The in-place forms spell out the Image& return type: a deduced one would be a plain Image, and
  // a += b would bind a to a copy, cut off from other names for the image. Numbers are accepted on
  // the right only, as no reflected form such as __rmul__ is defined here. __eq__ passes the same
  // values as compare's Python defaults, so a == b and a.compare(b) agree. Defining it without
  // __hash__ makes pybind11 set __hash__ to None, so images cannot be set members or dict keys.
  image.def("__neg__", [](Image& self) -> Image& { return -self; }, py::is_operator())
      .def("__add__", [](const Image& self, const Image& other) { return self + other; }, py::is_operator())
      .def("__iadd__", [](Image& self, const Image& other) -> Image& { return self += other; }, py::is_operator())
      .def("__sub__", [](const Image& self, const Image& other) { return self - other; }, py::is_operator())
      .def("__isub__", [](Image& self, const Image& other) -> Image& { return self -= other; }, py::is_operator())
      .def("__mul__", [](const Image& self, P x) { return self * x; }, py::is_operator())
      .def("__imul__", [](Image& self, P x) -> Image& { return self *= x; }, py::is_operator())
      .def("__truediv__", [](const Image& self, P x) { return self / x; }, py::is_operator())
      .def("__itruediv__", [](Image& self, P x) -> Image& { return self /= x; }, py::is_operator())
      .def("__add__", [](const Image& self, P x) { return self + x; }, py::is_operator())
      .def("__iadd__", [](Image& self, P x) -> Image& { return self += x; }, py::is_operator())
      .def("__sub__", [](const Image& self, P x) { return self - x; }, py::is_operator())
      .def("__isub__", [](Image& self, P x) -> Image& { return self -= x; }, py::is_operator())
      .def("__eq__", [](const Image& self, const Image& other) { return self.compare(other, true, 0.0, 1e-12); },
           py::is_operator());
}

py::array_t<double> directionArray(const Image& image) {
  const auto direction = image.coordsys();
  py::array_t<double> result({py::ssize_t{3}, py::ssize_t{3}});
  // The accessor checks rank and writability once, here, and not the indices afterwards, so the
  // loop bounds must match the 3 by 3 shape above.
  auto out = result.mutable_unchecked<2>();
  for (py::ssize_t i = 0; i < 3; i++) {
    for (py::ssize_t j = 0; j < 3; j++) out(i, j) = direction(static_cast<unsigned>(i), static_cast<unsigned>(j));
  }
  return result;
}

void defineQueries(py::class_<Image>& image) {
  using P = Image::PixelType;
  // Queries that give three values build a new array on each call: img.origin()[0] = 5 changes
  // that array and not the image. The region types need bindings of their own by the time a method
  // using them is called, or the conversion raises TypeError.
  image
      .def("dims", [](const Image& self) { return copyToArray3<std::uint64_t>(self.dims()); },
           "logical dimensions of the image")
      .def("size", [](const Image& self) { return copyToArray3<double>(self.size()); },
           "physical dimensions of the image (dims * spacing)")
      .def("spacing", [](const Image& self) { return copyToArray3<double>(self.spacing()); },
           "physical spacing of the image")
      .def("origin", [](const Image& self) { return copyToArray3<double>(self.origin()); },
           "physical coordinates of image origin")
      .def("center", [](const Image& self) { return copyToArray3<double>(self.center()); },
           "physical coordinates of center of this image")
      .def("coordsys", &directionArray, "return 3x3 coordinate system in which this image lives in physical space")
      .def("centerOfMass",
           [](const Image& self, P minVal, P maxVal) { return copyToArray3<double>(self.centerOfMass(minVal, maxVal)); },
           "returns average physical coordinate of pixels in range (minval, maxval]", py::arg("minVal") = 0.0f,
           py::arg("maxVal") = 1.0f)
      .def("min", [](Image& self) { return self.min(); }, "minimum of image")
      .def("max", [](Image& self) { return self.max(); }, "maximum of image")
      .def("mean", [](Image& self) { return self.mean(); }, "mean of image")
      .def("std", [](Image& self) { return self.std(); }, "standard deviation of image")
      .def("logicalBoundingBox", &Image::logicalBoundingBox, "returns the index coordinates of this image's region")
      .def("physicalboundingBox", py::overload_cast<>(&Image::physicalBoundingBox, py::const_),
           "returns region of physical space occupied by this image")
      .def("physicalBoundingBox", py::overload_cast<P>(&Image::physicalBoundingBox, py::const_),
           py::arg("isovalue") = 1.0f)
      .def("logicalToPhysical", py::overload_cast<IndexRegion>(&Image::logicalToPhysical, py::const_),
           "converts from a logical region (index coordinates) to a physical region", py::arg("region"))
      .def("logicalToPhysical",
           [](const Image& self, const std::vector<std::int64_t>& c) {
             // [1, 2, 3, 9] is read as index (1, 2, 3), while a list of two makes readIndex throw,
             // which Python sees as ValueError. Python floats do not convert to int64, so [1.5, 0,
             // 0] raises TypeError instead of being cut to 1.
             return copyToArray3<double>(self.logicalToPhysical(readIndex(c)));
           },
           "converts a logical (index) coordinate to physical space", py::arg("c"))
      .def("physicalToLogical", py::overload_cast<PhysicalRegion>(&Image::physicalToLogical, py::const_),
           "converts from a physical region to a logical region (index coordinates)", py::arg("region"))
      .def("physicalToLogical",
           [](const Image& self, const std::vector<double>& p) {
             // The signed type keeps a negative index intact; in the unsigned type used for dims,
             // -1 would read as 18446744073709551615.
             return copyToArray3<std::int64_t>(self.physicalToLogical(readPoint(p)));
           },
           "converts a physical coordinate to a logical (index) space", py::arg("p"))
      .def("evaluate", [](Image& self, const std::vector<double>& pt) { return self.evaluate(readPoint(pt)); },
           "evaluate the image at any given point in space", py::arg("pt"))
      .def("compare", &Image::compare, "compares two images", py::arg("other"), py::arg("verifyall") = true,
           py::arg("tolerance") = 0.0, py::arg("precision") = 1e-12);
}

// Filters: each changes the voxels in place and returns the image itself.
void defineFilters(py::class_<Image>& image) {
  using P = Image::PixelType;
  // No call guard here releases Python's interpreter lock, so other Python threads wait while a
  // filter works, unless the filter releases it itself. An array taken earlier with toArray may go
  // on showing the old voxels if a filter gives the image a new buffer, so take it again
  // afterwards.
  image
      .def("antialias",
           [](Image& self, unsigned iterations, float maxRMSErr, int layers) -> Image& {
             // A negative iteration count does not convert to unsigned, so it raises TypeError
             // before the filter starts.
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
           py::arg("isovalue") = 0.0f, py::arg("bandWidth") = 8.0)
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

void defineArrayConversions(py::class_<Image>& image) {
  // For dims 4, 5, 6 toArray gives shape (6, 5, 4) with strides 80, 16, 4 bytes, and with
  // for_viewing shape (4, 5, 6) with strides 4, 16, 80. The voxel at x 1, y 2, z 3 is a[3, 2, 1]
  // in the first and v[1, 2, 3] in the second, both 276 bytes into the buffer. toMesh returns a
  // Mesh by value, so that type must have its own binding before the first call.
  image
      .def("toArray", &imageToArray,
           "returns raw array of image data, directly sharing data by default, copying if specified.\n"
           "NOTE: many Image operations reallocate image array, so while the array returned from this function is "
           "writable, it is best used immediately for Python operations; use for_viewing argument to get array in "
           "column-major ('F') order ('zv2vtkImage' already does this).",
           py::arg("copy") = false, py::arg("for_viewing") = false)
      .def("toMesh", [](const Image& self, Image::PixelType isovalue) { return self.toMesh(isovalue); },
           "converts image to mesh at specified isovalue", py::arg("isovalue"));
}

}  // namespace

// Every group adds to the same Python type through one class handle. Where groups or lines define
// the same name, pybind11 tries the overloads in the order they were added, so reordering these
// calls can change which one is picked.
void register_Image(py::module_& m) {
  // Must run once per type: pybind11 raises an error when the same C++ class is registered again
  // in the module.
  py::class_<Image> image(m, "Image");
  defineConstruction(image);
  defineOperators(image);
  defineImageGeometry(image);
  defineFilters(image);
  defineQueries(image);
  defineArrayConversions(image);
  defineImageTransforms(image);
}

}  // namespace python
}  // namespace zorvane
