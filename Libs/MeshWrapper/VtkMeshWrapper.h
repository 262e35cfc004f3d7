#pragma once

#include "MeshWrapper/MeshGeoEntry.h"
#include "MeshWrapper/MeshWrapper.h"
#include "MeshWrapper/ParticleSampleCache.h"

#include <Eigen/Core>

#include <cstddef>
#include <memory>
#include <unordered_set>
#include <vector>

class vtkCellLocator;
class vtkTriangle;

namespace zorvane {

class MeshFaceGrid;

namespace geometry {
class HeatGeodesicSolver;
class SurfaceTopology;
}  // namespace geometry

//! MeshWrapper on a VTK triangle surface. The constructor triangulates and cleans the
//! input, computes point and cell normals, and precomputes what the queries need: a
//! cell locator, one vtkTriangle per face, the surface's topology (faces across edges
//! and around vertices), the gradient of the normal per vertex and,
//! with geodesics enabled, the heat-method solver, face rings and the per-face cache of
//! geodesic distance fields.
//! Not safe for concurrent calls, const ones included: they update the geodesic cache and the per-particle caches.
class VtkMeshWrapper : public MeshWrapper {
 public:
  using PointType = MeshWrapper::PointType;
  using GradNType = MeshWrapper::GradNType;

  //! Throws std::runtime_error("Mesh input was not triangular") when a cell of the
  //! processed surface is not a triangle, and std::invalid_argument for a null or
  //! face-less surface. A cache multiplier of 0 means 120.
  VtkMeshWrapper(vtkSmartPointer<vtkPolyData> mesh, bool geodesics_enabled = false,
                 size_t geodesics_cache_multiplier = 0);
  ~VtkMeshWrapper() override;
  VtkMeshWrapper(const VtkMeshWrapper&) = delete;
  VtkMeshWrapper& operator=(const VtkMeshWrapper&) = delete;

  double ComputeDistance(const PointType& pointa, int idx_a, const PointType& pointb, int idx_b,
                         vnl_vector_fixed<double, 3>* out_grad = nullptr) const override;
  bool IsWithinDistance(const PointType& pointa, int idx_a, const PointType& pointb, int idx_b, double test_dist,
                        double& dist) const override;
  PointType GeodesicWalk(PointType p, int idx, vnl_vector_fixed<double, 3> vector) const override;
  PointType GetPointOnMesh() const override;
  const PointType& GetMeshLowerBound() const override { return mesh_lower_bound_; }
  const PointType& GetMeshUpperBound() const override { return mesh_upper_bound_; }
  vnl_vector_fixed<double, 3> ProjectVectorToSurfaceTangent(const PointType& pointa, int idx,
                                                            vnl_vector_fixed<double, 3>& vector) const override;
  vnl_vector_fixed<float, 3> SampleNormalAtPoint(PointType p, int idx) const override;
  GradNType SampleGradNAtPoint(PointType p, int idx) const override;
  PointType SnapToMesh(PointType pointa, int idx) const override;
  void InvalidateParticle(int idx) override;
  bool IsGeodesicsEnabled() const override { return is_geodesics_enabled_; }
  vtkSmartPointer<vtkPolyData> GetPolydata() const override;

  // Surface queries.
  int GetTriangleForPoint(const double* p, int idx, double* closest) const;
  //! The barycentric weights of p's closest point in `face`. With idx >= 0 the answer
  //! comes from (and goes to) that particle's record of recent evaluations.
  Eigen::Vector3d ComputeBarycentricCoordinates(const Eigen::Vector3d& p, int face, int idx = -1) const;
  int ComputeFaceAndWeights(const PointType& p, int idx, Eigen::Vector3d& weights) const;
  void FetchAndCacheFirstPoint(PointType p, int idx, int& face, Eigen::Vector3d& weights) const;
  bool IsInTriangle(const double* p, int face, int idx = -1) const;
  const Eigen::Vector3d& GetFaceNormal(int face) const { return face_normals_[static_cast<size_t>(face)]; }
  int GetFacePointID(int face, int corner) const {
    return face_corners_[3 * static_cast<size_t>(face) + static_cast<size_t>(corner)];
  }
  const Eigen::Vector3d& GetVertexCoords(int vertex) const { return vertex_coords_[static_cast<size_t>(vertex)]; }
  Eigen::Vector3d ProjectVectorToFace(const Eigen::Vector3d& normal, const Eigen::Vector3d& vector) const;
  Eigen::Vector3d GetBarycentricIntersection(Eigen::Vector3d start, Eigen::Vector3d end, int face, int corner) const;
  int GetAcrossEdge(int face, int corner) const;
  int SlideAlongEdge(Eigen::Vector3d& point, Eigen::Vector3d& remaining, int face, int corner) const;
  Eigen::Vector3d RotateVectorToFace(const Eigen::Vector3d& from_normal, const Eigen::Vector3d& to_normal,
                                     const Eigen::Vector3d& vector) const;
  //! Walks from `start` in `face` along `vector`; idx as for ComputeBarycentricCoordinates.
  Eigen::Vector3d GeodesicWalkOnFace(Eigen::Vector3d start, Eigen::Vector3d vector, int face, int& ending_face,
                                     int idx = -1) const;
  vnl_vector_fixed<float, 3> CalculateNormalAtPoint(PointType p, int idx) const;
  void ComputeMeshBounds();
  void GetIGLMesh(Eigen::MatrixXd& V, Eigen::MatrixXi& F) const;
  void ComputeGradN(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);

  // Geodesic distances and their cache.
  void PrecomputeGeodesics(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F);
  const MeshGeoEntry& GeodesicsFromTriangle(int face, double max_dist, int req_target_face = -1) const;
  Eigen::Matrix3d GeodesicsFromTriangleToTriangle(int face_a, int face_b) const;
  //! Adds to `ring` the faces within k steps of `face`, a step going to the faces that
  //! share a vertex (face itself included from k = 1 on).
  void ComputeKRing(int face, int k, std::unordered_set<int>& ring) const;
  bool AreFacesInKRing(int face_a, int face_b) const;
  void ClearGeodesicCache() const;

  //! Number of stored distance rows and its limit.
  size_t GetGeodesicCacheSize() const { return geo_cache_size_; }
  size_t GetGeodesicCacheLimit() const { return geo_max_cache_entries_; }
  //! Number of heat solves done so far (each refill costs at most three).
  size_t GetGeodesicSolveCount() const { return geo_solve_count_; }
  int GetNumberOfFaces() const { return static_cast<int>(face_corners_.size() / 3); }

 private:
  bool HasRowsForFace(const MeshGeoEntry& entry, int face) const;
  //! Distance interpolated between a (face fa, weights wa) and b (fb, wb); +infinity
  //! when b is unreachable. `u` receives the distances from fa's corners to b.
  double InterpolateDistance(const Eigen::Matrix3d& M, const Eigen::Vector3d& wa, const Eigen::Vector3d& wb,
                             Eigen::Vector3d& u) const;
  //! Per vertex, whether it is a corner of a face holding a particle.
  std::vector<char> ParticleCornerVertices() const;
  //! Fits the stored fields into what the entries leave of the cache limit.
  void TrimHeatFields() const;

  vtkSmartPointer<vtkPolyData> original_mesh_;
  vtkSmartPointer<vtkPolyData> poly_data_;
  //! Per face its three corner ids (face f's at 3f, 3f + 1, 3f + 2).
  std::vector<int> face_corners_;
  //! The triangle that evaluates points on any face, loaded with that face's corners
  //! (hence the queries' one-thread-at-a-time rule).
  vtkSmartPointer<vtkTriangle> evaluator_;
  //! The evaluator's nine corner coordinates (its double point array).
  double* evaluator_corners_ = nullptr;
  std::unique_ptr<const geometry::SurfaceTopology> topology_;
  vtkSmartPointer<vtkCellLocator> cell_locator_;
  PointType mesh_lower_bound_;
  PointType mesh_upper_bound_;
  std::vector<GradNType> grad_normals_;

  mutable std::vector<int> particle_triangles_;
  //! Per particle, the recent answers of the two steps of GetTriangleForPoint at exact
  //! positions (whether the point lies in a face; the locator's closest face and point):
  //! a particle that stays put is asked about again and again.
  struct FaceTest {
    int face = -1;
    bool inside = false;
  };
  struct Located {
    int face = -1;
    double closest[3] = {0.0, 0.0, 0.0};
  };
  mutable ParticleSampleCache<FaceTest> face_tests_;
  //! What a face's vtkTriangle::EvaluatePosition answers for a point.
  struct FaceEvaluation {
    int result = 0;
    double dist2 = 0.0;
    double weights[3] = {0.0, 0.0, 0.0};
    double closest[3] = {0.0, 0.0, 0.0};
  };
  //! The evaluation of p on `face`, through particle idx's record of its last few
  //! evaluations (keyed by the exact point and face, so a hit is what a fresh evaluation
  //! returns). One trial move evaluates the same point on the same face up to four times:
  //! the walk's end weights, the in-face test and the normal's weights at the end, and
  //! the start weights of the particle's next walk.
  //! With `keep` false a miss is not recorded.
  FaceEvaluation EvaluateOnFace(const double* p, int face, int idx, bool keep = true) const;
  //! The cell locator's answer for p (closest face and point) when it can be had
  //! without the locator: p is within half the face grid's margin of the surface and
  //! one face is strictly nearest among those the grid lists. The locator keeps the
  //! first of equally near faces in an order of its own, so a tie, a point off the
  //! surface or a degenerate face answers false and leaves the question to it.
  bool NearestFaceNearSurface(const double* p, int idx, double* closest, int& face) const;
  std::unique_ptr<MeshFaceGrid> face_grid_;
  static constexpr int kEvaluationSlots = 4;
  struct EvaluationSlots {
    double point[kEvaluationSlots][3];
    int face[kEvaluationSlots] = {-1, -1, -1, -1};
    FaceEvaluation value[kEvaluationSlots];
    int next = 0;
  };
  mutable std::vector<EvaluationSlots> evaluations_;
  //! The surface's vertex coordinates and face normals, read once from the processed
  //! surface (in double, as its arrays answer GetTuple), and per face its corners'
  //! coordinates and vertex normals side by side (face f's nine values from 9f on), so
  //! that a face's evaluation and its interpolated normal read one block each.
  std::vector<Eigen::Vector3d> vertex_coords_;
  std::vector<Eigen::Vector3d> face_normals_;
  std::vector<double> face_corner_coords_;
  std::vector<double> face_corner_normals_;
  mutable ParticleSampleCache<Located> located_;
  mutable std::vector<int> walk_faces_;
  mutable std::vector<vnl_vector_fixed<float, 3>> particle_normals_;
  mutable std::vector<PointType> particle_normal_positions_;

  // First point of the last distance query.
  mutable bool is_last_query_valid_ = false;
  mutable PointType last_query_point_;
  mutable int last_query_face_ = -1;
  mutable Eigen::Vector3d last_query_weights_ = Eigen::Vector3d::Zero();

  // Geodesics.
  bool is_geodesics_enabled_ = false;
  mutable std::vector<double> particle_radii_;
  std::vector<Eigen::Matrix3d> face_grad_;
  //! Per face, the sorted ids of the faces sharing a vertex with it (itself included).
  std::vector<std::vector<int>> face_kring_;
  int kring_depth_ = 1;
  std::unique_ptr<geometry::HeatGeodesicSolver> heat_solver_;
  mutable std::vector<MeshGeoEntry> geo_entries_;
  //! Whole fields of recently solved corners, within the cache limit's headroom.
  mutable HeatFieldStore heat_fields_;
  mutable size_t geo_cache_size_ = 0;
  size_t geo_max_cache_entries_ = 0;
  mutable size_t geo_solve_count_ = 0;
};

}  // namespace zorvane
