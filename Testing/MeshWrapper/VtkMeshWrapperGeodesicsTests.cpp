#include "Support/ItkPoints.h"
#include "Support/ShapeMakers.h"
#include "MeshWrapper/VtkMeshWrapper.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

using zorvane::MeshGeoEntry;
using zorvane::VtkMeshWrapper;
using zorvane::test::pt;
using Point = VtkMeshWrapper::PointType;
using Vec = vnl_vector_fixed<double, 3>;

namespace {

Point vertexPoint(const Eigen::MatrixXd& V, int v) { return pt(V(v, 0), V(v, 1), V(v, 2)); }

//! The vertex nearest to a position (the wrapper renumbers the points of its input).
int nearestVertex(const Eigen::MatrixXd& V, const Eigen::Vector3d& p) {
  Eigen::Index best = 0;
  (V.rowwise() - p.transpose()).rowwise().squaredNorm().minCoeff(&best);
  return static_cast<int>(best);
}

const std::string kCacheWarning =
    "Warning: Cache entries too small, clearing everything. Consider increasing cache size if this happens "
    "repeatedly\n";

}  // namespace

TEST(VtkMeshWrapperGeodesicsTests, EuclideanWhenGeodesicsAreOff) {
  VtkMeshWrapper plane(zorvane::test::makeFlatSquare(4, 4.0), false, 0);
  EXPECT_FALSE(plane.IsGeodesicsEnabled());
  const Point a = pt(0.5, 0.5, 0.0), b = pt(3.5, 2.5, 0.0);
  Vec grad;
  EXPECT_DOUBLE_EQ(plane.ComputeDistance(a, 0, b, 1, &grad), std::sqrt(13.0));
  EXPECT_EQ(grad, Vec(-3.0, -2.0, 0.0));
  double dist = -1.0;
  EXPECT_FALSE(plane.IsWithinDistance(a, 0, b, 1, std::sqrt(13.0), dist));  // strict
  EXPECT_DOUBLE_EQ(dist, std::sqrt(13.0));
  EXPECT_TRUE(plane.IsWithinDistance(a, 0, b, 1, 3.7, dist));
}

TEST(VtkMeshWrapperGeodesicsTests, NearbyFacesUseStraightLine) {
  VtkMeshWrapper plane(zorvane::test::makeFlatSquare(10, 10.0), true, 0);
  EXPECT_EQ(plane.GetGeodesicCacheLimit(), 120u * 200u);
  // Points on neighbouring faces (they share the edge from (1, 0) to (1, 1)).
  const Point a = pt(0.9, 0.2, 0.0), b = pt(1.4, 0.8, 0.0);
  Vec grad;
  const double d = plane.ComputeDistance(a, -1, b, -1, &grad);
  EXPECT_DOUBLE_EQ(d, std::sqrt(0.25 + 0.36));
  EXPECT_NEAR(grad[0], -0.5, 1e-15);
  EXPECT_NEAR(grad[1], -0.6, 1e-15);
  EXPECT_EQ(plane.GetGeodesicSolveCount(), 0u);
  double dist = 0.0;
  EXPECT_TRUE(plane.IsWithinDistance(a, 0, b, 1, 1.0, dist));
  EXPECT_DOUBLE_EQ(dist, d);
  EXPECT_EQ(plane.GetGeodesicSolveCount(), 0u);
}

TEST(VtkMeshWrapperGeodesicsTests, FinePlaneDistanceAndGradient) {
  VtkMeshWrapper plane(zorvane::test::makeFlatSquare(40, 10.0), true, 0);
  const Point a = pt(2.1, 2.3, 0.0), b = pt(7.7, 6.6, 0.0);
  const double exact = std::hypot(5.6, 4.3);
  Vec grad;
  const double d = plane.ComputeDistance(a, -1, b, -1, &grad);
  EXPECT_NEAR(d, exact, 0.03 * exact);
  // From b towards a, with the distance as its length.
  EXPECT_NEAR(grad.magnitude(), d, 1e-9 * d);
  const Vec dir(-5.6 / exact, -4.3 / exact, 0.0);
  EXPECT_GT(dot_product(grad, dir) / grad.magnitude(), std::cos(3.0 * M_PI / 180.0));

  // idx -1 stores the first point's face entry full; the same first point again is
  // served from the last query and that entry: no further solve.
  int face_a = -1;
  Eigen::Vector3d wa;
  plane.FetchAndCacheFirstPoint(a, -1, face_a, wa);
  const MeshGeoEntry& entry = plane.GeodesicsFromTriangle(face_a, 0.0, -1);
  EXPECT_TRUE(entry.is_full());
  const size_t solves = plane.GetGeodesicSolveCount();
  EXPECT_LE(solves, 3u);
  const double d2 = plane.ComputeDistance(a, -1, pt(9.0, 1.0, 0.0), -1, nullptr);
  EXPECT_NEAR(d2, std::hypot(6.9, 1.3), 0.03 * std::hypot(6.9, 1.3));
  EXPECT_EQ(plane.GetGeodesicSolveCount(), solves);
  // Symmetric within the method's error.
  EXPECT_NEAR(plane.ComputeDistance(b, -1, a, -1, nullptr), d, 0.02 * d);
}

TEST(VtkMeshWrapperGeodesicsTests, PartialEntriesAndTheirRefill) {
  VtkMeshWrapper sphere(zorvane::test::makeIcosphere(10.0, 4), true, 0);
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  sphere.GetIGLMesh(V, F);
  // A vertex, its antipode, and a vertex about 3 units away.
  const int va = nearestVertex(V, {0, 0, 10}), vfar = nearestVertex(V, {0, 0, -10});
  const Point a = vertexPoint(V, va), far = vertexPoint(V, vfar);
  int near_vertex = -1;
  for (int v = 0; v < V.rows(); ++v) {
    const double e = (V.row(v) - V.row(va)).norm();
    if (e > 2.8 && e < 3.5) {
      near_vertex = v;
      break;
    }
  }
  ASSERT_GE(near_vertex, 0);
  double dist = -7.0;
  EXPECT_TRUE(sphere.IsWithinDistance(a, 0, vertexPoint(V, near_vertex), 1, 4.0, dist));
  EXPECT_NEAR(dist, 20.0 * std::asin((V.row(near_vertex) - V.row(va)).norm() / 20.0), 0.05 * dist);

  int face_a = -1;
  Eigen::Vector3d wa;
  sphere.FetchAndCacheFirstPoint(a, 0, face_a, wa);
  const MeshGeoEntry& entry = sphere.GeodesicsFromTriangle(face_a, 6.0, -1);
  ASSERT_FALSE(entry.is_full());
  EXPECT_GE(entry.max_dist, 6.0);
  EXPECT_EQ(sphere.GetGeodesicCacheSize(), entry.data_partial.size());

  // A far point with no rows in the partial entry: false, dist untouched.
  dist = -7.0;
  EXPECT_FALSE(sphere.IsWithinDistance(a, 0, far, 2, 4.0, dist));
  EXPECT_EQ(dist, -7.0);

  // Asking for the far face refills the entry so that it holds that face (or is full);
  // the next lookup for the pair needs no refill.
  Eigen::Vector3d wb;
  const int face_far = sphere.ComputeFaceAndWeights(far, -1, wb);
  const Eigen::Matrix3d M = sphere.GeodesicsFromTriangleToTriangle(face_a, face_far);
  const size_t solves = sphere.GetGeodesicSolveCount();
  EXPECT_EQ(sphere.GeodesicsFromTriangleToTriangle(face_a, face_far), M);
  EXPECT_EQ(sphere.GetGeodesicSolveCount(), solves);
  EXPECT_NEAR(M.maxCoeff(), M_PI * 10.0, 0.05 * M_PI * 10.0);
}

// A larger radius refills a partial entry from its corners' fields kept since they were
// solved: no new solve, and the rows are bit for bit those of a fresh wrapper asked for
// that radius at once. Eviction keeps the fields of faces holding particles only.
TEST(VtkMeshWrapperGeodesicsTests, GrowingPartialEntryReusesSolvedFields) {
  const auto poly = zorvane::test::makeIcosphere(10.0, 4);
  VtkMeshWrapper sphere(poly, true, 0);
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  sphere.GetIGLMesh(V, F);
  const Point a = vertexPoint(V, nearestVertex(V, {0, 0, 10}));
  const Point b = vertexPoint(V, nearestVertex(V, {10, 0, 0}));
  double dist = 0.0;
  sphere.IsWithinDistance(a, 0, b, 1, 2.0, dist);
  EXPECT_EQ(sphere.GetGeodesicSolveCount(), 3u);
  int face_a = -1;
  Eigen::Vector3d wa;
  sphere.FetchAndCacheFirstPoint(a, 0, face_a, wa);
  const double first_radius = sphere.GeodesicsFromTriangle(face_a, 0.0).max_dist;

  sphere.IsWithinDistance(a, 0, b, 1, 4.0, dist);  // asks for rows within 6
  const MeshGeoEntry& grown = sphere.GeodesicsFromTriangle(face_a, 6.0);
  ASSERT_FALSE(grown.is_full());
  EXPECT_GT(grown.max_dist, first_radius);
  EXPECT_EQ(sphere.GetGeodesicSolveCount(), 3u);

  VtkMeshWrapper fresh(poly, true, 0);
  const MeshGeoEntry& direct = fresh.GeodesicsFromTriangle(face_a, 6.0);
  EXPECT_EQ(grown.max_dist, direct.max_dist);
  ASSERT_EQ(grown.data_partial.size(), direct.data_partial.size());
  for (const auto& [vertex, row] : direct.data_partial) {
    const auto it = grown.data_partial.find(vertex);
    ASSERT_NE(it, grown.data_partial.end()) << vertex;
    EXPECT_EQ(it->second, row) << vertex;
  }

  // The particle still sits on face_a: its fields survive eviction.
  sphere.ClearGeodesicCache();
  sphere.GeodesicsFromTriangle(face_a, 8.0);
  EXPECT_EQ(sphere.GetGeodesicSolveCount(), 3u);
  // Once no particle sits there, eviction drops them with the entry.
  sphere.InvalidateParticle(0);
  sphere.ClearGeodesicCache();
  EXPECT_EQ(sphere.GetGeodesicCacheSize(), 0u);
  sphere.GeodesicsFromTriangle(face_a, 8.0);
  EXPECT_EQ(sphere.GetGeodesicSolveCount(), 6u);
}

TEST(VtkMeshWrapperGeodesicsTests, ParticleWithoutRadiusTerminatesWithSameValue) {
  const auto poly = zorvane::test::makeIcosphere(10.0, 3);
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  VtkMeshWrapper anonymous(poly, true, 0);
  anonymous.GetIGLMesh(V, F);
  const Point a = vertexPoint(V, nearestVertex(V, {10, 0, 0})), b = vertexPoint(V, nearestVertex(V, {0, 0, -10}));
  Vec g1, g2;
  const double expected = anonymous.ComputeDistance(a, -1, b, -1, &g1);
  VtkMeshWrapper fresh(poly, true, 0);
  const double got = fresh.ComputeDistance(a, 0, b, -1, &g2);
  EXPECT_DOUBLE_EQ(got, expected);
  EXPECT_LT((g1 - g2).magnitude(), 1e-9);
  EXPECT_GT(got, 1.0);
}

TEST(VtkMeshWrapperGeodesicsTests, DisjointSpheresAreInfinitelyFar) {
  VtkMeshWrapper spheres(zorvane::test::makeTwoSpheres(10.0, 2, 30.0), true, 0);
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  spheres.GetIGLMesh(V, F);
  // Spheres centred at x = -30 and x = +30.
  const int left = nearestVertex(V, {-20, 0, 0}), left2 = nearestVertex(V, {-30, 10, 0});
  const int right = nearestVertex(V, {20, 0, 0}), right2 = nearestVertex(V, {30, 0, 10});
  for (int idx : {-1, 0}) {
    Vec grad(1.0, 1.0, 1.0);
    const double d = spheres.ComputeDistance(vertexPoint(V, left), idx, vertexPoint(V, right), -1, &grad);
    EXPECT_EQ(d, std::numeric_limits<double>::infinity());
    EXPECT_EQ(grad, Vec(0.0, 0.0, 0.0));
    double dist = 0.0;
    EXPECT_FALSE(spheres.IsWithinDistance(vertexPoint(V, left2), idx, vertexPoint(V, right2), -1, 1e6, dist));
  }
  // Within one sphere everything stays finite.
  const double d = spheres.ComputeDistance(vertexPoint(V, left), -1, vertexPoint(V, nearestVertex(V, {-40, 0, 0})),
                                           -1, nullptr);
  EXPECT_NEAR(d, M_PI * 10.0, 0.05 * M_PI * 10.0);
}

TEST(VtkMeshWrapperGeodesicsTests, EvictionKeepsActiveFacesAndWarnsWhenTheyOverflow) {
  // Multiplier 1: the cache holds as many rows as there are faces (320), a full entry
  // takes 162 rows.
  VtkMeshWrapper sphere(zorvane::test::makeIcosphere(10.0, 2), true, 1);
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  sphere.GetIGLMesh(V, F);
  ASSERT_EQ(sphere.GetGeodesicCacheLimit(), 320u);
  const size_t n = static_cast<size_t>(V.rows());
  // Four points far apart on the sphere, and a target opposite the first.
  const Point p0 = vertexPoint(V, nearestVertex(V, {10, 0, 0})), p1 = vertexPoint(V, nearestVertex(V, {0, 10, 0}));
  const Point p2 = vertexPoint(V, nearestVertex(V, {0, 0, 10})), p3 = vertexPoint(V, nearestVertex(V, {0, -10, 0}));
  const Point far = vertexPoint(V, nearestVertex(V, {-10, 0, 0}));

  // One particle face active; two anonymous full entries reach the limit.
  sphere.SnapToMesh(p0, 0);
  sphere.ComputeDistance(p0, -1, far, -1, nullptr);
  sphere.ComputeDistance(p1, -1, far, -1, nullptr);
  ASSERT_EQ(sphere.GetGeodesicCacheSize(), 2 * n);
  testing::internal::CaptureStderr();
  sphere.ComputeDistance(p2, -1, far, -1, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The active entry stayed, the other was evicted, the new one added.
  EXPECT_EQ(sphere.GetGeodesicCacheSize(), 2 * n);

  // A second particle on the other full entry: the active entries alone (2 x 162 rows)
  // exceed the limit, so the next fill warns, clears everything and starts afresh.
  sphere.SnapToMesh(p2, 1);
  testing::internal::CaptureStderr();
  sphere.ComputeDistance(p3, -1, far, -1, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), kCacheWarning);
  EXPECT_EQ(sphere.GetGeodesicCacheSize(), n);
  testing::internal::CaptureStderr();
  sphere.ClearGeodesicCache();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(sphere.GetGeodesicCacheSize(), 0u);
  // Queries go on, recomputing what they need.
  EXPECT_NEAR(sphere.ComputeDistance(p0, -1, far, -1, nullptr), M_PI * 10.0, 0.05 * M_PI * 10.0);
}

TEST(VtkMeshWrapperGeodesicsTests, TinySurfacesStoreFullEntries) {
  // One triangle: fewer than 4 vertices, so every refill stores full.
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->InsertNextPoint(0, 0, 0);
  points->InsertNextPoint(1, 0, 0);
  points->InsertNextPoint(0, 1, 0);
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType ids[3] = {0, 1, 2};
  cells->InsertNextCell(3, ids);
  auto triangle = vtkSmartPointer<vtkPolyData>::New();
  triangle->SetPoints(points);
  triangle->SetPolys(cells);
  VtkMeshWrapper wrapper(triangle, true, 0);
  const MeshGeoEntry& entry = wrapper.GeodesicsFromTriangle(0, 0.1, -1);
  EXPECT_TRUE(entry.is_full());
  EXPECT_EQ(entry.data_full[0].size(), 3);
  EXPECT_EQ(wrapper.GetGeodesicCacheSize(), 3u);
}

// The k-ring of a face: the faces sharing a vertex with it (itself included) for k = 1,
// and for k = 2 the 1-rings of those, whichever order the faces are met in.
TEST(VtkMeshWrapperGeodesicsTests, FaceRingsGrowByOneVertexStep) {
  VtkMeshWrapper plane(zorvane::test::makeFlatSquare(8, 1.0), false, 0);
  const int m = plane.GetNumberOfFaces();
  auto sharesVertex = [&](int f, int g) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        if (plane.GetFacePointID(f, i) == plane.GetFacePointID(g, j)) return true;
      }
    }
    return false;
  };
  for (int f = 0; f < m; ++f) {
    std::unordered_set<int> none, one, two, expected;
    plane.ComputeKRing(f, 0, none);
    EXPECT_TRUE(none.empty());
    plane.ComputeKRing(f, 1, one);
    for (int g = 0; g < m; ++g) EXPECT_EQ(one.count(g) == 1, sharesVertex(f, g)) << f << " " << g;
    for (int g : one) plane.ComputeKRing(g, 1, expected);
    plane.ComputeKRing(f, 2, two);
    EXPECT_EQ(two, expected) << "face " << f;
  }
}
