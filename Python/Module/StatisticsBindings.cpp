// The statistics side of the module: ParticleSystem, the static ShapeEvaluation and
// ParticleShapeStatistics; the offline analysis Analyze; and the two surface
// reconstruction classes. One file for all six: each pybind11 file costs its own parse
// of the binding headers.
//
// Matrices and vectors leave as new NumPy arrays holding copies (pybind11's Eigen
// conversion), so no array ever views a library object's storage.

#include <pybind11/eigen.h>
#include <pybind11/functional.h>
#include <pybind11/stl.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Analyze/Analyze.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Mesh/Mesh.h"
#include "Module/ModuleBindings.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Particles/ParticleSystemEvaluation.h"
#include "Particles/ShapeEvaluation.h"
#include "Project/Project.h"
#include "Reconstruction/ReconstructSurface.h"

namespace py = pybind11;

namespace zorvane {
namespace python {

namespace {

using Names = std::vector<std::string>;
using Progress = std::function<void(float)>;

//! Shape id_shape's particles as rows x, y, z. An id outside the shapes is refused
//! instead of reading past the matrix.
Eigen::MatrixXd shapeAsPointSet(const ParticleSystemEvaluation& system, int id_shape) {
  if (id_shape < 0 || id_shape >= system.N()) {
    throw std::out_of_range("id_shape must lie between 0 and " + std::to_string(system.N() - 1));
  }
  const Eigen::VectorXd column = system.Particles().col(id_shape);
  return Eigen::Map<const Eigen::MatrixXd>(column.data(), 3, column.size() / 3).transpose();
}

//! The mean shape's surface: the first domain's reconstructed mesh, waited for.
Mesh meanShapeMesh(Analyze& analyze) {
  const MeshGroup group = analyze.get_mean_shape()->get_reconstructed_meshes(true);
  if (!group.valid()) {
    throw std::runtime_error("Invalid mesh group");
  }
  return Mesh(group.meshes()[0]->get_poly_data());
}

// Both reconstruction classes come from here, so their names, keywords and types agree.
template <typename Transform>
void defineReconstructSurface(py::module_& m, const char* name) {
  using R = ReconstructSurface<Transform>;
  py::class_<R>(m, name)
      .def(py::init<>())
      .def(py::init<const std::string&, const std::string&, const std::string&>())
      .def("setOutPrefix", &R::setOutPrefix, py::arg("prefix"))
      .def("setOutPath", &R::setOutPath, py::arg("path"))
      .def("setDoProcrustes", &R::setDoProcrustes, py::arg("doProcrustes"))
      .def("setDoProcrustesScaling", &R::setDoProcrustesScaling, py::arg("doProcrustesScaling"))
      .def("setMeanBeforeWarp", &R::setMeanBeforeWarp, py::arg("meanBeforeWarp"))
      .def("setEnableOutput", &R::setEnableOutput, py::arg("enableOutput"))
      .def("setModeIndex", &R::setModeIndex, py::arg("modeIndex"))
      .def("setNumOfModes", &R::setNumOfModes, py::arg("numOfModes"))
      .def("setNumOfSamplesPerMode", &R::setNumOfSamplesPerMode, py::arg("numOfSamplesPerMode"))
      .def("setNumOfParticles", &R::setNumOfParticles, py::arg("numOfParticles"))
      .def("setNumOfClusters", &R::setNumOfClusters, py::arg("numOfClusters"))
      .def("setMaxStdDev", &R::setMaxStdDev, py::arg("maxStdDev"))
      .def("setMaxVarianceCaptured", &R::setMaxVarianceCaptured, py::arg("maxVarianceCaptured"))
      .def("setMaxAngleDegrees", &R::setMaxAngleDegrees, py::arg("maxAngleDegrees"))
      .def("surface", &R::surface, py::arg("localPointsFiles"))
      .def("samplesAlongPCAModes", &R::samplesAlongPCAModes, py::arg("worldPointsFiles"))
      .def("meanSurface", &R::meanSurface, py::arg("distanceTransformFiles"), py::arg("localPointsFiles"),
           py::arg("worldPointsFiles"));
}

}  // namespace

void register_ParticleSystem(py::module_& m) {
  using PSE = ParticleSystemEvaluation;
  py::class_<PSE>(m, "ParticleSystem")
      .def(py::init<const Names&>())
      .def("ShapeAsPointSet", &shapeAsPointSet, "Return the particle pointset [Nx3] of the specified shape",
           py::arg("id_shape"))
      .def("Particles", [](const PSE& self) -> Eigen::MatrixXd { return self.Particles(); })
      .def("Paths", &PSE::Paths)
      .def("N", &PSE::N)
      .def("D", &PSE::D)
      .def("ExactCompare", &PSE::ExactCompare)
      .def("EvaluationCompare", &PSE::EvaluationCompare);
}

void register_ShapeEvaluation(py::module_& m) {
  // The library reports progress on the calling thread only, never from a worker: the
  // call keeps the interpreter lock, so a worker calling into Python would wait forever.
  using SE = ShapeEvaluation;
  py::class_<SE>(m, "ShapeEvaluation")
      .def_static("ComputeCompactness", &SE::ComputeCompactness,
                  "Computes the compactness measure for a particle system", py::arg("particleSystem"),
                  py::arg("nModes"), py::arg("saveTo") = "")
      .def_static("ComputeGeneralization", &SE::ComputeGeneralization,
                  "Computes the generalization measure for a particle system", py::arg("particleSystem"),
                  py::arg("nModes"), py::arg("saveTo") = "")
      .def_static("ComputeSpecificity", &SE::ComputeSpecificity,
                  "Computes the specificity measure for a particle system", py::arg("particleSystem"),
                  py::arg("nModes"), py::arg("saveTo") = "")
      .def_static("ComputeFullCompactness", &SE::ComputeFullCompactness,
                  "Computes the compactness measure for a particle system, all modes", py::arg("particleSystem"),
                  py::arg("progress_callback") = py::none())
      .def_static("ComputeFullGeneralization", &SE::ComputeFullGeneralization,
                  "Computes the generalization measure for a particle system, all modes", py::arg("particleSystem"),
                  py::arg("progress_callback") = py::none())
      .def_static("ComputeFullSpecificity", &SE::ComputeFullSpecificity,
                  "Computes the specificity measure for a particle system, all modes", py::arg("particleSystem"),
                  py::arg("progress_callback") = py::none());
}

void register_ParticleShapeStatistics(py::module_& m) {
  using PSS = ParticleShapeStatistics;
  py::class_<PSS>(m, "ParticleShapeStatistics")
      .def(py::init<>())
      .def(
          "PCA",
          [](PSS& self, const ParticleSystemEvaluation& particleSystem, int domainsPerShape) {
            return self.DoPCA(particleSystem, domainsPerShape);
          },
          "calculates the eigen values and eigen vectors of the data", py::arg("particleSystem"),
          py::arg("domainsPerShape") = 1)
      .def("principalComponentProjections", &PSS::PrincipalComponentProjections,
           "projects the original data on the calculated principal components")
      .def("sampleSize", &PSS::SampleSize, "returns the sample size of the particle system")
      .def("numDims", &PSS::NumberOfDimensions, "returns the number of features of the particle system")
      .def(
          "eigenVectors", [](const PSS& self) -> Eigen::MatrixXd { return self.Eigenvectors(); },
          "returns the eigenvectors")
      .def(
          "eigenValues", [](const PSS& self) { return self.Eigenvalues(); }, "return the eigen values")
      .def(
          "pcaLoadings", [](const PSS& self) -> Eigen::MatrixXd { return self.PCALoadings(); },
          "returns the  coefficients of the linear combination of        the original variables from which the "
          "principal        components are constructed")
      .def(
          "percentVarByMode", [](const PSS& self) { return self.PercentVarianceByMode(); },
          "return the variance accounted for by the principal components");
}

void register_Analyze(py::module_& m) {
  // Every argument is positional. The shapes and particle sets that get_shapes,
  // get_shape_points, get_mode_shape and create_shape_from_points exchange have no
  // Python class: pybind11 refuses them with its TypeError.
  py::class_<Analyze>(m, "Analyze")
      // A subject whose constraints cannot be read is refused, as the analyze command
      // refuses it, instead of analysing the subjects before it alone.
      .def(py::init([](std::shared_ptr<Project> project) {
        auto analyze = std::make_unique<Analyze>(std::move(project));
        analyze->require_all_subjects();
        return analyze;
      }))
      .def("get_mean_shape", &meanShapeMesh)
      .def("run_offline_analysis", &Analyze::run_offline_analysis)
      .def("get_shapes", &Analyze::get_shapes)
      .def("get_num_modes", &Analyze::get_num_modes)
      .def("get_mean_shape_points",
           [](Analyze& self) -> Eigen::VectorXd { return self.get_mean_shape_points().get_combined_global_particles(); })
      .def("get_shape_points", &Analyze::get_shape_points)
      .def("get_mode_shape", &Analyze::get_mode_shape)
      .def("groups_active", &Analyze::groups_active)
      .def("get_subject_features",
           [](Analyze& self, int index, std::string name) -> Eigen::VectorXf {
             const std::vector<float> values = self.get_subject_features(index, std::move(name));
             return Eigen::Map<const Eigen::VectorXf>(values.data(), static_cast<Eigen::Index>(values.size()));
           })
      .def("get_num_subjects", &Analyze::get_num_subjects)
      .def("get_num_particles", &Analyze::get_num_particles)
      .def("create_shape_from_points", &Analyze::create_shape_from_points);
}

void register_ReconstructSurface(py::module_& m) {
  defineReconstructSurface<ThinPlateSplineTransform>(m, "ReconstructSurface_ThinPlateSplineTransform");
  defineReconstructSurface<RBFSSparseTransform>(m, "ReconstructSurface_RBFSSparseTransform");
}

}  // namespace python
}  // namespace zorvane
