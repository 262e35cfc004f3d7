// Image: resampling, geometric transforms, padding, cropping, clipping, the header
// setters and the 4x4 transform matrices an image computes.

#include <pybind11/eigen.h>
#include <pybind11/stl.h>

#include <itkAffineTransform.h>

#include <cstdint>
#include <vector>

#include "Image/Image.h"
#include "Module/BindingHelpers.h"
#include "Module/ModuleBindings.h"
#include "Utils/EigenUtils.h"

namespace py = pybind11;

namespace zorvane {
namespace python {

namespace {

using Matrix44 = Eigen::Matrix4d;
using Matrix33 = Eigen::Matrix3d;
using Floats = std::vector<double>;
using Sizes = std::vector<unsigned>;
using Interp = Image::InterpolationType;
using TransformPointer = itk::SmartPointer<itk::Transform<double, 3u, 3u>>;

// A 4x4 matrix in the layout of the transform converters (3x3 block, translation in the
// bottom row). A mesh transform maps the other way round: its full inverse is used.
TransformPointer matrixTransform(const Matrix44& matrix, bool meshTransform) {
  // With meshTransform set, a matrix that moves mesh points by +5 along x turns into one that
  // shifts by -5. The matrix must be invertible in that case; without the flag it is used as it
  // stands.
  const Matrix44 m = meshTransform ? invertTransformMatrix(matrix) : matrix;
  // ITK keeps the reference count in the object itself, so the new base-class pointer takes its
  // own reference before the converter's temporary lets go at the end of the statement.
  return TransformPointer(eigen44ToItkTransform(m).GetPointer());
}

// Returns the matrix by value, so the NumPy array Python receives owns its memory and outlives the
// ITK transform it was read from.
Eigen::MatrixXd transformMatrix(const TransformPointer& transform) { return itkTransformToEigen(transform); }

}  // namespace

// Default arguments become Python objects while these calls run, so the interpolation enumeration
// has to be registered with pybind11 before this function is called. Lambdas declared to return
// Image& pass on the library's reference, and pybind11 gives back the Python object that already
// wraps that image. Without the declared type they would return a copy.
void defineImageGeometry(py::class_<Image>& image) {
  // Overloads of one name are tried in the order they are defined. pad(2, 3) is the first pad, 2
  // pixels in all directions filled with 3.0, while pad(2, 3, 4) has too many arguments for it and
  // becomes the per-axis version with value 0.0.
  image
      .def("resample",
           [](Image& self, const Matrix44& transform, const Floats& origin, const Sizes& dims, const Floats& spacing,
              const Matrix33& direction, Interp interp) -> Image& {
             // The false means the matrix is taken as an image transform and is not inverted. One
             // that moves mesh points belongs in applyTransform with meshTransform set, which
             // accepts the same grid arguments.
             return self.resample(matrixTransform(transform, false), readPoint(origin), readSize(dims),
                                  readVector(spacing), toDirection(direction), interp);
           },
           "resamples by applying transform then sampling from given origin along direction axes at spacing "
           "physical units per pixel for dims pixels using specified interpolator",
           py::arg("transform"), py::arg("origin"), py::arg("dims"), py::arg("spacing"), py::arg("direction"),
           py::arg("interp") = Image::NearestNeighbor)
      .def("resample",
           [](Image& self, const Floats& physicalSpacing, Interp interp) -> Image& {
             // A list such as [1, 1, 2] lands here. A plain number is not a sequence, so
             // resample(2.0) falls through to the isotropic overload, as does resample(), since
             // physicalSpacing has no default.
             return self.resample(readVector(physicalSpacing), interp);
           },
           "resamples image using new physical spacing, updating logical dims to keep all image data for this "
           "spacing",
           py::arg("physicalSpacing"), py::arg("interp") = Image::Linear)
      .def("resample", py::overload_cast<double, Interp>(&Image::resample),
           "isotropically resamples image using giving isospacing", py::arg("isoSpacing") = 1.0,
           py::arg("interp") = Image::Linear)
      .def("resize",
           [](Image& self, const Sizes& logicalDims, Interp interp) -> Image& {
             // Sizes holds unsigned values, so a negative or fractional count fails the conversion
             // and Python raises a TypeError before the image is touched.
             return self.resize(readSize(logicalDims), interp);
           },
           "change logical dims (computes new physical spacing)", py::arg("logicalDims"),
           py::arg("interp") = Image::Linear)
      .def("recenter", &Image::recenter,
           "recenters an image by changing its origin in the image header to the physical coordinates of the center "
           "of the image")
      .def("pad", py::overload_cast<int, Image::PixelType>(&Image::pad),
           "pads an image by same number of pixels in all directions with constant value", py::arg("pad"),
           py::arg("value") = 0.0f)
      .def("pad", py::overload_cast<int, int, int, Image::PixelType>(&Image::pad),
           "pads an image by desired number of pixels in each direction with constant value", py::arg("padx"),
           py::arg("pady"), py::arg("padz"), py::arg("value") = 0.0f)
      .def("pad",
           [](Image& self, IndexRegion region, Image::PixelType value) -> Image& { return self.pad(region, value); },
           "pads an image to include the given region with constant value", py::arg("region"),
           py::arg("value") = 0.0f)
      .def("translate", [](Image& self, const Floats& v) -> Image& { return self.translate(readVector(v)); },
           "translates image", py::arg("v"))
      .def("scale", [](Image& self, const Floats& scale_vec) -> Image& { return self.scale(readVector(scale_vec)); },
           "scale image by scale_vec around center (not origin)", py::arg("scale_vec"))
      .def("rotate", py::overload_cast<double, Axis>(&Image::rotate),
           "rotate around center (not origin) using axis (default z-axis) by angle (in radians)", py::arg("angle"),
           py::arg("axis"))
      .def("rotate",
           [](Image& self, double angle, const Floats& axis) -> Image& { return self.rotate(angle, readVector(axis)); },
           "rotate around center (not origin) using axis (default z-axis) by angle (in radians)", py::arg("angle"),
           py::arg("axis"))
      .def("applyTransform",
           [](Image& self, const Matrix44& transform, Interp interp, bool meshTransform) -> Image& {
             return self.applyTransform(matrixTransform(transform, meshTransform), interp);
           },
           "applies the given transformation to the image by using the specified resampling filter (Linear or "
           "NearestNeighbor)",
           py::arg("transform"), py::arg("interp") = Image::Linear, py::arg("meshTransform") = false)
      .def("applyTransform",
           [](Image& self, const WarpTransformPtr& transform, Interp interp) -> Image& {
             // The base-class pointer refers to the same warp object as the Python handle; nothing
             // is copied. There is no meshTransform flag for warps, so the warp applies in the
             // direction in which it was built.
             return self.applyTransform(asImageTransform(transform), interp);
           },
           "applies the given warp transformation to the image using the specified resampling filter (Linear or "
           "NearestNeighbor)",
           py::arg("transform"), py::arg("interp") = Image::Linear)
      .def("applyTransform",
           [](Image& self, const Matrix44& transform, const Floats& origin, const Sizes& dims, const Floats& spacing,
              const Matrix33& direction, Interp interp, bool meshTransform) {
             self.applyTransform(matrixTransform(transform, meshTransform), readPoint(origin), readSize(dims),
                                 readVector(spacing), toDirection(direction), interp);
             // The call above has already changed self; Python receives a second Image constructed
             // from it. Code that chains on the result goes on with that new object.
             return Image(self);
           },
           "applies the given transformation to the image by using resampling filter with new origin, dims, "
           "spacing, and sampling along given direction axes (a 3x3 row-major matrix) using the specified "
           "interpolation method (Linear or NearestNeighbor)",
           py::arg("transform"), py::arg("origin"), py::arg("dims"), py::arg("spacing"), py::arg("direction"),
           py::arg("interp") = Image::NearestNeighbor, py::arg("meshTransform") = false)
      .def("reflect", &Image::reflect, "reflect image with respect to logical image center and the specified axis",
           py::arg("axis"))
      .def("crop", &Image::crop, "crops the image down to the given (physica) region, with optional padding",
           py::arg("region"), py::arg("padding") = 0)
      .def("clip",
           [](Image& self, const Floats& o, const Floats& p1, const Floats& p2, Image::PixelType val) {
             // Three lists end here; two lists with an optional number go to the overload below,
             // as a number cannot become the third point. The points (0,0,0), (1,0,0) and (0,1,0)
             // give the plane z = 0.
             self.clip(makePlane(readPoint(o), readPoint(p1), readPoint(p2)), val);
             return Image(self);
           },
           "sets values on the back side of cutting plane (containing three non-colinear points) to val (default "
           "0.0)",
           py::arg("o"), py::arg("p1"), py::arg("p2"), py::arg("val") = 0.0f)
      .def("clip",
           [](Image& self, const Floats& n, const Floats& q, Image::PixelType val) {
             // Python passes the normal first, but makePlane wants the point first, hence the
             // swap. Mesh.clip takes the point before the normal, so arguments cannot be carried
             // over unchanged. clip([0,0,1], [0,0,5]) cuts at z = 5.
             self.clip(makePlane(readPoint(q), readVector(n)), val);
             return Image(self);
           },
           "sets values on the back side of cutting plane (normal n containing point p) to val (default 0.0)",
           py::arg("n"), py::arg("q"), py::arg("val") = 0.0f)
      .def("setSpacing", [](Image& self, const Floats& spacing) -> Image& { return self.setSpacing(readVector(spacing)); },
           "set image spacing, the size of each pixel", py::arg("spacing") = Floats{1.0, 1.0, 1.0})
      .def("setOrigin",
           [](Image& self, const Floats& origin) {
             self.setOrigin(readPoint(origin));
             // As with clip, self is changed and a separate Image is returned, whereas setSpacing
             // gives back a reference.
             return Image(self);
           },
           "sets the image origin in physical space to the given value", py::arg("origin") = Floats{0.0, 0.0, 0.0})
      .def("setCoordsys",
           [](Image& self, const Matrix33& coordsys) {
             // Called without an argument, this sets the identity, which lines the image axes up
             // with the physical ones.
             self.setCoordsys(toDirection(coordsys));
             return Image(self);
           },
           "sets the orientation of this image", py::arg("coordsys") = Matrix33::Identity().eval());
}

void defineImageTransforms(py::class_<Image>& image) {
  image
      .def("createCenterOfMassTransform",
           [](Image& self) { return transformMatrix(self.createCenterOfMassTransform()); },
           "creates a transform that translates center of mass to center of image")
      .def("createRigidRegistrationTransform",
           [](Image& self, const Image& target, float isoValue, unsigned iterations) {
             // One isoValue serves both images: it selects the level at which self and target are
             // turned into meshes. The default 0.0 picks the zero level, which in a distance
             // transform is the surface.
             return transformMatrix(self.createRigidRegistrationTransform(target, isoValue, iterations));
           },
           "creates transform to target image using iterative closest point (ICP) registration; images MUST be "
           "distance transforms; isovalue is used to create meshes from these distance transform images, which are "
           "then passed to ICP for the given number of iterations",
           py::arg("target"), py::arg("isoValue") = 0.0f, py::arg("iterations") = 20u);
}

}  // namespace python
}  // namespace zorvane
