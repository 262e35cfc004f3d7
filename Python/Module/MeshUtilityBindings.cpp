// MeshWarper and the static MeshUtils. Surfaces the library returns are wrapped by the
// Mesh constructor from a surface, which shares the surface instead of copying it.

#include <pybind11/eigen.h>
#include <pybind11/stl.h>

#include <vtkDoubleArray.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "Common/Region.h"
#include "Mesh/Mesh.h"
#include "Mesh/MeshUtils.h"
#include "Mesh/MeshWarper.h"
#include "Module/ArrayConversions.h"
#include "Module/ModuleBindings.h"

namespace py = pybind11;

namespace zorvane {
namespace python {

namespace {

using Names = std::vector<std::string>;
// Lists of references to the meshes the Python objects hold (no copies): the library
// reads them, or changes them in place. A None in the list fails the conversion.
using ConstMeshes = std::vector<std::reference_wrapper<const Mesh>>;
using Meshes = std::vector<std::reference_wrapper<Mesh>>;

// Both boundingBox overloads share this text, so the help reads the same for file names and for
// meshes.
const char* const boundingBoxDoc = "calculate bounding box incrementally for meshes";
// Also shared by two overloads, although only the one over file names has the autoGenerateNormals
// flag.
const char* const meanNormalsDoc = "computes average normals for each point in given set of meshes";

// Both computeMeanNormals overloads end here. The pointer is taken by value and should be given a
// temporary: a caller that kept its own copy would still hold the array after NumPy had taken its
// buffer.
py::array meanNormals(vtkSmartPointer<vtkDoubleArray> normals) {
  // The local pointer is the array's only holder, so NumPy takes the buffer over.
  return arrToPy(normals.GetPointer(), ArrayTransfer::Move);
}

}  // namespace

// The reference must be set through generateWarp before buildMesh or the getters have a warp to
// work with. Matrix arguments arrive as Eigen copies of the NumPy arrays, so later edits in Python
// do not reach the warper. The shape is taken as given: a 1-D array of 6 values arrives as 6x1, so
// two points have to be passed as 2x3. The getters for matrices return values, which gives Python
// arrays independent of the warper.
void register_MeshWarper(py::module_& m) {
  // The two generateWarp overloads differ in their number of arguments, so a call with landmarks
  // can only match the second.
  py::class_<MeshWarper>(m, "MeshWarper")
      .def(py::init<>())
      .def_static("prepareMesh", [](const Mesh& mesh) { return Mesh(MeshWarper::prep_mesh(mesh.polyData())); },
                  "Return the prepared mesh used for warping (before vertices were inserted).", py::arg("mesh"))
      .def("generateWarp",
           [](MeshWarper& self, const Mesh& referenceMesh, const Eigen::MatrixXd& referenceParticles) {
             // The 0x0 matrix stands for no landmarks. The reference has to be stored first,
             // because generate_warp takes no arguments and works from what the warper holds.
             self.set_reference_mesh(referenceMesh.polyData(), referenceParticles, Eigen::MatrixXd());
             return self.generate_warp();
           },
           "Assign the reference mesh/particles (matrix [Nx3]) and pre-compute the warping", py::arg("reference_mesh"),
           py::arg("reference_particles"))
      .def("generateWarp",
           [](MeshWarper& self, const Mesh& referenceMesh, const Eigen::MatrixXd& referenceParticles,
              const Eigen::MatrixXd& landmarks) {
             // Landmarks are handed over together with the mesh and particles, so each
             // generateWarp call replaces the whole input; a later call without them passes an
             // empty matrix again.
             self.set_reference_mesh(referenceMesh.polyData(), referenceParticles, landmarks);
             // The result of the computation becomes the return value of the Python call.
             return self.generate_warp();
           },
           "Assign the reference mesh/particles (matrix [Nx3]) and landmarks (matrix [Nx3]) and pre-compute the "
           "warping",
           py::arg("reference_mesh"), py::arg("reference_particles"), py::arg("landmarks"))
      .def("getReferenceMesh", [](const MeshWarper& self) { return Mesh(self.get_reference_mesh()); },
           "Return the mesh used for warping.")
      .def("getReferenceParticles", [](const MeshWarper& self) { return Eigen::MatrixXd(self.get_reference_particles()); },
           "Return the particles used for warping.")
      .def("hasBadParticles", &MeshWarper::has_bad_particles, "Return true if warping has removed any bad particle(s).")
      .def("getWarpMatrix", [](const MeshWarper& self) { return Eigen::MatrixXd(self.get_warp_matrix()); },
           "Return the warping matrix (Vertices = Warp * Control).")
      .def("getLandmarksMap", [](const MeshWarper& self) { return self.get_landmarks_map(); },
           "Return the map of landmarks to vertices.")
      .def("getGoodParticlesIndices", [](const MeshWarper& self) { return self.get_good_particle_indices(); },
           "Return the indexes of good particles.")
      .def("buildMesh",
           [](MeshWarper& self, const Eigen::MatrixXd& particles) { return Mesh(self.build_mesh(particles)); },
           "Build the mesh from particle positions (matrix [Nx3])", py::arg("particles"))
      .def("extractLandmarks",
           [](MeshWarper& self, const Mesh& warpedMesh) { return self.extract_landmarks(warpedMesh.polyData()); },
           "Extract the landmarks from the warped mesh and return the landmarks (matrix [Nx3])",
           py::arg("warped_mesh"));
}

// pybind11 tries overloads in the order of their definition, so a list of strings takes the file
// name form, while a list of Mesh objects fails that conversion and goes on to the mesh form. A
// single string is not accepted as a list of names. computeMeanNormals(meshes, True) raises a
// TypeError, since the mesh form takes no flag. generateNormals changes the meshes that Python
// holds, so its effect is visible there without a returned list.
void register_MeshUtils(py::module_& m) {
  // No constructor: the methods are called on the class. An empty list matches the
  // overloads over file names, which come first.
  py::class_<MeshUtils>(m, "MeshUtils")
      .def_static("boundingBox", py::overload_cast<const Names&, bool>(&MeshUtils::boundingBox), boundingBoxDoc,
                  py::arg("filenames"), py::arg("center") = false)
      .def_static("boundingBox",
                  py::overload_cast<const ConstMeshes&, bool>(&MeshUtils::boundingBox),
                  boundingBoxDoc, py::arg("meshes"), py::arg("center") = false)
      // Copies: the library's worker threads never touch the Python-held meshes.
      .def_static("findReferenceMesh", &MeshUtils::findReferenceMesh, "find reference mesh from a set of meshes",
                  py::arg("meshes"))
      .def_static("boundaryLoopExtractor", &MeshUtils::boundaryLoopExtractor,
                  "for a mesh extracts the boundary loop and export the boundary loop as a contour .vtp file",
                  py::arg("mesh"))
      .def_static("sharedBoundaryExtractor",
                  [](const Mesh& left, const Mesh& right, float tol) {
                    // Both meshes are passed by reference, and None is refused for either. The
                    // tolerance is single precision: a Python float is narrowed on the way in, and
                    // the default 0.001f shows in Python as about 0.00100000005.
                    return MeshUtils::sharedBoundaryExtractor(left, right, tol);
                  },
                  "extract the shared boundary for the given left and right meshes and save the individual meshes",
                  py::arg("mesh_l"), py::arg("mesh_r"), py::arg("tol") = 0.001f)
      .def_static("generateNormals",
                  &MeshUtils::generateNormals,
                  "generates and adds normals for points and faces for each mesh in given set of meshes",
                  py::arg("meshes"), py::arg("forceRegen") = false)
      .def_static("computeMeanNormals",
                  [](const Names& filenames, bool autoGenerateNormals) {
                    // The returned pointer goes straight into meanNormals without a named copy,
                    // which keeps the array down to one holder on this side.
                    return meanNormals(MeshUtils::computeMeanNormals(filenames, autoGenerateNormals));
                  },
                  meanNormalsDoc, py::arg("filenames"), py::arg("autoGenerateNormals") = true)
      .def_static("computeMeanNormals",
                  [](const ConstMeshes& meshes) { return meanNormals(MeshUtils::computeMeanNormals(meshes)); },
                  meanNormalsDoc, py::arg("meshes"));
}

}  // namespace python
}  // namespace zorvane
