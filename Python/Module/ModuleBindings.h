#pragma once

// The registration functions of the module zorvane_py, one per entry of the module's
// namespace (or one per class group), called by registerModuleBindings in a fixed
// order: a type is named by its Python name in the generated signatures only when it
// was registered before, and a default argument of a bound type needs its class first.

#include <pybind11/pybind11.h>

#include <itkSmartPointer.h>

namespace itk {
template <typename TParametersValueType, unsigned int NDimensions>
class ThinPlateSplineKernelTransform;
template <typename TParametersValueType, unsigned int NInputDimensions, unsigned int NOutputDimensions>
class Transform;
}  // namespace itk

namespace zorvane {

class Image;

namespace python {

//! What the Python class WarpTransform holds.
using WarpTransformPtr = itk::SmartPointer<itk::ThinPlateSplineKernelTransform<double, 3u>>;
//! The warp as the general transform that Image operations take.
itk::SmartPointer<itk::Transform<double, 3u, 3u>> asImageTransform(const WarpTransformPtr& warp);

void registerModuleBindings(pybind11::module_& m);

// Module attributes, functions and enumerations (ModuleBindings.cpp).
void register_docstring(pybind11::module_& m);
void register_Pi(pybind11::module_& m);
void register_seed(pybind11::module_& m);
void register_Axis(pybind11::module_& m);
void register_axis_is_valid(pybind11::module_& m);
void register_degToRad(pybind11::module_& m);
void register_toAxis(pybind11::module_& m);
void register_InterpolationType(pybind11::module_& m);
void register_fieldStatistics(pybind11::module_& m);  // mean, stddev, range
void register_DomainType(pybind11::module_& m);

// Classes.
void register_WarpTransform(pybind11::module_& m);  // ImageUtilityBindings.cpp
void register_Image(pybind11::module_& m);          // ImageBindings.cpp
void register_PhysicalRegion(pybind11::module_& m);  // RegionBindings.cpp
void register_IndexRegion(pybind11::module_& m);     // RegionBindings.cpp
void register_VectorImage(pybind11::module_& m);     // ImageUtilityBindings.cpp
void register_ImageUtils(pybind11::module_& m);      // ImageUtilityBindings.cpp
void register_Mesh(pybind11::module_& m);            // MeshBindings.cpp
void register_MeshWarper(pybind11::module_& m);      // MeshBindings.cpp
void register_MeshUtils(pybind11::module_& m);       // MeshBindings.cpp
void register_ParticleSystem(pybind11::module_& m);           // StatisticsBindings.cpp
void register_ShapeEvaluation(pybind11::module_& m);          // StatisticsBindings.cpp
void register_ParticleShapeStatistics(pybind11::module_& m);  // StatisticsBindings.cpp
void register_Analyze(pybind11::module_& m);                  // StatisticsBindings.cpp
//! ReconstructSurface_ThinPlateSplineTransform, then ReconstructSurface_RBFSSparseTransform.
void register_ReconstructSurface(pybind11::module_& m);  // StatisticsBindings.cpp
void register_Optimize(pybind11::module_& m);        // OptimizeBindings.cpp
void register_Project(pybind11::module_& m);         // ProjectBindings.cpp
void register_Subject(pybind11::module_& m);         // ProjectBindings.cpp
void register_Parameters(pybind11::module_& m);      // ProjectBindings.cpp
void register_Variant(pybind11::module_& m);         // ProjectBindings.cpp

// The geometric methods of Image, compiled apart (ImageGeometryBindings.cpp).
void defineImageGeometry(pybind11::class_<Image>& image);
void defineImageTransforms(pybind11::class_<Image>& image);

}  // namespace python
}  // namespace zorvane
