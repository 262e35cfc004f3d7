// Mesh: construction, files, processing, transforms, distances, fields, conversions to
// images and queries, with the five enumerations nested in the class; MeshWarper and the
// static MeshUtils. One file for the three classes: each pybind11 file costs its own
// parse of the binding headers.
//
// Methods that change the mesh return the library's reference to it: pybind11 finds the
// Python object that already wraps that mesh, so the call gives back self and chains.
// Surfaces the library returns are wrapped by the Mesh constructor from a surface, which
// shares the surface instead of copying it.

#include <pybind11/eigen.h>
#include <pybind11/stl.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Region.h"
#include "Common/Zorvane.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Mesh/MeshUtils.h"
#include "Mesh/MeshWarper.h"
#include "Module/ArrayConversions.h"
#include "Module/BindingHelpers.h"
#include "Module/ModuleBindings.h"
#include "Utils/EigenUtils.h"

namespace py = pybind11;

namespace zorvane {
namespace python {

namespace {

using Floats = std::vector<double>;
using RowMajor44 = Eigen::Matrix<double, 4, 4, Eigen::RowMajor>;
using Names = std::vector<std::string>;
// Lists of references to the meshes the Python objects hold (no copies): the library
// reads them, or changes them in place. A None in the list fails the conversion.
using ConstMeshes = std::vector<std::reference_wrapper<const Mesh>>;
using Meshes = std::vector<std::reference_wrapper<Mesh>>;

const char* const clipDoc = "clips a mesh using a cutting plane";
const char* const boundingBoxDoc = "calculate bounding box incrementally for meshes";
const char* const meanNormalsDoc = "computes average normals for each point in given set of meshes";

// Takes the pointer by value, and both callers pass the library's result straight in. A caller
// that kept a reference of its own would leave two holders, and the buffer could no longer be
// given away.
py::array meanNormals(vtkSmartPointer<vtkDoubleArray> normals) {
  // The local pointer is the array's only holder, so NumPy takes the buffer over.
  return arrToPy(normals.GetPointer(), ArrayTransfer::Move);
}

itk::Size<3u> readPadding(const std::vector<std::uint64_t>& values) {
  // Checked before the loop because values[i] has no bounds check: a list of two would be read
  // past its end.
  requireThreeValues(values.size());
  // itk::Size leaves its components uninitialized when declared like this; the loop assigns all
  // three.
  itk::Size<3u> padding;
  for (unsigned i = 0; i < 3; i++) padding[i] = values[i];
  return padding;
}

std::string printed(const Mesh& mesh) {
  std::ostringstream os;
  os << mesh;
  return os.str();
}

// The 4x4 matrix in VTK's layout (translation in column 3). A matrix meant for images
// maps the other way round: its inverse moves the points.
Mesh& applyMatrix(Mesh& mesh, const Eigen::Matrix4d& transform, bool imageTransform) {
  // Matrix4d stores its columns one after another, VTK its rows. Converting to RowMajor44 keeps
  // each coefficient at its row and column and changes the storage alone: the x translation m(0,3)
  // sits at offset 12 before and at offset 3 after. Reading the column-major memory as rows would
  // transpose the matrix. With imageTransform, a matrix that shifts by +5 moves the points by -5.
  const RowMajor44 m = imageTransform ? RowMajor44(invertTransformMatrix(transform)) : RowMajor44(transform);
  return mesh.applyTransform(eigen44ToVtkTransform(m));
}

// Index i in both returned arrays belongs to vertex i of mesh, while the ids refer to target:
// faces with PointToCell, vertices with PointToPoint.
py::tuple distanceArrays(const Mesh& mesh, const Mesh& target, Mesh::DistanceMethod method) {
  auto arrays = mesh.distance(target, method);
  py::array distances = arrToPy(arrays[0], ArrayTransfer::Move);
  py::array ids = arrToPy(arrays[1], ArrayTransfer::Move);
  return py::make_tuple(distances, ids);
}

// The library reports the distance and the face through reference arguments. The tuple carries the
// closest point and the face id; the distance is left out and can be worked out from the two
// points.
py::tuple closestPoint(const Mesh& mesh, const Floats& point) {
  double distance = 0.0;
  // No face has the id -1, so a value the library leaves untouched cannot be mistaken for face 0.
  vtkIdType face = -1;
  const Point closest = mesh.closestPoint(readPoint(point), distance, face);
  // closest is a local, so its coordinates are copied into an array of their own. The width of
  // vtkIdType is chosen when VTK is built; the cast fixes it at 64 bits for Python.
  return py::make_tuple(copyToArray3<double>(closest), static_cast<std::int64_t>(face));
}

// Serves the overload for a list of points. An empty list passed by position does not arrive here:
// it also converts to a list of numbers, so the landmark overload, defined earlier, takes it.
py::array geodesicToCurve(const Mesh& mesh, const std::vector<Floats>& curve) {
  std::vector<Point> points;
  points.reserve(curve.size());
  for (const auto& p : curve) points.push_back(readPoint(p));
  return arrToPy(mesh.geodesicDistance(points), ArrayTransfer::Move);
}

// export_values also places the values in the class itself, so Mesh.Point works as well as
// Mesh.FieldType.Point. The five enumerations share that one scope, so a new value must not repeat
// the name of another value or of a method.
void registerEnumerations(py::class_<Mesh>& mesh) {
  py::enum_<Mesh::FieldType>(mesh, "FieldType")
      .value("Point", Mesh::Point)
      .value("Face", Mesh::Face)
      .export_values();
  // Listed by growing freedom: rigid allows rotation and translation, similarity adds one uniform
  // scale, affine adds uneven scaling and shear. Rigid keeps the size of the mesh; Similarity, the
  // default of createTransform, may change it.
  py::enum_<Mesh::AlignmentType>(mesh, "AlignmentType")
      .value("Rigid", Mesh::Rigid)
      .value("Similarity", Mesh::Similarity)
      .value("Affine", Mesh::Affine)
      .export_values();
  // PointToPoint measures to the nearest vertex, PointToCell to the nearest place on a face, so
  // the second is never larger. For the point (1,1,1) and the triangle (0,0,0), (3,0,0), (0,3,0)
  // they give about 1.73 and 1.
  py::enum_<Mesh::DistanceMethod>(mesh, "DistanceMethod")
      .value("PointToPoint", Mesh::PointToPoint)
      .value("PointToCell", Mesh::PointToCell)
      .export_values();
  // On a sphere of radius 2 both principal curvatures have size 0.5, so the Gaussian value, their
  // product, is 0.25 and the mean has size 0.5.
  py::enum_<Mesh::CurvatureType>(mesh, "CurvatureType")
      .value("Principal", Mesh::Principal)
      .value("Gaussian", Mesh::Gaussian)
      .value("Mean", Mesh::Mean)
      .export_values();
  // Butterfly keeps the original vertices in place, while Loop moves them and smooths the shape.
  // Either scheme splits a triangle into four per pass: 1000 faces become 4000 after one pass and
  // 16000 after two.
  py::enum_<Mesh::SubdivisionType>(mesh, "SubdivisionType")
      .value("Butterfly", Mesh::Butterfly)
      .value("Loop", Mesh::Loop)
      .export_values();
}

// Construction, copies, files, operators and the in-place filters, transforms and clips.
void defineProcessing(py::class_<Mesh>& mesh) {
  // is_operator makes == or += with something other than a mesh return NotImplemented, so mesh ==
  // 3 is False rather than a TypeError. Defining __eq__ without __hash__ makes pybind11 mark the
  // class unhashable, so a mesh cannot be a dictionary key. __iadd__ has to return the reference
  // to self, since Python binds the left-hand name to whatever comes back.
  mesh.def(py::init<const std::string&>())
      .def(py::init<Mesh::MeshType>())
      .def("__eq__", [](const Mesh& self, const Mesh& other) { return self.compare(other, -1.0); },
           py::is_operator())
      .def("__iadd__", [](Mesh& self, const Mesh& other) -> Mesh& { return self += other; }, py::is_operator())
      .def(py::init<const Eigen::MatrixXd&, const Eigen::MatrixXi&>())
      .def("__repr__", &printed)
      .def("copy", [](const Mesh& self) { return Mesh(self); })
      .def("write", &Mesh::write, "writes mesh, format specified by filename extension", py::arg("pathname"),
           py::arg("binaryFile") = false)
      .def("coverage", &Mesh::coverage,
           "determines coverage between current mesh and another mesh (e.g. acetabular cup / femoral head)",
           py::arg("otherMesh"), py::arg("allowBackIntersections") = true, py::arg("angleThreshold") = 0,
           py::arg("backSearchRadius") = 0)
      .def("smooth", &Mesh::smooth, "applies laplacian smoothing", py::arg("iterations") = 0,
           py::arg("relaxation") = 0.0)
      .def("smoothSinc", &Mesh::smoothSinc, "applies windowed sinc smoothing", py::arg("iterations") = 0,
           py::arg("passband") = 0.0)
      .def("remesh", &Mesh::remesh,
           "applies remeshing using approximated centroidal voronoi diagrams for a given number of vertices and "
           "adaptivity",
           py::arg("numVertices"), py::arg("adaptivity"))
      .def("remeshPercent", &Mesh::remeshPercent,
           "applies remeshing using approximated centroidal voronoi diagrams for a given percentage of vertices and "
           "adaptivity",
           py::arg("percentage"), py::arg("adaptivity"))
      .def("invertNormals", &Mesh::invertNormals, "handle flipping normals")
      .def("reflect",
           [](Mesh& self, const Axis& axis, const Floats& origin) -> Mesh& {
             // Image.reflect mirrors about the image center, this one about origin, (0,0,0) by
             // default. A mesh lying away from there ends up elsewhere in space; pass its center
             // to reflect it in place.
             return self.reflect(axis, readVector(origin));
           },
           "reflect meshes with respect to a specified center and specific axis", py::arg("axis"),
           py::arg("origin") = Floats{0.0, 0.0, 0.0})
      .def("createTransform",
           [](const Mesh& self, const Mesh& target, Mesh::AlignmentType align, unsigned iterations) {
             // self is const here: the mesh stays where it is and Python gets a matrix. Moving the
             // mesh takes a separate call to applyTransform.
             return vtkTransformToEigen(self.createTransform(target, align, iterations));
           },
           "creates a transform using specified AlignmentType (Mesh.Rigid, Mesh.Similarity, Mesh.Affine) for "
           "specified number of iterations (default alignment: Similarity, default iterations: 10)",
           py::arg("target"), py::arg("align") = Mesh::Similarity, py::arg("iterations") = 10u)
      .def("applyTransform", &applyMatrix, "applies the given transformation to the mesh", py::arg("transform"),
           py::arg("imageTransform") = false)
      .def("rotate", &Mesh::rotate, "rotate using axis by angle (in degrees)", py::arg("angle"), py::arg("axis"))
      .def("fillHoles", &Mesh::fillHoles, "finds holes in a mesh and closes them", py::arg("hole_size") = 1000)
      .def("probeVolume", &Mesh::probeVolume, "samples image data values at point locations specified by image",
           py::arg("image"))
      .def("clip",
           [](Mesh& self, const Floats& point, const Floats& normal) -> Mesh& {
             // Point first, then normal, the reverse of Image.clip. Two arguments select this
             // overload and three the next.
             return self.clip(makePlane(readPoint(point), readVector(normal)));
           },
           clipDoc, py::arg("point"), py::arg("normal"))
      .def("clip",
           [](Mesh& self, const Floats& o, const Floats& p1, const Floats& p2) -> Mesh& {
             return self.clip(makePlane(readPoint(o), readPoint(p1), readPoint(p2)));
           },
           clipDoc, py::arg("o"), py::arg("p1"), py::arg("p2"))
      .def("translate", [](Mesh& self, const Floats& v) -> Mesh& { return self.translate(readVector(v)); },
           "translates mesh", py::arg("v"))
      .def("scale", [](Mesh& self, const Floats& v) -> Mesh& { return self.scale(readVector(v)); }, "scale mesh",
           py::arg("v"))
      .def("boundingBox", &Mesh::boundingBox, "computes bounding box of current mesh")
      .def("fixElement", &Mesh::fixElement, "fix element winding of mesh");
}

// Distances, closest points, geodesics, curvature, normals, subdivision and images.
void defineGeometry(py::class_<Mesh>& mesh) {
  // The default PhysicalRegion() of toImage and toDistanceTransform is converted to a Python
  // object while this function runs, so that class has to be registered with pybind11 beforehand.
  mesh.def("distance", &distanceArrays,
           "computes closest distance from vertices of this mesh to target mesh, returning indices of faces or "
           "vertices in target mesh that contain closest points",
           py::arg("target"), py::arg("method") = Mesh::PointToCell)
      .def("clipClosedSurface",
           [](Mesh& self, const Floats& point, const Floats& normal) -> Mesh& {
             return self.clipClosedSurface(makePlane(readPoint(point), readVector(normal)));
           },
           "clips a mesh using a cutting plane resulting in a closed surface", py::arg("point"), py::arg("normal"))
      .def("computeNormals", &Mesh::computeNormals, "computes and adds oriented point and cell normals")
      .def("closestPoint", &closestPoint, "returns closest point to given point on mesh", py::arg("point"))
      .def("closestPointId",
           [](const Mesh& self, const Floats& point) { return self.closestPointId(readPoint(point)); },
           "returns closest point id in this mesh to the given point in space", py::arg("point"))
      .def("geodesicDistance", py::overload_cast<int, int>(&Mesh::geodesicDistance, py::const_),
           "computes geodesic distance between two vertices (specified by their indices) on mesh", py::arg("source"),
           py::arg("target"))
      .def("geodesicDistance",
           [](const Mesh& self, const Floats& landmark) {
             // The argument types choose the overload: geodesicDistance(4, 9) gives one number for
             // two vertex ids, a flat list [x, y, z] lands here, and a list of lists fails the
             // conversion to Floats and falls through to geodesicToCurve.
             return arrToPy(self.geodesicDistance(readPoint(landmark)), ArrayTransfer::Move);
           },
           "computes geodesic distance between a point (landmark) and each vertex on mesh", py::arg("landmark"))
      .def("geodesicDistance", &geodesicToCurve,
           "computes geodesic distance between a set of points (curve) and all vertices on mesh", py::arg("curve"))
      .def("curvature",
           [](const Mesh& self, Mesh::CurvatureType type) {
             return arrToPy(self.curvature(type), ArrayTransfer::Move);
           },
           "computes and adds curvature (principal (default) or gaussian or mean)", py::arg("type") = Mesh::Principal)
      .def("applySubdivisionFilter", &Mesh::applySubdivisionFilter,
           "applies subdivision filter (butterfly (default) or loop)", py::arg("type") = Mesh::Butterfly,
           py::arg("subdivision") = 1)
      .def("toImage",
           [](const Mesh& self, const PhysicalRegion& region, const Floats& spacing) {
             // Spacing is not a position; readPoint merely turns the three numbers into the type
             // the library takes. With a spacing of 0.5 along x, a region 10 units wide spans
             // about 20 pixels on that axis.
             return self.toImage(region, readPoint(spacing));
           },
           "rasterizes specified region to create binary image of desired dims (default: unit spacing)",
           py::arg("region") = PhysicalRegion(), py::arg("spacing") = Floats{1.0, 1.0, 1.0})
      .def("toDistanceTransform",
           [](const Mesh& self, const PhysicalRegion& region, const Floats& spacing,
              const std::vector<std::uint64_t>& padding) {
             // Padding counts pixels, not physical units, so its physical width follows the
             // spacing: 2 pixels at spacing 0.5 cover 1 unit.
             return self.toDistanceTransform(region, readPoint(spacing), readPadding(padding));
           },
           "converts specified region to distance transform image with specified spacing and padding (default: unit "
           "spacing and 1 pixel of padding)",
           py::arg("region") = PhysicalRegion(), py::arg("spacing") = Floats{1.0, 1.0, 1.0},
           py::arg("padding") = std::vector<std::uint64_t>{1, 1, 1});
}

// Queries, point and face fields, and thickness.
void defineQueriesAndFields(py::class_<Mesh>& mesh) {
  // Single points and faces are copied into small arrays, so writing to what center or getPoint
  // returns does not move the mesh. Fields differ: setField and getField pass memory between NumPy
  // and VTK without a copy.
  mesh.def("center", [](const Mesh& self) { return copyToArray3<double>(self.center()); }, "center of mesh")
      .def("centerOfMass", [](const Mesh& self) { return copyToArray3<double>(self.centerOfMass()); },
           "center of mass of mesh")
      .def("numPoints", &Mesh::numPoints, "number of points")
      .def("numFaces", &Mesh::numFaces, "number of faces")
      .def("points", &Mesh::points, "matrix with number of points with (x,y,z) coordinates of each point")
      .def("faces", &Mesh::faces,
           "matrix with number of faces with indices of the three points from which each face is composed")
      .def("getPoint", [](const Mesh& self, int id) { return copyToArray3<double>(self.getPoint(id)); },
           "(x,y,z) coordinates of vertex at given index", py::arg("id"))
      .def("getFace", [](const Mesh& self, int id) { return copyToArray3<std::int32_t>(self.getFace(id)); },
           "return indices of the three points with which the face at the given index is composed", py::arg("id"))
      .def("getFieldNames", &Mesh::getFieldNames, "print all field names in mesh")
      // The mesh takes over the array's buffer; the array stops owning it.
      .def("setField",
           [](Mesh& self, const std::string& name, py::array& array, Mesh::FieldType type) -> Mesh& {
             // The array comes in as a non-const reference because giving up its buffer changes
             // the Python object itself. A slice such as a[::2] is a view on another array and has
             // no buffer of its own to give.
             return self.setField(name, numpyToVtkArray(array, true), type);
           },
           "sets the given field for points with array", py::arg("name"), py::arg("array"), py::arg("type"))
      // A view of the field's memory that keeps the field alive.
      .def("getField",
           [](const Mesh& self, const std::string& name, Mesh::FieldType type) {
             // Move does not fit here: the mesh goes on using the field, so its memory cannot be
             // given away.
             return arrToPy(self.getField(name, type), ArrayTransfer::Share);
           },
           "gets the field", py::arg("name"), py::arg("type"))
      .def("setFieldValue", &Mesh::setFieldValue, "sets the given index of field to value", py::arg("name"),
           py::arg("idx"), py::arg("value"))
      .def("getFieldValue", &Mesh::getFieldValue, "gets the value at the given index of field", py::arg("name"),
           py::arg("idx"))
      .def("getMultiFieldValue", &Mesh::getMultiFieldValue, "gets the vector value at the given index of field",
           py::arg("name"), py::arg("idx"))
      .def("compareField", &Mesh::compareField, "compares two meshes based on fields", py::arg("other_mesh"),
           py::arg("name1"), py::arg("name2") = std::string(), py::arg("eps") = -1.0)
      .def("computeThickness", &Mesh::computeThickness, "Computes cortical thickness", py::arg("ct"),
           py::arg("dt") = py::none(), py::arg("maxDist") = 10000, py::arg("medianRadius") = 5.0,
           py::arg("distanceMesh") = std::string());
}

}  // namespace

void register_Mesh(py::module_& m) {
  py::class_<Mesh> mesh(m, "Mesh");
  // Before any method, so that the generated signatures name them by their Python names.
  registerEnumerations(mesh);
  // These three calls may run in any order, since the overloads of a name sit together within one
  // of them. Splitting a name across two would make its dispatch order depend on the sequence
  // here.
  defineProcessing(mesh);
  defineGeometry(mesh);
  defineQueriesAndFields(mesh);
}

// The warper keeps state between calls. generateWarp stores the reference and computes the warp
// matrix; buildMesh then applies that matrix to new particle positions, and extractLandmarks reads
// landmarks off a mesh built this way, so generateWarp has to come first. With 5000 vertices and
// 128 control points the matrix is 5000x128, and multiplied by 128x3 positions it gives 5000x3
// vertices. Particles must therefore be in the same order as the reference particles.
void register_MeshWarper(py::module_& m) {
  py::class_<MeshWarper>(m, "MeshWarper")
      .def(py::init<>())
      .def_static("prepareMesh", [](const Mesh& mesh) { return Mesh(MeshWarper::prep_mesh(mesh.polyData())); },
                  "Return the prepared mesh used for warping (before vertices were inserted).", py::arg("mesh"))
      .def("generateWarp",
           [](MeshWarper& self, const Mesh& referenceMesh, const Eigen::MatrixXd& referenceParticles) {
             // The empty 0x0 matrix stands for no landmarks. The number of arguments separates
             // this overload from the next one.
             self.set_reference_mesh(referenceMesh.polyData(), referenceParticles, Eigen::MatrixXd());
             // generate_warp takes no arguments and works from what the object holds, so the
             // reference must be set first. Its result goes back to Python unchanged.
             return self.generate_warp();
           },
           "Assign the reference mesh/particles (matrix [Nx3]) and pre-compute the warping", py::arg("reference_mesh"),
           py::arg("reference_particles"))
      .def("generateWarp",
           [](MeshWarper& self, const Mesh& referenceMesh, const Eigen::MatrixXd& referenceParticles,
              const Eigen::MatrixXd& landmarks) {
             // Landmarks have to be supplied here for getLandmarksMap and extractLandmarks to have
             // any to work with.
             self.set_reference_mesh(referenceMesh.polyData(), referenceParticles, landmarks);
             return self.generate_warp();
           },
           "Assign the reference mesh/particles (matrix [Nx3]) and landmarks (matrix [Nx3]) and pre-compute the "
           "warping",
           py::arg("reference_mesh"), py::arg("reference_particles"), py::arg("landmarks"))
      .def("getReferenceMesh", [](const MeshWarper& self) { return Mesh(self.get_reference_mesh()); },
           "Return the mesh used for warping.")
      .def("getReferenceParticles",
           [](const MeshWarper& self) { return Eigen::MatrixXd(self.get_reference_particles()); },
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

// Lists of names and lists of meshes share the method names: ["a.vtk", "b.vtk"] takes the first
// boundingBox, while a list of Mesh objects fails the conversion to strings and takes the second.
// The mesh lists refer to the objects Python holds, so the normals added by generateNormals appear
// on the caller's own meshes.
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
                    // With file names the caller has no mesh to prepare, so a flag, on by default,
                    // lets the library generate the normals. The overload for meshes has no such
                    // flag; run generateNormals on them first if they carry none.
                    return meanNormals(MeshUtils::computeMeanNormals(filenames, autoGenerateNormals));
                  },
                  meanNormalsDoc, py::arg("filenames"), py::arg("autoGenerateNormals") = true)
      .def_static("computeMeanNormals",
                  [](const ConstMeshes& meshes) { return meanNormals(MeshUtils::computeMeanNormals(meshes)); },
                  meanNormalsDoc, py::arg("meshes"));
}

}  // namespace python
}  // namespace zorvane
