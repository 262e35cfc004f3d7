#include "Module/ModuleBindings.h"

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
  // VectorImage, then ImageUtils.
  // Mesh with its enumerations FieldType, AlignmentType, DistanceMethod, CurvatureType
  // and SubdivisionType, then MeshWarper and MeshUtils.
  // ParticleSystem, ShapeEvaluation, ParticleShapeStatistics.
  // Analyze, ReconstructSurface_ThinPlateSplineTransform, ReconstructSurface_RBFSSparseTransform.
  // Optimize.
  register_DomainType(m);
  // Project, Subject, Parameters, Variant.
}

}  // namespace python
}  // namespace zorvane

PYBIND11_MODULE(zorvane_py, m) { zorvane::python::registerModuleBindings(m); }
