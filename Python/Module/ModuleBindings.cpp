// The module's entry and its order of registration; the module attributes, module
// functions and the module's own enumerations.

#include <pybind11/stl.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "Common/Zorvane.h"
#include "Common/ZorvaneUtils.h"
#include "Image/Image.h"
#include "Module/ArrayConversions.h"
#include "Module/BindingHelpers.h"
#include "Module/ModuleBindings.h"
#include "Project/DomainType.h"
#include "Utils/EigenUtils.h"

namespace py = pybind11;

namespace zorvane {
namespace python {

// The module's namespace in its fixed order. The classes still to come take the
// places marked below, so that every signature names the types registered before it.
void registerModuleBindings(py::module_& m) {
  register_docstring(m);
  register_Pi(m);
  register_seed(m);
  register_Axis(m);
  register_axis_is_valid(m);
  register_degToRad(m);
  register_toAxis(m);
  register_WarpTransform(m);
  register_InterpolationType(m);
  register_fieldStatistics(m);
  register_Image(m);
  register_PhysicalRegion(m);
  register_IndexRegion(m);
  register_VectorImage(m);
  register_ImageUtils(m);
  register_Mesh(m);
  register_MeshWarper(m);
  register_MeshUtils(m);
  register_ParticleSystem(m);
  register_ShapeEvaluation(m);
  register_ParticleShapeStatistics(m);
  register_Analyze(m);
  register_ReconstructSurface(m);
  register_Optimize(m);
  register_DomainType(m);
  register_Project(m);
  register_Subject(m);
  register_Parameters(m);
  register_Variant(m);
}

void register_docstring(py::module_& m) { m.doc() = "Zorvane Python API"; }

void register_Pi(py::module_& m) { m.attr("Pi") = Pi; }

void register_seed(py::module_& m) {
  // Fixed once, at import: the clock's microseconds since the epoch, low 32 bits.
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const auto importSeed = static_cast<unsigned>(static_cast<std::uint64_t>(now.count()) & 0xffffffffu);
  m.def(
      "seed", [](unsigned seed) { ZorvaneUtils::setRngSeed(seed); },
      "sets the seed for random number generation (internal use)", py::arg("seed") = importSeed);
}

void register_Axis(py::module_& m) {
  py::enum_<Axis>(m, "Axis")
      .value("invalid", Axis::invalid)
      .value("X", Axis::X)
      .value("Y", Axis::Y)
      .value("Z", Axis::Z)
      .export_values();
}

void register_axis_is_valid(py::module_& m) {
  m.def(
      "axis_is_valid", [](const std::vector<double>& axis) { return axis_is_valid(readVector(axis)); },
      "ensure an axis is valid", py::arg("axis"));
}

void register_degToRad(py::module_& m) {
  m.def("degToRad", &degToRad, "convert degrees to radians", py::arg("deg"));
}

void register_toAxis(py::module_& m) { m.def("toAxis", &toAxis, "convert to axis", py::arg("str")); }

void register_InterpolationType(py::module_& m) {
  py::enum_<Image::InterpolationType>(m, "InterpolationType")
      .value("Linear", Image::Linear)
      .value("NearestNeighbor", Image::NearestNeighbor)
      .export_values();
}

void register_fieldStatistics(py::module_& m) {
  // The VTK array only views the NumPy buffer, for the length of the call.
  m.def(
      "mean", [](py::array& array) { return mean(numpyToVtkArray(array, false)); },
      "incrementally compute (single-component) mean of field");
  m.def(
      "stddev", [](py::array& array) { return stddev(numpyToVtkArray(array, false)); },
      "compute (single-component) standard deviation of field");
  m.def(
      "range", [](py::array& array) { return range(numpyToVtkArray(array, false)); },
      "compute (single-component) range of field");
}

void register_DomainType(py::module_& m) {
  py::enum_<DomainType>(m, "DomainType")
      .value("MeshDomain", DomainType::Mesh)
      .value("ImageDomain", DomainType::Image)
      .value("ContourDomain", DomainType::Contour)
      .export_values();
}

}  // namespace python
}  // namespace zorvane

PYBIND11_MODULE(zorvane_py, m) { zorvane::python::registerModuleBindings(m); }
