/*
 * Builds small shapes in memory (a box, flat squares, a strip, icospheres), hands them to
 * VtkMeshWrapper and checks what it answers about their surfaces. The shapes are simple enough
 * that the expected normals, snapped points and walk end points can be worked out by hand. Points
 * travel as PointType and vectors as vnl vectors, and eig turns results into Eigen vectors so that
 * distances can be compared. Where a test needs mesh vertices it fetches them with GetIGLMesh, so
 * they are the wrapper's own vertices and not those of the input.
 */
#include "Support/ItkPoints.h"
#include "Support/ShapeMakers.h"
#include "MeshWrapper/VtkMeshWrapper.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

using zorvane::VtkMeshWrapper;
using zorvane::test::pt;
using Point = VtkMeshWrapper::PointType;
using Vec = vnl_vector_fixed<double, 3>;

namespace {

Eigen::Vector3d eig(const Point& p) { return {p[0], p[1], p[2]}; }

// Cells are given as lists of indices into points, so a coordinate listed twice makes two separate
// input points. Line cells are set only when some are given, which lets one helper build both pure
// surface and mixed input.
vtkSmartPointer<vtkPolyData> polyFrom(const std::vector<std::array<double, 3>>& points,
                                      const std::vector<std::vector<vtkIdType>>& polys,
                                      const std::vector<std::vector<vtkIdType>>& lines = {}) {
  auto pts = vtkSmartPointer<vtkPoints>::New();
  // Single precision would round 1 + 1e-9 to 1, and the nearly equal points below would become
  // exact copies.
  pts->SetDataTypeToDouble();
  for (const auto& p : points) pts->InsertNextPoint(p.data());
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  for (const auto& c : polys) cells->InsertNextCell(static_cast<vtkIdType>(c.size()), c.data());
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(pts);
  poly->SetPolys(cells);
  if (!lines.empty()) {
    auto lineCells = vtkSmartPointer<vtkCellArray>::New();
    for (const auto& c : lines) lineCells->InsertNextCell(static_cast<vtkIdType>(c.size()), c.data());
    poly->SetLines(lineCells);
  }
  return poly;
}

}  // namespace

TEST(VtkMeshWrapperSurfaceTests, ConstructionTriangulatesMergesAndPadsBounds) {
  auto box = zorvane::test::makeQuadBox(1.0, 1.0, 1.0);
  VtkMeshWrapper wrapper(box, false, 0);
  // The box has six quads, and splitting each into two triangles gives 12 faces.
  EXPECT_EQ(wrapper.GetNumberOfFaces(), 12);
  // The wrapper hands back the very object it was given, so this compares pointers and not
  // contents.
  EXPECT_EQ(wrapper.GetPolydata().Get(), box.Get());
  for (unsigned d = 0; d < 3; ++d) {
    // The box spans 0 to 1 on each axis and the bounds are widened by 5 on each side: 0 - 5 = -5
    // and 1 + 5 = 6.
    EXPECT_EQ(wrapper.GetMeshLowerBound()[d], -5.0);
    EXPECT_EQ(wrapper.GetMeshUpperBound()[d], 6.0);
  }
  // The surface point nearest to the padded upper corner is the box's corner.
  EXPECT_LT((eig(wrapper.GetPointOnMesh()) - Eigen::Vector3d(1, 1, 1)).norm(), 1e-9);
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  wrapper.GetIGLMesh(V, F);
  EXPECT_EQ(V.rows(), 8);

  // Two triangles whose shared edge is given twice: exact copies merge, a copy moved by
  // 1e-9 stays a point of its own.
  auto exact = polyFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {3, 5, 4}});
  // Of the six points, 3 repeats 1 and 4 repeats 2, so four distinct vertices remain.
  VtkMeshWrapper merged(exact, false, 0);
  merged.GetIGLMesh(V, F);
  EXPECT_EQ(V.rows(), 4);
  auto close = polyFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1 + 1e-9, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                        {{0, 1, 2}, {3, 5, 4}});
  VtkMeshWrapper separate(close, false, 0);
  separate.GetIGLMesh(V, F);
  // Only the two copies of (0, 1, 0) are still identical, so 6 - 1 = 5 vertices remain.
  EXPECT_EQ(V.rows(), 5);
}

TEST(VtkMeshWrapperSurfaceTests, RejectsNonTriangularAndEmptyInput) {
  // Points 2 and 3 are joined by a line, so the data holds a two-point cell beside a valid
  // triangle.
  auto withLine = polyFrom({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 2}}, {{2, 3}});
  // A try block is used because the message is checked too. FAIL covers a constructor that returns
  // normally, and an std::invalid_argument would not be caught here, since it is not a
  // runtime_error.
  try {
    VtkMeshWrapper wrapper(withLine, false, 0);
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Mesh input was not triangular");
  }
  EXPECT_THROW(VtkMeshWrapper(nullptr, false, 0), std::invalid_argument);
  // A lone point without cells is rejected like a null pointer, and with a different exception
  // type than the non-triangular input above.
  EXPECT_THROW(VtkMeshWrapper(polyFrom({{0, 0, 0}}, {}), false, 0), std::invalid_argument);
}

TEST(VtkMeshWrapperSurfaceTests, NormalsAndTheirGradients) {
  const double r = 10.0;
  VtkMeshWrapper sphere(zorvane::test::makeIcosphere(r, 4), false, 0);
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  sphere.GetIGLMesh(V, F);
  // These are row numbers of V, so the sphere must be refined enough to have more than 2000
  // vertices.
  for (int v : {0, 5, 100, 2000}) {
    const Eigen::Vector3d p = V.row(v).transpose();
    const auto n = sphere.SampleNormalAtPoint(pt(p[0], p[1], p[2]), -1);
    // At a vertex: that vertex's point normal, which points outwards.
    const Eigen::Vector3d radial = p.normalized();
    EXPECT_NEAR(n[0] * radial[0] + n[1] * radial[1] + n[2] * radial[2], 1.0, 1e-3);
    EXPECT_NEAR(n.magnitude(), 1.0, 1e-6);
    // Gradient of the normal: (1/r)(I - n n^T) on a sphere, up to the first-order error
    // of area-weighted vertex normals on an irregular mesh (about 6% at the valence-5
    // vertices of an icosphere, independent of the refinement).
    const auto G = sphere.SampleGradNAtPoint(pt(p[0], p[1], p[2]), -1);
    // With r = 10 the tangential entries are of the order of 0.1, and the tolerance of 0.1 / r
    // allows an error of 0.01 for each entry.
    const Eigen::Matrix3d expected = (Eigen::Matrix3d::Identity() - radial * radial.transpose()) / r;
    for (unsigned i = 0; i < 3; ++i) {
      for (unsigned j = 0; j < 3; ++j) {
        EXPECT_NEAR(G(i, j), expected(i, j), 0.1 / r) << v << " " << i << j;
      }
    }
  }
  // At a centroid: the plain mean of the corner normals, not normalised.
  const int face = 7;
  Eigen::Vector3d centroid = Eigen::Vector3d::Zero(), mean = Eigen::Vector3d::Zero();
  for (int k = 0; k < 3; ++k) {
    // Sampling exactly at a corner yields that vertex's normal, so the three values the centroid
    // should blend are obtained through the same public call.
    const auto nk = sphere.SampleNormalAtPoint(pt(V(F(face, k), 0), V(F(face, k), 1), V(F(face, k), 2)), -1);
    mean += Eigen::Vector3d(nk[0], nk[1], nk[2]) / 3.0;
    centroid += V.row(F(face, k)).transpose() / 3.0;
  }
  const auto nc = sphere.SampleNormalAtPoint(pt(centroid[0], centroid[1], centroid[2]), -1);
  EXPECT_NEAR((Eigen::Vector3d(nc[0], nc[1], nc[2]) - mean).norm(), 0.0, 1e-6);
  // The mean of unit vectors that point in different directions is shorter than 1, so a normalised
  // result would fail here.
  EXPECT_LT(nc.magnitude(), 1.0);

  VtkMeshWrapper plane(zorvane::test::makeFlatSquare(6, 3.0), false, 0);
  const auto G = plane.SampleGradNAtPoint(pt(1.3, 1.7, 0.0), 0);
  // All normals of a flat mesh are equal, so their differences cancel exactly and no tolerance is
  // needed.
  EXPECT_EQ(G.frobenius_norm(), 0.0f);
  const auto n = plane.SampleNormalAtPoint(pt(1.3, 1.7, 0.0), 0);
  // The sign is ignored because either orientation of the square is acceptable.
  EXPECT_NEAR(std::abs(n[2]), 1.0, 1e-6);
}

TEST(VtkMeshWrapperSurfaceTests, SnapToMeshUsesVerifiedCachedFace) {
  VtkMeshWrapper plane(zorvane::test::makeFlatSquare(4, 4.0), false, 0);
  const Point on = pt(1.25, 0.5, 0.0);
  EXPECT_EQ(eig(plane.SnapToMesh(on, 3)), eig(on));
  // Same particle, a point on its cached face: returned as is.
  const Point alsoOn = pt(1.5, 0.25, 1e-9);
  // The height of 1e-9 must survive. A projection onto the plane would return z = 0 and break the
  // exact comparison.
  EXPECT_EQ(eig(plane.SnapToMesh(alsoOn, 3)), eig(alsoOn));
  // 0.01 above: the locator's nearest surface point.
  const Point above = pt(1.5, 0.25, 0.01);
  EXPECT_LT((eig(plane.SnapToMesh(above, 3)) - Eigen::Vector3d(1.5, 0.25, 0.0)).norm(), 1e-12);
  // This point lies outside the square as well as above it, so the nearest surface point is the
  // corner at the origin.
  EXPECT_LT((eig(plane.SnapToMesh(pt(-1, -1, 2), -1)) - Eigen::Vector3d(0, 0, 0)).norm(), 1e-12);
}

TEST(VtkMeshWrapperSurfaceTests, TangentProjectionKeepsLength) {
  VtkMeshWrapper sphere(zorvane::test::makeIcosphere(10.0, 3), false, 0);
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  sphere.GetIGLMesh(V, F);
  // The centroid of face 3 lies inside that face, so the tangent plane to expect is the one given
  // by the normal of face 3.
  const Eigen::Vector3d p = (V.row(F(3, 0)) + V.row(F(3, 1)) + V.row(F(3, 2))).transpose() / 3.0;
  const Eigen::Vector3d n = sphere.GetFaceNormal(3);
  Vec v(1.0, 2.0, -0.5);
  const Vec t = sphere.ProjectVectorToSurfaceTangent(pt(p[0], p[1], p[2]), -1, v);
  // The tangential part is stretched back to the input length, here sqrt(1 + 4 + 0.25), about
  // 2.29.
  EXPECT_NEAR(t.magnitude(), v.magnitude(), 1e-12);
  EXPECT_NEAR(t[0] * n[0] + t[1] * n[1] + t[2] * n[2], 0.0, 1e-6);  // single-precision normals
  EXPECT_EQ(v, Vec(1.0, 2.0, -0.5));  // input unchanged
  // Nothing tangential: the zero vector.
  Vec zero(0.0, 0.0, 0.0), along(3 * n[0], 3 * n[1], 3 * n[2]);
  EXPECT_EQ(sphere.ProjectVectorToSurfaceTangent(pt(p[0], p[1], p[2]), -1, zero), Vec(0.0, 0.0, 0.0));
  // Removing the normal part of a vector along the normal can leave a tiny rounding remainder.
  // Stretching that to length 3 would give a long step in an arbitrary direction, so the result
  // must be exactly zero.
  EXPECT_EQ(sphere.ProjectVectorToSurfaceTangent(pt(p[0], p[1], p[2]), -1, along), Vec(0.0, 0.0, 0.0));
}

TEST(VtkMeshWrapperSurfaceTests, WalkOnFlatSurface) {
  // 10 x 10 unit cells; cell (0, 0) holds faces 0 = (0,0)-(1,0)-(1,1) and 1.
  VtkMeshWrapper plane(zorvane::test::makeFlatSquare(10, 10.0), false, 0);
  // This is the centroid of face 0: x = (0 + 1 + 1) / 3 and y = (0 + 0 + 1) / 3.
  const Point start = pt(2.0 / 3.0, 1.0 / 3.0, 0.0);
  struct Case {
    const char* name;
    Vec vector;
    Eigen::Vector3d expected;
  };
  const Case cases[] = {
      {"inside one face", Vec(0.1, 0.05, 0.0), {2.0 / 3.0 + 0.1, 1.0 / 3.0 + 0.05, 0.0}},
      {"across coplanar faces", Vec(2.0, 1.5, 0.0), {2.0 / 3.0 + 2.0, 1.0 / 3.0 + 1.5, 0.0}},
      {"zero vector", Vec(0.0, 0.0, 0.0), {2.0 / 3.0, 1.0 / 3.0, 0.0}},
      {"along the normal", Vec(0.0, 0.0, 2.0), {2.0 / 3.0, 1.0 / 3.0, 0.0}},
      {"out of plane part dropped, length kept", Vec(0.3, 0.0, 0.4), {2.0 / 3.0 + 0.5, 1.0 / 3.0, 0.0}},
      {"slides along the boundary", Vec(-1.0, 0.5, 0.0), {0.0, 1.0 / 3.0 + 0.5, 0.0}},
      {"stops at a corner", Vec(-1.0, -2.0, 0.0), {0.0, 0.0, 0.0}},
  };
  for (const auto& c : cases) {
    // For example, (0.3, 0, 0.4) has length 0.5 and its flat part points along x, so the walk
    // covers 0.5 in x. With (-1, 0.5, 0) x stops at the edge x = 0 while y still gains its full
    // 0.5.
    const Point end = plane.GeodesicWalk(start, -1, c.vector);
    EXPECT_LT((eig(end) - c.expected).norm(), 1e-9) << c.name << ": " << eig(end).transpose();
  }
  // Crossing faces reports the face holding the end point; a walk inside a face keeps it.
  int ending = -1;
  // The end is near (2.67, 1.83), in cell (2, 1), so the reported face cannot be face 0.
  const Eigen::Vector3d end = plane.GeodesicWalkOnFace({2.0 / 3.0, 1.0 / 3.0, 0.0}, {2.0, 1.5, 0.0}, 0, ending);
  ASSERT_GE(ending, 0);
  EXPECT_NE(ending, 0);
  EXPECT_TRUE(plane.IsInTriangle(end.data(), ending));
  // Here the end is near (0.77, 0.38), still below the diagonal of cell (0, 0). Since ending holds
  // another face from the call before, the walk must write it again even when no edge is crossed.
  plane.GeodesicWalkOnFace({2.0 / 3.0, 1.0 / 3.0, 0.0}, {0.1, 0.05, 0.0}, 0, ending);
  EXPECT_EQ(ending, 0);
}

TEST(VtkMeshWrapperSurfaceTests, LongWalkStopsAfterThousandFaces) {
  // A strip of 1200 unit cells (2400 faces) walked along its length.
  VtkMeshWrapper strip(zorvane::test::makeFlatGrid(1200, 1, 1200.0, 1.0), false, 0);
  testing::internal::CaptureStderr();
  // The full walk would end at x = 1150.5, short of the strip's end at 1200, so only the limit on
  // faces can stop it earlier.
  const Point end = strip.GeodesicWalk(pt(0.5, 0.5, 0.0), -1, Vec(1150.0, 0.0, 0.0));
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string header = "Warning, more than 1000 faces traversed\n";
  ASSERT_EQ(err.substr(0, header.size()), header);
  const std::string list = err.substr(header.size());
  // Each listed face is followed by a comma, so the list holds 1001 faces, the first count above
  // the limit of 1000.
  EXPECT_EQ(std::count(list.begin(), list.end(), ','), 1001);
  EXPECT_EQ(list.substr(0, 3), "0, ");
  EXPECT_EQ(list.substr(list.size() - 2), ", ");
  // Stopped on the way, on the surface.
  EXPECT_GT(end[0], 100.0);
  // There are two faces per unit cell, so about 1000 faces cover roughly 500 units. The bounds are
  // kept wide around that.
  EXPECT_LT(end[0], 1000.0);
  EXPECT_NEAR(end[1], 0.5, 1e-9);
  EXPECT_EQ(end[2], 0.0);
}
