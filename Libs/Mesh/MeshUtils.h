#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "Mesh/Mesh.h"
#include "Common/Region.h"

class vtkDoubleArray;
class vtkMatrix4x4;
class vtkTransform;

namespace zorvane {

//! Serialises every mesh file read and write that goes through MeshUtils: VTK's mesh
//! readers and writers are not safe to run concurrently. Not recursive.
extern std::mutex mesh_mutex;

//! Mesh helpers; every member is static.
class MeshUtils {
 public:
  //! Reads a mesh file while mesh_mutex is held; reader errors pass through.
  static Mesh threadSafeReadMesh(std::string filename);
  //! Writes the mesh (text form where the format has one) while mesh_mutex is held.
  static void threadSafeWriteMesh(std::string filename, Mesh mesh);

  //! ICP of source onto target with the landmark transform of align (any value other
  //! than Rigid and Similarity is affine). With meshTransform the matrix maps source
  //! onto target (centroids matched first); without it, its inverse, for resampling
  //! images. Throws std::invalid_argument for a mesh without points.
  static vtkSmartPointer<vtkMatrix4x4> createICPTransform(const Mesh source, const Mesh target,
                                                          Mesh::AlignmentType align, const unsigned iterations,
                                                          bool meshTransform);

  //! Union of the bounding boxes of the mesh files (read without mesh_mutex); center is
  //! not used.
  static PhysicalRegion boundingBox(const std::vector<std::string>& filenames, bool center = false);
  //! Union of the bounding boxes of the meshes; center is not used.
  static PhysicalRegion boundingBox(const std::vector<std::reference_wrapper<const Mesh>>& meshes,
                                    bool center = false);

  //! Index of the mesh with the smallest mean distance to all others after rigid ICP
  //! (pairs run in parallel on private copies; the meshes are not changed). 0 for fewer
  //! than two meshes; the first minimum on ties.
  static int findReferenceMesh(std::vector<Mesh>& meshes);

  // ---- open surfaces and shared boundaries (MeshBoundaryExtraction.cpp) ----

  //! The first boundary loop of the mesh as a closed polyline: one point per loop vertex
  //! in loop order and one line cell per loop edge, the last closing the loop. Cells
  //! follow the loop order when its first two vertices turn clockwise in the y-z plane
  //! (see is_clockwise), else they run the other way. Throws std::invalid_argument
  //! "Mesh has no boundary loop" for a closed mesh.
  static Mesh boundaryLoopExtractor(Mesh mesh);

  //! Splits two meshes that touch along part of their surfaces: [0] the left mesh
  //! without the shared part, its boundary moved onto the boundary of [2]; [1] the right
  //! mesh without the shared part; [2] the shared part as cut from the right mesh. A
  //! vertex is on the other surface when its squared distance to it is at most tol.
  //! Throws std::runtime_error when any piece is empty, std::invalid_argument "Mesh has
  //! no boundary loop" when the left remainder or the shared part is closed.
  static std::tuple<Mesh, Mesh, Mesh> sharedBoundaryExtractor(const Mesh& mesh_l, const Mesh& mesh_r, double tol);

  // ---- normals and vector-field view (MeshNormals.cpp) ----

  //! Computes point and cell normals on every mesh; without forceRegen a mesh that
  //! already has the point field "Normals" is left as it is.
  static void generateNormals(const std::vector<std::reference_wrapper<Mesh>>& meshes, bool forceRegen);

  //! Reads the files and returns their mean normals (see the mesh form); with
  //! autoGenerateNormals, meshes without "Normals" get them computed first.
  static vtkSmartPointer<vtkDoubleArray> computeMeanNormals(const std::vector<std::string>& filenames,
                                                            bool autoGenerateNormals);

  //! "MeanNormals": per vertex the unit vector whose polar and azimuthal angles are the
  //! circular means of those of the meshes' "Normals" at that vertex.
  static vtkSmartPointer<vtkDoubleArray> computeMeanNormals(
      const std::vector<std::reference_wrapper<const Mesh>>& meshes);

  // The debugging view of a mesh's face vectors draws, so it is a library of its own:
  // MeshView/VectorFieldView.h.
};

// ---- building blocks of the shared boundary extraction ----

//! Faces of (V, F) whose three vertices lie within tol (squared distance) of (Vo, Fo):
//! returns (shared V, shared F, remaining V, remaining F), each compacted.
std::tuple<Eigen::MatrixXd, Eigen::MatrixXi, Eigen::MatrixXd, Eigen::MatrixXi> find_shared_surface(
    const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& Vo, const Eigen::MatrixXi& Fo,
    double tol);

//! The sub-mesh of the listed faces, vertices renumbered in their input order.
std::tuple<Eigen::MatrixXd, Eigen::MatrixXi> shared_into_eigen_mesh(const std::vector<int>& faces,
                                                                   const Eigen::MatrixXd& V,
                                                                   const Eigen::MatrixXi& F);

//! The sub-mesh of all faces not listed, vertices renumbered in their input order.
std::tuple<Eigen::MatrixXd, Eigen::MatrixXi> rem_into_eigen_mesh(const std::vector<int>& faces,
                                                                const Eigen::MatrixXd& V,
                                                                const Eigen::MatrixXi& F);

//! Copies (V1, F1) into (Vout, Fout) and moves every vertex of the first boundary loop of
//! mesh 1 to its closest point on the first boundary loop of mesh 2. Throws
//! std::invalid_argument "Mesh has no boundary loop" when either mesh is closed.
void move_to_boundary(const Eigen::MatrixXd& V1, const Eigen::MatrixXi& F1, const Eigen::MatrixXd& V2,
                      const Eigen::MatrixXi& F2, Eigen::MatrixXd& Vout, Eigen::MatrixXi& Fout);

//! True when the angle about the loop's y-z centroid decreases from its first vertex to
//! its second (x is ignored); false for a loop of fewer than two vertices.
bool is_clockwise(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const std::vector<int>& loop);

//! True when either matrix has no entries.
bool is_empty(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

// ---- debugging helpers (MeshNormals.cpp) ----

//! out[k] = (a[k] + b[k]) / 3 for k = 0, 1, 2.
void CreateArrowMidPoint(double* out, const double* a, const double* b);
//! The label and a line end, then every value followed by a blank, then a line end.
void PrintArray(std::string label, const double* values, int count);
//! Orientation, position and scale of the transform, through PrintArray.
void PrintTransformParams(vtkSmartPointer<vtkTransform> transform);
//! The label, then the four rows of the matrix, then an empty line.
void Print4x4Matrix(std::string label, vtkSmartPointer<vtkMatrix4x4> matrix);

}  // namespace zorvane
