/*
 * Answers geometric queries on a triangle surface: nearest face, interpolated normal and normal
 * gradient, projection into the tangent plane, and straight walks across faces. The constructor
 * turns the input into flat per-face and per-vertex arrays, and these must be filled before the
 * topology, face grid and gradients that are built from them. A query first goes through
 * GetTriangleForPoint to get a face and closest point, then through EvaluateOnFace to get the
 * weights that blend the corner values. Const queries still write shared state: the single
 * evaluator triangle, the list of walked faces and records indexed by particle. A negative idx
 * bypasses the particle records.
 */
#include "MeshWrapper/VtkMeshWrapper.h"
#include "MeshWrapper/MeshFaceGrid.h"

#include "Geometry/HeatGeodesics.h"
#include "Geometry/MeshOperators.h"
#include "Geometry/SurfaceTopology.h"

#include <Eigen/Geometry>
#include <vtkCell.h>
#include <vtkCellLocator.h>
#include <vtkCleanPolyData.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkCellData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>
#include <vtkTriangle.h>
#include <vtkTriangleFilter.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

namespace zorvane {

namespace {

// Tolerances of the cached-face test, in single precision as the surface data is.
const double kInTriangleDist2 = static_cast<double>(1e-6f);
const double kWeightLow = -static_cast<double>(1e-6f);
// The sum is rounded in single precision before it is widened, so the upper slack is about 9.5e-7
// rather than exactly 1e-6.
const double kWeightHigh = static_cast<double>(1.0f + 1e-6f);

Eigen::Vector3d toEigen(const double* p) { return Eigen::Vector3d(p[0], p[1], p[2]); }

// Three coordinates, copied in place (std::copy would call memmove for every point).
inline void copy3(const double* from, double* to) {
  to[0] = from[0];
  to[1] = from[1];
  to[2] = from[2];
}

}  // namespace

VtkMeshWrapper::VtkMeshWrapper(vtkSmartPointer<vtkPolyData> mesh, bool geodesics_enabled,
                               size_t geodesics_cache_multiplier) {
  if (!mesh) {
    throw std::invalid_argument("VtkMeshWrapper: no surface given");
  }
  // Barycentric and geodesic computations index by coordinates: a NaN or an infinity
  // would send them outside their buffers.
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
    double p[3];
    mesh->GetPoint(i, p);
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      throw std::invalid_argument("Mesh has non-finite point coordinates");
    }
  }
  // The untouched input is kept for GetPolydata. Face and vertex ids used by the queries belong to
  // poly_data_, whose numbering can differ after cleaning.
  original_mesh_ = mesh;

  auto triangle_filter = vtkSmartPointer<vtkTriangleFilter>::New();
  triangle_filter->SetInputData(mesh);
  triangle_filter->Update();

  // Only exactly coincident points merge (tolerance 0); degenerate cells are dropped,
  // not turned into lines or points.
  auto clean = vtkSmartPointer<vtkCleanPolyData>::New();
  clean->SetInputData(triangle_filter->GetOutput());
  clean->ConvertPolysToLinesOff();
  clean->ConvertLinesToPointsOff();
  clean->ConvertStripsToPolysOff();
  clean->PointMergingOn();
  clean->Update();

  auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
  normals->SetInputData(clean->GetOutput());
  // Splitting would duplicate vertices along sharp edges. Faces on both sides would then stop
  // sharing vertex ids, and the topology built from those ids would see a border there.
  normals->SplittingOff();
  normals->ComputePointNormalsOn();
  normals->ComputeCellNormalsOn();
  normals->Update();

  // Corner ids are taken from this output and not from an earlier stage, because the normals
  // filter may reverse a triangle's corner order to make orientations agree.
  poly_data_ = normals->GetOutput();
  poly_data_->BuildCells();

  const vtkIdType num_faces = poly_data_->GetNumberOfCells();
  face_corners_.reserve(3 * static_cast<size_t>(num_faces));
  for (vtkIdType i = 0; i < num_faces; ++i) {
    vtkCell* cell = poly_data_->GetCell(i);
    // Line and vertex cells of the input can pass through the filters, and they end here as well:
    // the arrays below assume three corners for each cell id.
    if (cell->GetNumberOfPoints() != 3) {
      throw std::runtime_error("Mesh input was not triangular");
    }
    for (int k = 0; k < 3; ++k) {
      face_corners_.push_back(static_cast<int>(cell->GetPointId(k)));
    }
  }
  evaluator_ = vtkSmartPointer<vtkTriangle>::New();
  // vtkPoints holds floats by default. Without this call the cast to vtkDoubleArray below would
  // yield null, and corners would be rounded. The raw pointer taken below stays usable only while
  // the point array is not resized or replaced.
  evaluator_->GetPoints()->SetDataTypeToDouble();
  evaluator_->GetPoints()->SetNumberOfPoints(3);
  evaluator_corners_ = vtkDoubleArray::SafeDownCast(evaluator_->GetPoints()->GetData())->GetPointer(0);
  // This must come before the bounds, the locator and the coordinate minima and maxima, none of
  // which has a meaningful result without faces.
  if (face_corners_.empty()) {
    throw std::invalid_argument("VtkMeshWrapper: the surface has no triangles");
  }

  const vtkIdType num_points = poly_data_->GetNumberOfPoints();
  vtkDataArray* point_normals = poly_data_->GetPointData()->GetNormals();
  vertex_coords_.resize(static_cast<size_t>(num_points));
  std::vector<Eigen::Vector3d> vertex_normals(static_cast<size_t>(num_points));
  for (vtkIdType i = 0; i < num_points; ++i) {
    double v[3];
    poly_data_->GetPoint(i, v);
    vertex_coords_[static_cast<size_t>(i)] = toEigen(v);
    point_normals->GetTuple(i, v);
    vertex_normals[static_cast<size_t>(i)] = toEigen(v);
  }
  face_corner_coords_.resize(9 * static_cast<size_t>(num_faces));
  face_corner_normals_.resize(9 * static_cast<size_t>(num_faces));
  for (vtkIdType f = 0; f < num_faces; ++f) {
    for (int k = 0; k < 3; ++k) {
      const size_t vertex = static_cast<size_t>(GetFacePointID(static_cast<int>(f), k));
      // Corner k of face f starts at 9f + 3k: corner 1 of face 2 occupies entries 21 to 23.
      const size_t at = 9 * static_cast<size_t>(f) + 3 * static_cast<size_t>(k);
      copy3(vertex_coords_[vertex].data(), &face_corner_coords_[at]);
      copy3(vertex_normals[vertex].data(), &face_corner_normals_[at]);
    }
  }
  vtkDataArray* cell_normals = poly_data_->GetCellData()->GetNormals();
  face_normals_.resize(static_cast<size_t>(num_faces));
  for (vtkIdType i = 0; i < num_faces; ++i) {
    double n[3];
    cell_normals->GetTuple(i, n);
    face_normals_[static_cast<size_t>(i)] = toEigen(n);
  }

  cell_locator_ = vtkSmartPointer<vtkCellLocator>::New();
  cell_locator_->SetCacheCellBounds(true);
  cell_locator_->SetDataSet(poly_data_);
  cell_locator_->BuildLocator();

  ComputeMeshBounds();

  // Rows of V and F follow the point and cell ids of poly_data_, so face ids from the topology,
  // the grid and the cell locator can be exchanged freely.
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  GetIGLMesh(V, F);
  topology_ = std::make_unique<geometry::SurfaceTopology>(static_cast<int>(V.rows()), F);
  // Particles sit on the surface to within rounding; the margin is far above that and
  // far below the spacing of faces.
  const double diagonal = (V.colwise().maxCoeff() - V.colwise().minCoeff()).norm();
  // The margin scales with the bounding box: a diagonal of 200 gives 2e-4, and
  // NearestFaceNearSurface then accepts points closer than 1e-4.
  face_grid_ = std::make_unique<MeshFaceGrid>(V, F, 1e-6 * diagonal);
  ComputeGradN(V, F);

  is_geodesics_enabled_ = geodesics_enabled;
  if (is_geodesics_enabled_) {
    // The limit grows with the mesh: with 10,000 faces, a multiplier of 0 gives 120 * 10,000 =
    // 1,200,000 entries.
    const size_t multiplier = geodesics_cache_multiplier == 0 ? 120 : geodesics_cache_multiplier;
    geo_max_cache_entries_ = multiplier * static_cast<size_t>(num_faces);
    PrecomputeGeodesics(V, F);
  }
}

// Defined here and not in the header because the unique_ptr members point to types that the header
// only forward-declares; destroying them needs the complete types.
VtkMeshWrapper::~VtkMeshWrapper() = default;

vtkSmartPointer<vtkPolyData> VtkMeshWrapper::GetPolydata() const { return original_mesh_; }

// Pads the box by a fixed 5 units on each side, whatever the size of the mesh: an extent of 0 to
// 10 becomes -5 to 15.
void VtkMeshWrapper::ComputeMeshBounds() {
  double bounds[6];
  poly_data_->GetBounds(bounds);
  for (unsigned int d = 0; d < 3; ++d) {
    mesh_lower_bound_[d] = bounds[2 * d] - 5.0;
    mesh_upper_bound_[d] = bounds[2 * d + 1] + 5.0;
  }
}

void VtkMeshWrapper::GetIGLMesh(Eigen::MatrixXd& V, Eigen::MatrixXi& F) const {
  const vtkIdType n = poly_data_->GetNumberOfPoints();
  V.resize(n, 3);
  for (vtkIdType i = 0; i < n; ++i) {
    double p[3];
    poly_data_->GetPoint(i, p);
    V.row(i) << p[0], p[1], p[2];
  }
  const int num_faces = GetNumberOfFaces();
  F.resize(num_faces, 3);
  for (int f = 0; f < num_faces; ++f) {
    for (int k = 0; k < 3; ++k) {
      F(f, k) = GetFacePointID(f, k);
    }
  }
}

// Takes the gradient of the vertex normals, constant on each face, and averages it onto the
// vertices with face areas as weights. Doubled areas serve as well, since the factor 2 cancels in
// the division: doubled areas 2 and 6 weigh 1/4 and 3/4.
void VtkMeshWrapper::ComputeGradN(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  const Eigen::Index num_faces = F.rows();
  const Eigen::SparseMatrix<double> G = geometry::gradientOperator(V, F);
  // These normals serve only here; the queries use the processed surface's normals.
  const Eigen::MatrixXd N = geometry::vertexNormals(V, F);
  const Eigen::MatrixXd GN = G * N;  // 3m x 3: block d, column c = d(normal_c)/d(axis d)
  // Column-major reading as m x 9: column 3c + d of face f is GN(d * m + f, c).
  const Eigen::VectorXd area = geometry::doubleArea(V, F);

  Eigen::MatrixXd per_vertex = Eigen::MatrixXd::Zero(V.rows(), 9);
  Eigen::VectorXd weight = Eigen::VectorXd::Zero(V.rows());
  for (Eigen::Index f = 0; f < num_faces; ++f) {
    Eigen::Matrix<double, 1, 9> row;
    for (int c = 0; c < 3; ++c) {
      for (int d = 0; d < 3; ++d) {
        // With 100 faces, the y derivative (d = 1) of the normal's z component (c = 2) on face 7
        // is read from GN(107, 2) and goes to column 7.
        row(3 * c + d) = GN(d * num_faces + f, c);
      }
    }
    for (int k = 0; k < 3; ++k) {
      per_vertex.row(F(f, k)) += area(f) * row;
      weight(F(f, k)) += area(f);
    }
  }
  grad_normals_.resize(static_cast<size_t>(V.rows()));
  for (Eigen::Index v = 0; v < V.rows(); ++v) {
    // Areas that add up to zero, as for a vertex that belongs to no face, would make this 0/0 and
    // put NaN into the matrix.
    if (weight(v) != 0.0) {
      per_vertex.row(v) /= weight(v);
    }
    GradNType M;
    for (unsigned r = 0; r < 3; ++r) {
      for (unsigned c = 0; c < 3; ++c) {
        // Row r is the component of the normal and column c the axis of differentiation.
        M(r, c) = static_cast<float>(per_vertex(v, 3 * r + c));
      }
    }
    grad_normals_[static_cast<size_t>(v)] = M;
  }
}

VtkMeshWrapper::FaceEvaluation VtkMeshWrapper::EvaluateOnFace(const double* p, int face, int idx, bool keep) const {
  EvaluationSlots* slots = nullptr;
  if (idx >= 0) {
    // Records grow on demand, so particle indices need not be announced beforehand, but a very
    // large idx allocates room for all the indices below it.
    if (static_cast<size_t>(idx) >= evaluations_.size()) {
      evaluations_.resize(static_cast<size_t>(idx) + 1);
    }
    slots = &evaluations_[static_cast<size_t>(idx)];
    for (int s = 0; s < kEvaluationSlots; ++s) {
      const double* q = slots->point[s];
      // An unused slot has face -1, which matches no real face, so its point is never taken for an
      // answer. Coordinates are compared exactly; a NaN equals nothing and is evaluated afresh.
      if (slots->face[s] == face && q[0] == p[0] && q[1] == p[1] && q[2] == p[2]) {
        return slots->value[s];
      }
    }
  }
  FaceEvaluation e;
  double pcoords[3];
  int sub_id;
  // The face's corners, exactly as the surface holds them, in the one triangle kept for
  // evaluations: one small object stays in cache where one per face would not.
  const double* corners = &face_corner_coords_[9 * static_cast<size_t>(face)];
  for (int k = 0; k < 9; ++k) {
    evaluator_corners_[k] = corners[k];
  }
  // The result is 1 inside, 0 outside and -1 for a degenerate triangle. For a point outside,
  // `closest` is clamped to the triangle but the weights are not: they turn negative, which is how
  // GeodesicWalkOnFace tells which edge was passed.
  e.result = evaluator_->EvaluatePosition(p, e.closest, sub_id, pcoords, e.dist2, e.weights);
  if (slots && keep) {
    const int s = slots->next;
    copy3(p, slots->point[s]);
    slots->face[s] = face;
    slots->value[s] = e;
    // The slots are refilled in turn, so a fifth new evaluation replaces the first.
    slots->next = (s + 1) % kEvaluationSlots;
  }
  return e;
}

bool VtkMeshWrapper::NearestFaceNearSurface(const double* p, int idx, double* closest, int& face) const {
  int count = 0;
  // Null means that the grid cannot answer for this position, and the caller falls back to the
  // locator.
  const int* faces = face_grid_->FacesNear(p, count);
  if (!faces) {
    return false;
  }
  // Every face the grid does not list, or whose padded box misses p, is farther than
  // the margin; the evaluations compared here are the locator's own (the same
  // vtkTriangle evaluation on the same corners).
  int best = -1;
  double best_dist2 = std::numeric_limits<double>::infinity();
  bool tie = false;
  for (int i = 0; i < count; ++i) {
    const int f = faces[i];
    if (!face_grid_->InPaddedBox(p, f)) {
      continue;
    }
    // Misses are not recorded, since the candidates of a single lookup could otherwise push out
    // the few evaluations that the walk and the normals are about to reuse.
    const FaceEvaluation e = EvaluateOnFace(p, f, idx, false);
    if (e.result < 0 || !std::isfinite(e.dist2)) {
      return false;
    }
    if (e.dist2 < best_dist2) {
      best = f;
      best_dist2 = e.dist2;
      // A strictly nearer face cancels an earlier tie: squared distances 4, 4, 1 end with a single
      // winner, while 4, 1, 1 end in a tie.
      tie = false;
      copy3(e.closest, closest);
    } else if (e.dist2 == best_dist2) {
      tie = true;
    }
  }
  const double half_margin = 0.5 * face_grid_->margin();
  // `closest` may already hold a candidate's point when this returns false, so callers must not
  // use it unless the result is true.
  if (best < 0 || tie || !(best_dist2 < half_margin * half_margin)) {
    return false;
  }
  face = best;
  return true;
}

bool VtkMeshWrapper::IsInTriangle(const double* p, int face, int idx) const {
  const FaceEvaluation e = EvaluateOnFace(p, face, idx);
  // The limit applies to the squared distance, so a point may lie up to about 0.001 units off the
  // face. The negated comparison also turns away a NaN distance.
  if (e.result == 0 || !(e.dist2 < kInTriangleDist2)) {
    return false;
  }
  for (double w : e.weights) {
    if (w < kWeightLow || w > kWeightHigh) {
      return false;
    }
  }
  return true;
}

// Tries the cheapest source first: the particle's last face, then its recorded lookup at this
// exact position, then the face grid, and finally the cell locator. The order matters for the
// result too, because a point near an edge may pass the test on its last face and stay there even
// if a neighbour is equally near.
int VtkMeshWrapper::GetTriangleForPoint(const double* p, int idx, double* closest) const {
  PointType point;
  point[0] = p[0];
  point[1] = p[1];
  point[2] = p[2];
  if (idx >= 0) {
    if (static_cast<size_t>(idx) >= particle_triangles_.size()) {
      particle_triangles_.resize(static_cast<size_t>(idx) + 1, -1);
    }
    const int cached = particle_triangles_[static_cast<size_t>(idx)];
    if (cached != -1) {
      const FaceTest* known = face_tests_.Find(idx, point);
      bool inside;
      // The particle's face can change while its position does not, so a recorded test counts only
      // if it was made on the face now cached.
      if (known && known->face == cached) {
        inside = known->inside;
      } else {
        inside = IsInTriangle(p, cached, idx);
        face_tests_.Store(idx, point, {cached, inside});
      }
      if (inside) {
        // The point is accepted as it is, not projected. Within the tolerance of IsInTriangle,
        // `closest` can therefore be slightly off the face, and SnapToMesh returns its input
        // unchanged.
        closest[0] = p[0];
        closest[1] = p[1];
        closest[2] = p[2];
        return cached;
      }
    }
    if (const Located* known = located_.Find(idx, point)) {
      copy3(known->closest, closest);
      particle_triangles_[static_cast<size_t>(idx)] = known->face;
      return known->face;
    }
  }
  vtkIdType cell_id = -1;
  int near_face = -1;
  if (NearestFaceNearSurface(p, idx, closest, near_face)) {
    cell_id = near_face;
  } else {
    int sub_id = 0;
    double dist2 = 0.0;
    cell_locator_->FindClosestPoint(p, closest, cell_id, sub_id, dist2);
  }
  // The locator finds no cell for a point whose distances overflow (1e308) or are not
  // numbers; every caller would index the triangle list with it.
  if (cell_id < 0) {
    // Thrown before the records below are written, so a failed lookup leaves the particle's
    // previous face in place.
    throw std::invalid_argument("No triangle of the mesh is nearest to the point (" + std::to_string(p[0]) + ", " +
                                std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")");
  }
  if (idx >= 0) {
    particle_triangles_[static_cast<size_t>(idx)] = static_cast<int>(cell_id);
    Located found;
    found.face = static_cast<int>(cell_id);
    copy3(closest, found.closest);
    located_.Store(idx, point, found);
  }
  return static_cast<int>(cell_id);
}

Eigen::Vector3d VtkMeshWrapper::ComputeBarycentricCoordinates(const Eigen::Vector3d& p, int face, int idx) const {
  const FaceEvaluation e = EvaluateOnFace(p.data(), face, idx);
  return Eigen::Vector3d(e.weights[0], e.weights[1], e.weights[2]);
}

int VtkMeshWrapper::ComputeFaceAndWeights(const PointType& p, int idx, Eigen::Vector3d& weights) const {
  double closest[3];
  const int face = GetTriangleForPoint(p.GetDataPointer(), idx, closest);
  // The weights are taken at the closest point, not at p, so that a point off the surface gets the
  // weights of its place on the face.
  weights = ComputeBarycentricCoordinates(toEigen(closest), face, idx);
  return face;
}

MeshWrapper::PointType VtkMeshWrapper::SnapToMesh(PointType pointa, int idx) const {
  double closest[3];
  GetTriangleForPoint(pointa.GetDataPointer(), idx, closest);
  PointType out;
  out[0] = closest[0];
  out[1] = closest[1];
  out[2] = closest[2];
  return out;
}

// The padded upper corner is just a convenient start for the search; idx -1 keeps it from touching
// a particle's records.
MeshWrapper::PointType VtkMeshWrapper::GetPointOnMesh() const { return SnapToMesh(GetMeshUpperBound(), -1); }

void VtkMeshWrapper::InvalidateParticle(int idx) {
  if (idx < 0) {
    return;
  }
  if (static_cast<size_t>(idx) >= particle_triangles_.size()) {
    particle_triangles_.resize(static_cast<size_t>(idx) + 1, -1);
  }
  // Only the face hint and the remembered first query point are dropped. The other records are
  // matched by exact position on a surface that does not change, so moving a particle does not
  // make them wrong.
  particle_triangles_[static_cast<size_t>(idx)] = -1;
  is_last_query_valid_ = false;
}

// Blends the three corner normals with the barycentric weights. The sum is not rescaled to unit
// length: two perpendicular unit normals weighted 0.5 each give a length of about 0.71. For a
// particle, the normal is stored with p, the position asked about, which is what
// SampleNormalAtPoint compares.
vnl_vector_fixed<float, 3> VtkMeshWrapper::CalculateNormalAtPoint(PointType p, int idx) const {
  double closest[3];
  const int face = GetTriangleForPoint(p.GetDataPointer(), idx, closest);
  const Eigen::Vector3d weights = ComputeBarycentricCoordinates(toEigen(closest), face, idx);
  vnl_vector_fixed<float, 3> n(0.0f, 0.0f, 0.0f);
  for (int j = 0; j < 3; ++j) {
    const double* nj = &face_corner_normals_[9 * static_cast<size_t>(face) + 3 * static_cast<size_t>(j)];
    for (unsigned c = 0; c < 3; ++c) {
      n[c] = static_cast<float>(weights[j] * nj[c] + n[c]);
    }
  }
  if (idx >= 0) {
    if (static_cast<size_t>(idx) >= particle_normals_.size()) {
      particle_normals_.resize(static_cast<size_t>(idx) + 1, vnl_vector_fixed<float, 3>(0.0f));
      PointType zero;
      zero.Fill(0.0);
      particle_normal_positions_.resize(static_cast<size_t>(idx) + 1, zero);
    }
    particle_normals_[static_cast<size_t>(idx)] = n;
    particle_normal_positions_[static_cast<size_t>(idx)] = p;
  }
  return n;
}

vnl_vector_fixed<float, 3> VtkMeshWrapper::SampleNormalAtPoint(PointType p, int idx) const {
  if (idx >= 0 && static_cast<size_t>(idx) < particle_normals_.size()) {
    const PointType& stored = particle_normal_positions_[static_cast<size_t>(idx)];
    if (stored[0] == p[0] && stored[1] == p[1] && stored[2] == p[2]) {
      return particle_normals_[static_cast<size_t>(idx)];
    }
  }
  return CalculateNormalAtPoint(p, idx);
}

MeshWrapper::GradNType VtkMeshWrapper::SampleGradNAtPoint(PointType p, int idx) const {
  double closest[3];
  const int face = GetTriangleForPoint(p.GetDataPointer(), idx, closest);
  const Eigen::Vector3d weights = ComputeBarycentricCoordinates(toEigen(closest), face, idx);
  GradNType sum;
  sum.fill(0.0f);
  for (int j = 0; j < 3; ++j) {
    // Blends the matrices of the three corners with the same weights as the normal, so the
    // gradient varies continuously within a face.
    sum += grad_normals_[static_cast<size_t>(GetFacePointID(face, j))] * static_cast<float>(weights[j]);
  }
  return sum;
}

Eigen::Vector3d VtkMeshWrapper::ProjectVectorToFace(const Eigen::Vector3d& normal,
                                                    const Eigen::Vector3d& vector) const {
  // Assumes a unit normal. The tangential part is then stretched back to the original length, so a
  // step loses no distance: (3, 0, 4) with normal (0, 0, 1) becomes (3, 0, 0) and then (5, 0, 0).
  const Eigen::Vector3d tangent = vector - vector.dot(normal) * normal;
  const double tangent_length = tangent.norm();
  const double length = vector.norm();
  // A zero vector or one along the normal has no direction in the face: nothing to
  // rescale, the projection is zero. The cell normals are single precision, so a
  // vector along the normal keeps a tangential residue of about 1e-7 of its length;
  // anything below 1e-6 of the length counts as none.
  if (!(tangent_length > 1e-6 * length)) {
    return Eigen::Vector3d::Zero();
  }
  return tangent * (length / tangent_length);
}

vnl_vector_fixed<double, 3> VtkMeshWrapper::ProjectVectorToSurfaceTangent(const PointType& pointa, int idx,
                                                                          vnl_vector_fixed<double, 3>& vector) const {
  double closest[3];
  const int face = GetTriangleForPoint(pointa.GetDataPointer(), idx, closest);
  // `vector` is left unchanged even though it is passed by non-const reference; the projection is
  // the return value.
  const Eigen::Vector3d projected =
      ProjectVectorToFace(GetFaceNormal(face), Eigen::Vector3d(vector[0], vector[1], vector[2]));
  return vnl_vector_fixed<double, 3>(projected[0], projected[1], projected[2]);
}

// `start` and `end` are barycentric weights on `face`, not positions. The result is the position
// where the line between them meets the edge opposite `corner`, that is, where that corner's
// weight reaches zero: from 0.2 to -0.3, t = -0.2 / -0.5 = 0.4.
Eigen::Vector3d VtkMeshWrapper::GetBarycentricIntersection(Eigen::Vector3d start, Eigen::Vector3d end, int face,
                                                           int corner) const {
  const Eigen::Vector3d delta = end - start;
  Eigen::Vector3d weights = end;
  // If the weight does not change, the line runs parallel to the edge and t would divide by zero;
  // the end point is used instead.
  if (delta[corner] != 0.0) {
    const double t = -start[corner] / delta[corner];
    weights = start + t * delta;
  }
  Eigen::Vector3d point = Eigen::Vector3d::Zero();
  for (int j = 0; j < 3; ++j) {
    point += weights[j] * GetVertexCoords(GetFacePointID(face, j));
  }
  return point;
}

int VtkMeshWrapper::GetAcrossEdge(int face, int corner) const {
  // The edge opposite `corner` is the face's side from corner + 1 to corner + 2.
  return topology_->faceAcross(face, (corner + 1) % 3);
}

// Handles a border edge, which has no face across it: the movement keeps only its component along
// the edge. If that passes the edge's end, the point stops at the vertex and the excess is carried
// on, so 5 units with the vertex 2 away leave 3. Otherwise the whole movement is used up in the
// same face. The result is -1 when the edge to continue across is a border too.
int VtkMeshWrapper::SlideAlongEdge(Eigen::Vector3d& point, Eigen::Vector3d& remaining, int face, int corner) const {
  const int corner_a = (corner + 1) % 3, corner_b = (corner + 2) % 3;
  const Eigen::Vector3d a = GetVertexCoords(GetFacePointID(face, corner_a));
  const Eigen::Vector3d b = GetVertexCoords(GetFacePointID(face, corner_b));
  Eigen::Vector3d e = b - a;
  // A zero-length edge keeps e at zero, so nothing is left to slide and the point stays where it
  // is.
  if (e.norm() > 0.0) {
    e.normalize();
  }
  const Eigen::Vector3d q = remaining.dot(e) * e;
  const bool towards_a = e.dot(q) < 0.0;
  const Eigen::Vector3d d = (towards_a ? a : b) - point;
  if (q.norm() > d.norm()) {
    point = towards_a ? a : b;
    remaining = q - d;
    // Continue across the face's other edge at that vertex.
    return GetAcrossEdge(face, towards_a ? corner_b : corner_a);
  }
  point += q;
  remaining = Eigen::Vector3d::Zero();
  return face;
}

// Turns the vector about the line shared by both planes by the angle between the normals
// (Rodrigues' formula). With normals (0, 0, 1) and (1, 0, 0) the axis is (0, 1, 0), and (1, 0, 0)
// becomes (0, 0, -1), which lies in the second plane with its length kept.
Eigen::Vector3d VtkMeshWrapper::RotateVectorToFace(const Eigen::Vector3d& from_normal,
                                                   const Eigen::Vector3d& to_normal,
                                                   const Eigen::Vector3d& vector) const {
  Eigen::Vector3d n1 = from_normal, n2 = to_normal;
  if (n1.squaredNorm() > 0.0) n1.normalize();
  if (n2.squaredNorm() > 0.0) n2.normalize();
  // Rounding to single precision absorbs tiny excesses of the double product beyond 1 or -1, for
  // which acos would return NaN, and makes nearly parallel normals count as equal.
  const float dot = static_cast<float>(n1.dot(n2));
  if (dot >= 1.0f) {
    return vector;
  }
  const double angle = static_cast<double>(std::acos(dot));
  Eigen::Vector3d axis = n1.cross(n2);
  if (axis.squaredNorm() > 0.0) axis.normalize();
  const double c = std::cos(angle), s = std::sin(angle);
  return c * vector + s * axis.cross(vector) + (1.0 - c) * axis.dot(vector) * axis;
}

// Walks face by face: if the target lies in the current face the walk ends there; otherwise it
// moves to the crossed edge, turns the rest of the vector into the neighbour's plane and repeats.
// `vector` should already lie in the plane of `face`, as GeodesicWalk arranges, because the
// weights ignore an offset along the normal.
Eigen::Vector3d VtkMeshWrapper::GeodesicWalkOnFace(Eigen::Vector3d start, Eigen::Vector3d vector, int face,
                                                   int& ending_face, int idx) const {
  Eigen::Vector3d current = start;
  Eigen::Vector3d remaining = vector;
  int current_face = face;
  int last_valid_face = face;
  // The faces crossed so far; kept between walks so that a walk allocates nothing.
  std::vector<int>& faces = walk_faces_;
  faces.clear();
  for (;;) {
    // NaN lengths fail the comparison and stop the walk as well.
    if (!(remaining.norm() > 1e-10) || current_face == -1) {
      break;
    }
    faces.push_back(current_face);
    const Eigen::Vector3d start_weights = ComputeBarycentricCoordinates(current, current_face, idx);
    const Eigen::Vector3d target = current + remaining;
    const Eigen::Vector3d end_weights = ComputeBarycentricCoordinates(target, current_face, idx);

    // The sequence A, B, A is enough to stop. The walk then ends at the last crossing and the rest
    // of the movement is dropped.
    if (faces.size() >= 3 && faces.back() == faces[faces.size() - 3]) {
      break;  // oscillating between two faces
    }
    if (faces.size() > 1000) {
      std::cerr << "Warning, more than 1000 faces traversed\n";
      for (int f : faces) {
        std::cerr << f << ", ";
      }
      break;
    }
    bool inside = true;
    for (int j = 0; j < 3; ++j) {
      // The slack of 1e-4 lets a target that lands on an edge up to rounding finish here instead
      // of starting another crossing. NaN weights fail the test.
      if (!(end_weights[j] + 1e-4 >= 0.0 && end_weights[j] - 1e-4 <= 1.0)) {
        inside = false;
      }
    }
    if (inside) {
      current = target;
      break;
    }
    int negative[3];
    int negatives = 0;
    for (int j = 0; j < 3; ++j) {
      if (end_weights[j] < 0.0) negative[negatives++] = j;
    }
    // The weights sum to 1, so three cannot be negative, and a finite target outside the face has
    // at least one negative weight. Finding none points to weights that are not numbers.
    if (negatives == 0 || negatives > 2) {
      std::cerr << "ERROR: invalid number of negative vertices. Point is not on surface.\n";
      break;
    }
    int corner = negative[0];
    Eigen::Vector3d crossing = GetBarycentricIntersection(start_weights, end_weights, current_face, corner);
    // A target beyond a corner has passed the lines of two edges; the one crossed nearer to the
    // current position is where the path leaves the face.
    if (negatives == 2) {
      const Eigen::Vector3d second =
          GetBarycentricIntersection(start_weights, end_weights, current_face, negative[1]);
      if ((second - current).squaredNorm() <= (crossing - current).squaredNorm()) {
        crossing = second;
        corner = negative[1];
      }
    }
    // Measured from the crossing, before SlideAlongEdge may change both values at a border.
    remaining = target - crossing;
    int next_face = GetAcrossEdge(current_face, corner);
    if (next_face == -1) {
      next_face = SlideAlongEdge(crossing, remaining, current_face, corner);
    }
    if (next_face == -1) {
      // There is no face to continue in. The walk ends at the border, and last_valid_face supplies
      // the ending face reported to the caller.
      current_face = -1;
      current = crossing;
      break;
    }
    // Must use the face being left and the one being entered, hence before current_face changes.
    // It keeps the remaining length, so folds in the surface do not shorten the walk.
    remaining = RotateVectorToFace(GetFaceNormal(current_face), GetFaceNormal(next_face), remaining);
    last_valid_face = next_face;
    current_face = next_face;
    current = crossing;
  }
  ending_face = current_face == -1 ? last_valid_face : current_face;
  return current;
}

MeshWrapper::PointType VtkMeshWrapper::GeodesicWalk(PointType p, int idx, vnl_vector_fixed<double, 3> vector) const {
  double closest[3];
  const int face = GetTriangleForPoint(p.GetDataPointer(), idx, closest);
  const Eigen::Vector3d start = toEigen(closest);
  const Eigen::Vector3d projected =
      ProjectVectorToFace(GetFaceNormal(face), Eigen::Vector3d(vector[0], vector[1], vector[2]));
  int ending_face = -1;
  const Eigen::Vector3d end = GeodesicWalkOnFace(start, projected, face, ending_face, idx);
  PointType out;
  out[0] = end[0];
  out[1] = end[1];
  out[2] = end[2];
  if (idx >= 0 && ending_face >= 0) {
    if (static_cast<size_t>(idx) >= particle_triangles_.size()) {
      particle_triangles_.resize(static_cast<size_t>(idx) + 1, -1);
    }
    // Set before the normal is computed, because CalculateNormalAtPoint looks the point up again
    // and tries this face first.
    particle_triangles_[static_cast<size_t>(idx)] = ending_face;
    is_last_query_valid_ = false;
    // Called for its side effect: it stores the normal at the new position, so that a following
    // SampleNormalAtPoint for this particle finds it ready.
    CalculateNormalAtPoint(out, idx);
  }
  return out;
}

}  // namespace zorvane
