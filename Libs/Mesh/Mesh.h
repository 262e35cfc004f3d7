#pragma once

#include <Eigen/Core>
#include <itkPoint.h>
#include <itkSize.h>
#include <itkVector.h>
#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Common/Region.h"
#include "Common/Zorvane.h"

class vtkDataArray;
class vtkDataSet;
class vtkKdTreePointLocator;
class vtkPlane;
class vtkPoints;
class vtkPolyData;
class vtkStaticCellLocator;
class vtkTransform;

namespace zorvane {

class Image;
class Mesh;

namespace mesh {
// Casts its rays through the mesh's own cell locator (MeshComputeThickness.h).
void compute_thickness(Mesh& mesh, Image& ct, Image* dt, double maxDist, double medianRadius,
                       std::string distanceMesh);
}  // namespace mesh

//! Reads a surface file into VTK poly data, choosing the reader by suffix.
class MeshReader {
 public:
  //! Supported suffixes (any case): .vtk, .vtp, .stl, .obj, .ply.
  static vtkSmartPointer<vtkPolyData> read(const std::string& pathname);
};

//! A triangle surface held as VTK poly data, with point and cell locators that are
//! built on first use and dropped whenever the geometry changes. Copies are deep;
//! constructing from a poly data pointer shares that object with the caller.
//!
//! A const method is safe to call from many threads at once while no thread changes
//! the mesh: lazy state (the locators, the gradient field that
//! computeFieldGradientAtPoint adds) is built once under a lock, and every query
//! brings its own scratch cell. Not so the const methods that feed the surface to a
//! VTK filter, which writes pipeline state into its input: centerOfMass, compare,
//! geodesicDistance, toImage, toDistanceTransform and createRegistrationTransform.
class Mesh {
 public:
  // The enumerator `Point` hides the type alias zorvane::Point inside this class,
  // so members below spell the ITK types out.
  enum FieldType { Point = 0, Face = 1 };
  enum AlignmentType { Rigid = 0, Similarity = 1, Affine = 2 };
  enum DistanceMethod { PointToPoint = 0, PointToCell = 1 };
  enum CurvatureType { Principal = 0, Gaussian = 1, Mean = 2 };
  enum SubdivisionType { Butterfly = 0, Loop = 1 };

  using MeshType = vtkSmartPointer<vtkPolyData>;
  using PointType = itk::Point<double, 3>;
  using VectorType = itk::Vector<double, 3>;

  // ---- construction -------------------------------------------------------

  //! Reads the file (see MeshReader::read).
  Mesh(const std::string& pathname);
  //! Shares meshPtr (no copy); throws std::invalid_argument "null meshPtr" on null.
  Mesh(MeshType meshPtr);
  //! Builds a triangle mesh from an n x 3 point matrix and an m x 3 face matrix. Points
  //! that are not finite (also once stored in single precision) throw
  //! std::invalid_argument "Mesh has non-finite point coordinates": no reader would
  //! take such a mesh back from a file.
  Mesh(const Eigen::MatrixXd& points, const Eigen::MatrixXi& faces);
  Mesh(const Mesh& other);
  Mesh(Mesh&& other) noexcept;
  Mesh& operator=(const Mesh& other);
  Mesh& operator=(Mesh&& other) noexcept;
  ~Mesh();

  // ---- files --------------------------------------------------------------

  //! Writes by suffix; binaryFile selects the binary encoding where the format has one.
  //! A point with an infinite or NaN coordinate is refused before anything is written
  //! (std::invalid_argument "Failed to write mesh to <pathname>: point <id> is not
  //! finite (<x>, <y>, <z>)"), since the readers refuse such files.
  Mesh& write(const std::string& pathname, bool binaryFile = false);
  //! File extensions offered by the front ends, without leading dots.
  static std::vector<std::string> getSupportedTypes();

  // ---- accessors and basic geometry -----------------------------------------

  int numPoints() const;
  int numFaces() const;
  MeshType polyData() const { return poly_data_; }
  Eigen::MatrixXd points() const;
  Eigen::MatrixXi faces() const;
  PointType getPoint(int id) const;
  IPoint3 getFace(int id) const;
  //! Fills V and F; returns the mesh's own points object (shared).
  vtkSmartPointer<vtkPoints> getIGLMesh(Eigen::MatrixXd& V, Eigen::MatrixXi& F) const;
  //! Centre of the axis-aligned bounding box.
  PointType center() const;
  //! Unweighted mean of the vertices.
  PointType centerOfMass() const;
  PhysicalRegion boundingBox() const;
  //! Names of the point-data arrays in array order ("default" for an unnamed one).
  std::vector<std::string> getFieldNames() const;

  //! Point and cell normals, oriented outward, without splitting sharp edges.
  Mesh& computeNormals();
  //! Appends otherMesh and merges coincident vertices.
  Mesh& operator+=(const Mesh& otherMesh);

  // ---- locators -------------------------------------------------------------

  //! Drops both locators; the next query builds them again. Not to be called while
  //! other threads query the mesh (the changing operations call it).
  void invalidateLocators() const;
  //! Build the locator now if it does not exist yet (safe from many threads).
  void updateCellLocator() const;
  void updatePointLocator() const;

  // ---- processing -------------------------------------------------------------

  //! Laplacian smoothing; relaxation 0 keeps the filter's own settings. A mesh without
  //! points is left as it is (empty in, empty out).
  Mesh& smooth(int iterations = 0, double relaxation = 0.0);
  //! Windowed-sinc smoothing; fewer than 3 iterations run 2.
  Mesh& smoothSinc(int iterations = 0, double passband = 0.0);
  //! Isotropic remeshing to about numVertices vertices; adaptivity > 0 puts smaller
  //! triangles where the curvature is high. Fewer than 3 vertices make no face: such a
  //! target throws std::invalid_argument and leaves the mesh as it was, and so does an
  //! adaptivity outside 0 to 2 (NaN included).
  Mesh& remesh(int numVertices, double adaptivity = 1.0);
  //! The fewest vertices remesh takes: a triangle's.
  static constexpr int minRemeshVertices = 3;
  //! remesh((int)(numPoints() * percentage), adaptivity); a product below 3 (a negative
  //! or NaN percentage included) throws std::invalid_argument.
  Mesh& remeshPercent(double percentage, double adaptivity = 1.0);
  //! Reverses the vertex order of every cell; normal arrays are left as they are.
  Mesh& invertNormals();
  //! Mirrors in the plane through origin normal to axis, keeping faces outward.
  Mesh& reflect(const Axis& axis, const VectorType& origin = makeVector({0.0, 0.0, 0.0}));
  Mesh& applyTransform(const vtkSmartPointer<vtkTransform> transform);
  //! Rotates by angle degrees about axis through the bounding-box centre.
  Mesh& rotate(const double angle, const Axis axis);
  Mesh& translate(const VectorType& v);
  //! Scales each coordinate about the coordinate origin.
  Mesh& scale(const VectorType& v);
  Mesh& fillHoles(double hole_size = 1000.0);
  //! Merges exactly coincident points.
  Mesh& clean();
  //! Replaces the point data by the image values sampled at the vertices.
  Mesh& probeVolume(const Image& image);
  //! Keeps the side the plane normal points to; the cut stays open.
  Mesh& clip(const vtkSmartPointer<vtkPlane> plane);
  //! Cuts a closed mesh and caps the cut.
  Mesh& clipClosedSurface(const vtkSmartPointer<vtkPlane> plane);
  Mesh& applySubdivisionFilter(const SubdivisionType type = Butterfly, int subdivision = 1);
  //! Removes the faces around non-manifold edges, fills the holes and keeps the
  //! largest connected part; repeats until no non-manifold edge is left (at most 100 passes).
  Mesh& fixNonManifold();
  bool detectNonManifold();
  //! True when every face is a triangle (and for a mesh without faces).
  bool detectTriangular();

  // ---- repair round trips through the indexed repair toolkit (MeshRepairBridge.cpp) ----

  //! Makes the winding of all triangles consistent; only points (six significant
  //! digits) and triangles come back, no fields. Throws std::invalid_argument
  //! "Unable to read file" when the mesh cannot be converted.
  Mesh& fixElement();
  //! Rebuilds the mesh with the single point field "ScalarData": 1 where the ray along
  //! the vertex normal meets otherMesh under the given rules, else 0. Throws
  //! std::invalid_argument "Mesh invalid" when either mesh cannot be converted.
  Mesh& coverage(const Mesh& otherMesh, bool allowBackIntersections, double angleThreshold,
                 double backSearchRadius);

  // ---- fields -------------------------------------------------------------------
  // Fields are the poly data's own arrays: setting one stores the array object itself
  // (renamed to `name`), getting one returns it, so later changes show on both sides.

  Mesh& setField(const std::string& name, vtkSmartPointer<vtkDataArray> array, const FieldType type);
  vtkSmartPointer<vtkDataArray> getField(const std::string& name, const FieldType type) const;
  Mesh& setFieldForFaces(const std::string& name, vtkSmartPointer<vtkDataArray> array);
  vtkSmartPointer<vtkDataArray> getFieldForFaces(const std::string& name) const;
  //! Component 0 of tuple idx of the point field.
  double getFieldValue(const std::string& name, int idx) const;
  //! All components of tuple idx of the point field.
  Eigen::VectorXd getMultiFieldValue(const std::string& name, int idx) const;
  //! Sets component 0 of tuple idx of the point field, in place.
  void setFieldValue(const std::string& name, int idx, double value);

  // ---- queries --------------------------------------------------------------------

  //! Per vertex of this mesh: [0] "distance" to target, [1] "ids" of the closest target
  //! vertex (PointToPoint) or face (PointToCell), stored as doubles.
  std::vector<vtkSmartPointer<vtkDataArray>> distance(const Mesh& target,
                                                      const DistanceMethod method = PointToCell) const;
  //! Closest point on the surface, its distance and the face holding it.
  PointType closestPoint(const PointType& point, double& distance, vtkIdType& face_id) const;
  int closestPointId(const PointType& point) const;
  int getClosestFace(const PointType& point) const;

  //! Geodesic distances over the surface (a geodesic mesh wrapper is built per call).
  double geodesicDistance(int source, int target) const;
  //! "GeodesicDistanceToLandmark", one value per vertex.
  vtkSmartPointer<vtkDataArray> geodesicDistance(const PointType& landmark) const;
  //! "GeodesicDistanceToCurve": per vertex the smallest distance to a curve point (1e20 if none).
  vtkSmartPointer<vtkDataArray> geodesicDistance(const std::vector<PointType>& curve) const;
  //! Adds "geodesic_distance_to_<i>" for every landmark i.
  Mesh& computeLandmarkGeodesics(const std::vector<PointType>& landmarks);

  //! Per-vertex curvature array (not attached to the mesh).
  vtkSmartPointer<vtkDataArray> curvature(const CurvatureType type = Principal) const;

  //! Adds the point field "gradient_" + name (only for double fields). It changes the
  //! mesh's fields (under the lock that the const field readers take).
  void computeFieldGradient(const std::string& name) const;
  //! Gradient of the point field interpolated at the closest surface point; computes
  //! "gradient_" + name on first use.
  Eigen::Vector3d computeFieldGradientAtPoint(const std::string& name, const PointType& point) const;
  //! Weights of pt for the three vertices of face, as the cell evaluates them.
  Eigen::Vector3d computeBarycentricCoordinates(const Eigen::Vector3d& pt, int face) const;
  //! Point field interpolated at the closest surface point.
  double interpolateFieldAtPoint(const std::string& name, const PointType& point) const;
  //! Free-form constraint: the point field "value" interpolated at query.
  double getFFCValue(Eigen::Vector3d query) const;
  //! Free-form constraint: the face field "vff" of the face closest to query.
  Eigen::Vector3d getFFCGradient(Eigen::Vector3d query) const;
  //! New surface with every vertex and only the triangles whose three vertices carry
  //! exactly `value` in the point field; the mesh is not changed.
  MeshType clipByField(const std::string& name, double value);

  // ---- comparison and conversion to images -------------------------------------------

  //! Centres, centres of mass, counts, points, faces and point fields; the first
  //! difference is reported on the standard streams and gives false.
  bool compare(const Mesh& other, const double eps = -1.0) const;
  bool compareAllPoints(const Mesh& other) const;
  bool compareAllFaces(const Mesh& other) const;
  bool compareAllFields(const Mesh& other, const double eps = -1.0) const;
  //! name2 empty means name1; eps <= 0 compares within 1e-5.
  bool compareField(const Mesh& other_mesh, const std::string& name1, const std::string& name2 = "",
                    const double eps = -1.0) const;

  //! Binary image, 1 inside the surface; the default region is the mesh's bounds.
  Image toImage(PhysicalRegion region = PhysicalRegion(), PointType spacing = PointType(1.0)) const;
  //! Signed distance to the surface, positive inside, over region grown by padding voxels.
  Image toDistanceTransform(PhysicalRegion region = PhysicalRegion(), const PointType spacing = PointType(1.0),
                            const itk::Size<3u> padding = itk::Size<3u>({{1, 1, 1}})) const;

  // ---- registration ---------------------------------------------------------------------

  //! ICP transform (centroids matched first) moving this mesh onto target.
  vtkSmartPointer<vtkTransform> createRegistrationTransform(const Mesh& target, const AlignmentType align,
                                                            const unsigned iterations) const;
  //! Same as createRegistrationTransform.
  vtkSmartPointer<vtkTransform> createTransform(const Mesh& target, const AlignmentType align,
                                                const unsigned iterations) const;

  // ---- thickness -------------------------------------------------------------------------

  //! Adds the point field "thickness": per vertex the width of the bright band that the
  //! surface bounds in ct, limited by half the distance to the opposite wall and by
  //! maxDist, median-filtered over medianRadius times the average edge length. dt, when
  //! given, steers the scans along its gradient. A non-empty distanceMesh receives a copy
  //! with every vertex moved inward by its thickness. See MeshComputeThickness.h.
  Mesh& computeThickness(Image& ct, Image* dt, double maxDist, double medianRadius, std::string distanceMesh);

 private:
  friend std::ostream& operator<<(std::ostream& os, const Mesh& mesh);
  friend void mesh::compute_thickness(Mesh& mesh, Image& ct, Image* dt, double maxDist, double medianRadius,
                                      std::string distanceMesh);

  //! Throws std::invalid_argument "Mesh invalid" for a mesh without poly data (moved
  //! from); every operation but polyData (null), assignment and the destructor checks it.
  void requireMesh() const;

  //! Replaces the poly data without touching the locators.
  void setPolyData(MeshType polyData);

  //! The locators, built once for the current geometry (see QueryCache in Mesh.cpp).
  vtkStaticCellLocator* cellLocator() const;
  vtkKdTreePointLocator* pointLocator() const;
  //! Builds, once, what VTK itself computes lazily inside const reads of the poly data
  //! (cell list, bounds), so that concurrent readers find it ready.
  void prepareForQueries() const;

  // Locators and locks for the const queries (Mesh/MeshQueryCache.h).
  struct QueryCache;

  MeshType poly_data_;
  // Null only in a moved-from mesh.
  std::unique_ptr<QueryCache> cache_;
};

//! Counts, centres, bounding box and point-field names as text.
std::ostream& operator<<(std::ostream& os, const Mesh& mesh);

//! Runs a gradient filter on the point array inputName of dataset and adds the result,
//! named outputName, to its point data when it is a double array.
void computeGradient(vtkDataSet* dataset, const char* inputName, const char* outputName);

}  // namespace zorvane
