// PhysicalRegion and IndexRegion: boxes in physical space and in voxel indices.

#include <pybind11/stl.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/Region.h"
#include "Module/ArrayConversions.h"
#include "Module/BindingHelpers.h"
#include "Module/ModuleBindings.h"

namespace py = pybind11;

namespace zorvane {
namespace python {

namespace {

// The text comes from the region's own operator<<, so __repr__ of both classes changes whenever
// that operator does.
template <typename Region>
std::string printed(const Region& region) {
  std::ostringstream os;
  os << region;
  return os.str();
}

// A writeable view of a corner that keeps the region's Python object alive.
template <typename T, typename Region, typename Corner>
py::array_t<T> cornerView(py::object self, Corner Region::*corner) {
  auto& region = self.cast<Region&>();
  // The view steps sizeof(T) from this address, so the corner's three components must lie side by
  // side and be of type T.
  T* data = &((region.*corner)[0]);
  // Passing self as the base makes NumPy share the memory; without a base pybind11 would copy the
  // data. From Python, r.min[0] = 5 therefore changes the C++ region directly, without running the
  // property's setter.
  return py::array_t<T>({py::ssize_t{3}}, {py::ssize_t{sizeof(T)}}, data, self);
}

// Index corners given as numbers are truncated toward zero.
Coord truncatedIndex(const std::vector<double>& values) {
  requireThreeValues(values.size());
  Coord c;
  // The cast drops the fraction instead of flooring: 2.9 becomes 2 and -2.9 becomes -2.
  for (unsigned i = 0; i < 3; i++) c[i] = static_cast<Coord::IndexValueType>(values[i]);
  return c;
}

IndexRegion regionFromDims(const std::vector<double>& values) {
  // Must come before the loops, which index values[0] to values[2] without a bounds test.
  requireThreeValues(values.size());
  Dims dims;
  for (unsigned i = 0; i < 3; i++) {
    // Tests the doubles before truncation, so -0.5 is refused too, although the cast would have
    // made it 0. Zero passes.
    if (values[i] < 0) {
      throw std::invalid_argument("cannot convert negative values to IndexRegion");
    }
  }
  for (unsigned i = 0; i < 3; i++) dims[i] = static_cast<Dims::SizeValueType>(values[i]);
  return IndexRegion(dims);
}

}  // namespace

// The min and max getters hand out live views, while the setters read three numbers into the
// region. pybind11 tries the two expand overloads in the order they are registered: a
// PhysicalRegion first, then three numbers. The second returns a reference to the region it was
// called on, for which pybind11 finds the existing Python object, so such calls can be chained.
void register_PhysicalRegion(py::module_& m) {
  using Region = PhysicalRegion;
  py::class_<Region>(m, "PhysicalRegion")
      .def(py::init<>())
      .def(py::init([](const std::vector<double>& min, const std::vector<double>& max) {
        return Region(readPoint(min), readPoint(max));
      }))
      .def(
          "__eq__", [](const Region& a, const Region& b) { return a == b; }, py::is_operator())
      .def("__repr__", &printed<Region>)
      .def_property(
          "min", [](py::object self) { return cornerView<double>(self, &Region::min); },
          [](Region& r, const std::vector<double>& v) { r.min = readPoint(v); }, "min point of region")
      .def_property(
          "max", [](py::object self) { return cornerView<double>(self, &Region::max); },
          [](Region& r, const std::vector<double>& v) { r.max = readPoint(v); }, "max point of region")
      .def("valid", &Region::valid, "ensure if region is valid")
      .def(
          "origin", [](const Region& r) { return copyToArray3<double>(r.origin()); }, "return origin of region")
      .def(
          "size", [](const Region& r) { return copyToArray3<double>(r.size()); }, "return size of region")
      .def("shrink", &Region::shrink, "shrink this region down to the smallest portions of both",
           py::arg("other"))
      .def("expand", py::overload_cast<const Region&>(&Region::expand),
           "expand this region up to the largest portions of both", py::arg("other"))
      .def(
          "expand", [](Region& r, const std::vector<double>& point) -> Region& { return r.expand(readPoint(point)); },
          "expand this region to include this point", py::arg("point"))
      .def("pad", &Region::pad, "grows or shrinks the region by the specified amount", py::arg("padding"));
}

// The number of arguments picks the constructor: none, one list of sizes, or two lists of corners.
// Lists arrive as doubles, so Python floats are accepted and truncated.
void register_IndexRegion(py::module_& m) {
  using Region = IndexRegion;
  py::class_<Region>(m, "IndexRegion")
      .def(py::init<>())
      .def(py::init([](const std::vector<double>& min, const std::vector<double>& max) {
        // For example, ([0.9, 0, 0], [9.9, 9, 9]) gives the corners 0, 0, 0 and 9, 9, 9.
        return Region(truncatedIndex(min), truncatedIndex(max));
      }))
      .def(py::init(&regionFromDims))
      .def(
          "__eq__", [](const Region& a, const Region& b) { return a == b; }, py::is_operator())
      .def("__repr__", &printed<Region>)
      .def_property(
          "min", [](py::object self) { return cornerView<std::int64_t>(self, &Region::min); },
          [](Region& r, const std::vector<double>& v) { r.min = truncatedIndex(v); }, "min point of region")
      .def_property(
          "max", [](py::object self) { return cornerView<std::int64_t>(self, &Region::max); },
          [](Region& r, const std::vector<double>& v) { r.max = truncatedIndex(v); }, "max point of region")
      .def("valid", &Region::valid, "ensure if region is valid")
      .def(
          "origin", [](const Region& r) { return copyToArray3<std::int64_t>(r.origin()); },
          "return origin of region")
      .def(
          "size", [](const Region& r) { return copyToArray3<std::uint64_t>(r.size()); }, "return size of region")
      .def("pad", &Region::pad, "grows or shrinks the region by the specified amount", py::arg("padding"));
}

}  // namespace python
}  // namespace zorvane
