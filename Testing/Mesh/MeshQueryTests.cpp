/*
 * Checks what a Mesh answers about its surface: distances, closest points and faces, geodesics,
 * curvature, interpolated field values, gradients and barycentric coordinates. Most tests use an
 * icosphere of known radius, so many expected numbers follow from sphere geometry, with tolerances
 * where flat faces only approximate it. Bad input must raise std::invalid_argument, mostly with an
 * exact text, and the failure macro after the call in a try block reports a call that returns
 * normally. Landmark geodesics and field gradients also add fields to the mesh, which the tests
 * read back by name.
 */
#include <gtest/gtest.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkIntArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "Mesh/Mesh.h"
#include "Support/ShapeMakers.h"

namespace {

using zorvane::Mesh;
using PointType = Mesh::PointType;

constexpr double kPi = 3.141592653589793;

// Fill writes to the tuples that exist, so the size has to be set first.
vtkSmartPointer<vtkDoubleArray> constantField(int n, double value) {
  auto array = vtkSmartPointer<vtkDoubleArray>::New();
  array->SetNumberOfTuples(n);
  array->Fill(value);
  return array;
}

// IsId returns the position of the id in the face's list, or -1 if absent, so position 0 is a hit
// too. Tests use this where a query lands on a vertex: several faces meet there and any of them is
// a right answer.
bool faceHasVertex(const Mesh& mesh, int face, int vertex) {
  auto ids = vtkSmartPointer<vtkIdList>::New();
  mesh.polyData()->GetCellPoints(face, ids);
  return ids->IsId(vertex) >= 0;
}

// The vertex farthest from vertex v (its antipode on a sphere about the origin).
int farthestVertex(const Mesh& mesh, int v) {
  int best = v;
  // Below any real distance, so the first vertex is always taken. The strict comparison keeps the
  // lowest id on a tie, and a mesh without points gives back v.
  double bestDistance = -1.0;
  for (int i = 0; i < mesh.numPoints(); i++) {
    const double d = mesh.getPoint(i).EuclideanDistanceTo(mesh.getPoint(v));
    if (d > bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

TEST(MeshQueries, DistanceToACopyIsZero) {
  Mesh mesh(zorvane::test::makeIcosphere(10.0, 3));
  const Mesh copy(mesh);

  auto p2p = mesh.distance(copy, Mesh::PointToPoint);
  // The first array holds the distances and the second the ids of what was nearest: points for
  // PointToPoint, faces for PointToCell.
  ASSERT_EQ(2u, p2p.size());
  EXPECT_STREQ("distance", p2p[0]->GetName());
  EXPECT_STREQ("ids", p2p[1]->GetName());
  auto p2c = mesh.distance(copy, Mesh::PointToCell);
  for (int i = 0; i < mesh.numPoints(); i++) {
    EXPECT_EQ(0.0, p2p[0]->GetTuple1(i));
    EXPECT_EQ(i, p2p[1]->GetTuple1(i));
    EXPECT_NEAR(0.0, p2c[0]->GetTuple1(i), 1e-6);
    EXPECT_TRUE(faceHasVertex(copy, static_cast<int>(p2c[1]->GetTuple1(i)), i)) << "vertex " << i;
  }
}

TEST(MeshQueries, DistanceIsOneWayAndUnsigned) {
  Mesh inner(zorvane::test::makeIcosphere(8.0, 3));
  Mesh outer(zorvane::test::makeIcosphere(10.0, 3));
  auto d = inner.distance(outer, Mesh::PointToPoint)[0];
  EXPECT_EQ(inner.numPoints(), d->GetNumberOfTuples());
  for (int i = 0; i < inner.numPoints(); i++) {
    // Both spheres are subdivided alike, so each inner vertex has an outer one on the same ray, 10
    // - 8 = 2 away. The value is positive although the source lies inside the target.
    EXPECT_NEAR(2.0, d->GetTuple1(i), 1e-5);
  }
}

TEST(MeshQueries, DistanceErrors) {
  Mesh mesh(zorvane::test::makeIcosphere(10.0, 1));
  Mesh empty(vtkSmartPointer<vtkPolyData>::New());
  struct Case {
    // Held by pointer, so the cases copy no mesh and both meshes must outlive the loop.
    const Mesh* source;
    const Mesh* target;
    // An int, so that a value which is no valid method can be stored and cast at the call.
    int method;
    const char* text;
  };
  for (const Case& c : {Case{&mesh, &empty, Mesh::PointToCell, "meshes must have points"},
                        Case{&empty, &mesh, Mesh::PointToPoint, "meshes must have points"},
                        Case{&mesh, &mesh, 5, "invalid distance method"}}) {
    try {
      c.source->distance(*c.target, static_cast<Mesh::DistanceMethod>(c.method));
      FAIL() << c.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(c.text, e.what());
    }
  }
}

TEST(MeshQueries, ClosestPointFaceAndVertex) {
  Mesh mesh(zorvane::test::makeIcosphere(10.0, 3));
  const int v = 17;
  const PointType vertex = mesh.getPoint(v);

  // Both are output arguments. They start at -1, which no successful query gives, so a missing
  // write would show.
  double distance = -1.0;
  vtkIdType face = -1;
  const PointType closest = mesh.closestPoint(vertex, distance, face);
  EXPECT_NEAR(0.0, distance, 1e-9);
  EXPECT_NEAR(0.0, closest.EuclideanDistanceTo(vertex), 1e-9);
  EXPECT_TRUE(faceHasVertex(mesh, static_cast<int>(face), v));

  // From outside along the vertex direction: distance is the radial gap.
  PointType outside;
  // Scaling by 1.5 puts the point 15 from the centre, 5 beyond the vertex. The mesh lies within
  // the sphere of radius 10, so that vertex is the nearest surface point.
  for (unsigned k = 0; k < 3; k++) outside[k] = vertex[k] * 1.5;
  mesh.closestPoint(outside, distance, face);
  EXPECT_NEAR(5.0, distance, 1e-6);
  EXPECT_EQ(v, mesh.closestPointId(outside));
  EXPECT_TRUE(faceHasVertex(mesh, mesh.getClosestFace(outside), v));
}

TEST(MeshQueries, GeodesicDistances) {
  Mesh mesh(zorvane::test::makeIcosphere(10.0, 4));
  const int a = 0;
  const int b = farthestVertex(mesh, a);

  EXPECT_EQ(0.0, mesh.geodesicDistance(a, a));
  // Half a great circle is pi * 10, about 31.4. The 3 percent allowed, about 0.94, covers the
  // faceted surface.
  EXPECT_NEAR(kPi * 10.0, mesh.geodesicDistance(a, b), 0.03 * kPi * 10.0);

  // Valid ids run from 0 to numPoints() - 1, so these pairs step just outside at either end.
  for (auto ids : {std::pair<int, int>{-1, 0}, {0, mesh.numPoints()}}) {
    try {
      mesh.geodesicDistance(ids.first, ids.second);
      FAIL();
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ("requested point ids outside range of points available in mesh", e.what());
    }
  }

  // Given a point instead of two ids, the call returns an array with one distance per vertex.
  auto toLandmark = mesh.geodesicDistance(mesh.getPoint(a));
  EXPECT_STREQ("GeodesicDistanceToLandmark", toLandmark->GetName());
  ASSERT_EQ(mesh.numPoints(), toLandmark->GetNumberOfTuples());
  EXPECT_NEAR(0.0, toLandmark->GetTuple1(a), 1e-9);
  EXPECT_NEAR(kPi * 10.0, toLandmark->GetTuple1(b), 0.03 * kPi * 10.0);

  // Curve through both vertices: each vertex is 0 from it, every value at most the
  // distance to either end.
  auto toCurve = mesh.geodesicDistance(std::vector<PointType>{mesh.getPoint(a), mesh.getPoint(b)});
  EXPECT_STREQ("GeodesicDistanceToCurve", toCurve->GetName());
  EXPECT_NEAR(0.0, toCurve->GetTuple1(a), 1e-9);
  EXPECT_NEAR(0.0, toCurve->GetTuple1(b), 1e-9);
  for (int i = 0; i < mesh.numPoints(); i++) {
    EXPECT_LE(toCurve->GetTuple1(i), toLandmark->GetTuple1(i) + 1e-9);
  }

  // A curve without points leaves every vertex at 1e20, a finite number, unlike the infinity
  // expected between unconnected surfaces.
  auto emptyCurve = mesh.geodesicDistance(std::vector<PointType>{});
  for (int i = 0; i < mesh.numPoints(); i++) {
    EXPECT_EQ(1e20, emptyCurve->GetTuple1(i));
  }
}

TEST(MeshQueries, GeodesicBetweenDisjointSurfacesIsInfinite) {
  Mesh mesh(zorvane::test::makeTwoSpheres(10.0, 3, 30.0));
  // The first and last ids have to fall on different spheres, so that no path along the surface
  // joins them.
  const int last = mesh.numPoints() - 1;
  const double d = mesh.geodesicDistance(0, last);
  EXPECT_FALSE(std::isnan(d));
  EXPECT_EQ(std::numeric_limits<double>::infinity(), d);
}

TEST(MeshQueries, LandmarkGeodesicsAddOneFieldPerLandmark) {
  Mesh mesh(zorvane::test::makeIcosphere(10.0, 3));
  mesh.computeLandmarkGeodesics({mesh.getPoint(0), mesh.getPoint(5)});
  // Fields are numbered by position in the landmark list, not by vertex id: vertex 5 is second and
  // gives the suffix 1. The extra parentheses keep the macro from splitting its argument at the
  // comma inside the braces.
  EXPECT_EQ((std::vector<std::string>{"geodesic_distance_to_0", "geodesic_distance_to_1"}), mesh.getFieldNames());
  EXPECT_NEAR(0.0, mesh.getFieldValue("geodesic_distance_to_1", 5), 1e-9);
  EXPECT_GT(mesh.getFieldValue("geodesic_distance_to_1", 0), 0.0);

  // The landmarks share one geodesic cache; each field is still what the landmark alone gives.
  Mesh fresh(zorvane::test::makeIcosphere(10.0, 3));
  for (int landmark : {0, 5}) {
    auto alone = fresh.geodesicDistance(fresh.getPoint(landmark));
    const std::string name = landmark == 0 ? "geodesic_distance_to_0" : "geodesic_distance_to_1";
    for (int i = 0; i < mesh.numPoints(); i++) {
      // Compared exactly, since sharing the cache may not change a value at all. ASSERT stops at
      // the first mismatch instead of reporting one per vertex.
      ASSERT_EQ(alone->GetTuple1(i), mesh.getFieldValue(name, i)) << name << " at " << i;
    }
  }
}

TEST(MeshQueries, CurvatureOfASphere) {
  Mesh mesh(zorvane::test::makeIcosphere(10.0, 4));
  const std::vector<std::pair<Mesh::CurvatureType, const char*>> kinds = {
      {Mesh::Principal, "principal curvature"}, {Mesh::Mean, "mean curvature"}};
  for (const auto& kind : kinds) {
    auto k = mesh.curvature(kind.first);
    EXPECT_STREQ(kind.second, k->GetName());
    ASSERT_EQ(mesh.numPoints(), k->GetNumberOfTuples());
    for (int i = 0; i < mesh.numPoints(); i += 37) {
      // A sphere of radius 10 has curvature 1 / 10 in every direction, so both kinds give 0.1. The
      // absolute value leaves the sign convention open, and every 37th vertex is enough of a
      // sample.
      EXPECT_NEAR(0.1, std::abs(k->GetTuple1(i)), 0.01) << kind.second << " at " << i;
    }
  }
  // The angle defects of a closed sphere sum to 4 pi.
  auto gaussian = mesh.curvature(Mesh::Gaussian);
  EXPECT_STREQ("gaussian curvature", gaussian->GetName());
  // The total only works out if the values are plain angle defects. Divided by vertex area, each
  // would be near 1 / 100 and the sum would depend on the number of vertices.
  double sum = 0.0;
  for (int i = 0; i < mesh.numPoints(); i++) sum += gaussian->GetTuple1(i);
  EXPECT_NEAR(4 * kPi, sum, 1e-6);
  // Not attached.
  EXPECT_TRUE(mesh.getFieldNames().empty());

  try {
    mesh.curvature(static_cast<Mesh::CurvatureType>(7));
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ("Unknown Mesh::CurvatureType.", e.what());
  }
}

TEST(MeshQueries, InterpolationAtSurfacePoints) {
  Mesh mesh(zorvane::test::makeIcosphere(10.0, 3));
  // Interpolation weights within a face sum to 1, so a constant field must give 2.5 wherever the
  // query lands.
  mesh.setField("k", constantField(mesh.numPoints(), 2.5), Mesh::Point);
  auto ramp = vtkSmartPointer<vtkDoubleArray>::New();
  ramp->SetNumberOfTuples(mesh.numPoints());
  // Each value equals its vertex id, so reading 11 at vertex 11 shows that the full weight went to
  // that vertex.
  for (int i = 0; i < mesh.numPoints(); i++) ramp->SetValue(i, i);
  mesh.setField("ramp", ramp, Mesh::Point);

  // A single number sets all three coordinates. (3, 3, 3) is about 5.2 from the centre, inside the
  // sphere, and (-20, -20, -20) is about 34.6 away, outside, so neither lies on the surface.
  for (const PointType& p : {PointType(3.0), PointType(-20.0), mesh.getPoint(11)}) {
    EXPECT_NEAR(2.5, mesh.interpolateFieldAtPoint("k", p), 1e-9);
  }
  EXPECT_NEAR(11.0, mesh.interpolateFieldAtPoint("ramp", mesh.getPoint(11)), 1e-6);
  EXPECT_THROW(mesh.interpolateFieldAtPoint("nope", PointType(1.0)), std::invalid_argument);
}

TEST(MeshQueries, SurfacePointQueriesOnAMeshWithoutFaces) {
  // Points only: there is no surface point to find, and no face to read weights from.
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->InsertNextPoint(0, 0, 0);
  points->InsertNextPoint(1, 0, 0);
  points->InsertNextPoint(0, 1, 0);
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(points);
  Mesh mesh(poly);
  // With this field present, the errors below must come from the missing faces and not from a
  // missing field.
  mesh.setField("value", constantField(3, 2.0), Mesh::Point);

  double distance = -1.0;
  vtkIdType face = 7;
  // Wrapping the calls as void functions lets queries with different return types share one table.
  // They capture by reference, so the locals above must outlive the loop.
  const std::vector<std::pair<const char*, std::function<void()>>> queries = {
      {"interpolateFieldAtPoint", [&] { mesh.interpolateFieldAtPoint("value", PointType(0.2)); }},
      {"getFFCValue", [&] { mesh.getFFCValue(Eigen::Vector3d(0.2, 0.2, 0.0)); }},
      {"closestPoint", [&] { mesh.closestPoint(PointType(0.2), distance, face); }},
  };
  for (const auto& query : queries) {
    try {
      query.second();
      // Unlike FAIL, this does not leave the test, so the remaining queries still run.
      ADD_FAILURE() << query.first << ": no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ("Mesh has no faces", e.what()) << query.first;
    }
  }
}

TEST(MeshQueries, FieldGradientAtPoint) {
  // f = 2x + 3y on a flat grid.
  Mesh mesh(zorvane::test::makeFlatSquare(6, 6.0));
  auto f = vtkSmartPointer<vtkDoubleArray>::New();
  f->SetNumberOfTuples(mesh.numPoints());
  // A linear field has the same gradient in every face, so the expected (2, 3) does not depend on
  // which face is picked.
  for (int i = 0; i < mesh.numPoints(); i++) f->SetValue(i, 2 * mesh.getPoint(i)[0] + 3 * mesh.getPoint(i)[1]);
  mesh.setField("f", f, Mesh::Point);

  PointType p;
  p[0] = 2.3;
  p[1] = 4.1;
  p[2] = 1.0;
  const Eigen::Vector3d g = mesh.computeFieldGradientAtPoint("f", p);
  EXPECT_NEAR(2.0, g[0], 1e-9);
  EXPECT_NEAR(3.0, g[1], 1e-9);
  EXPECT_EQ((std::vector<std::string>{"f", "gradient_f"}), mesh.getFieldNames());
  // A repeated call must not add another field: the names stay at f and gradient_f.
  mesh.computeFieldGradientAtPoint("f", p);
  EXPECT_EQ(2u, mesh.getFieldNames().size());

  // Integer and missing fields get no gradient field: reported, not dereferenced.
  auto k = vtkSmartPointer<vtkIntArray>::New();
  k->SetNumberOfTuples(mesh.numPoints());
  k->Fill(1);
  mesh.setField("k", k, Mesh::Point);
  for (const std::string name : {"k", "missing"}) {
    try {
      mesh.computeFieldGradientAtPoint(name, p);
      FAIL() << name;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ("Mesh does not contain a point field called gradient_" + name, std::string(e.what()));
    }
  }
}

TEST(MeshQueries, FreeFormConstraintQueries) {
  Mesh mesh(zorvane::test::makeIcosphere(10.0, 2));
  const PointType q = mesh.getPoint(4);
  // Pushed outwards from vertex 4 by a fifth, so the nearest surface point is that vertex.
  const Eigen::Vector3d query(q[0] * 1.2, q[1] * 1.2, q[2] * 1.2);

  // Without the constraint fields the queries report, they do not crash.
  try {
    mesh.getFFCValue(query);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ("Mesh has no fields from which to retrieve a value.", e.what());
  }
  // An unrelated field is enough to change the error: the mesh now has fields, but not the one
  // that getFFCValue reads.
  mesh.setField("other", constantField(mesh.numPoints(), 0.0), Mesh::Point);
  try {
    mesh.getFFCValue(query);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ("Field does not exist.", e.what());
  }
  try {
    mesh.getFFCGradient(query);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ("Mesh does not contain a cell field called vff", e.what());
  }

  mesh.setField("value", constantField(mesh.numPoints(), -0.75), Mesh::Point);
  EXPECT_NEAR(-0.75, mesh.getFFCValue(query), 1e-9);

  auto vff = vtkSmartPointer<vtkDoubleArray>::New();
  vff->SetNumberOfComponents(3);
  vff->SetNumberOfTuples(mesh.numFaces());
  // The tuple encodes the face id, so the result tells which face it was read from: face 3 gives
  // (3, 6, -3).
  for (int f = 0; f < mesh.numFaces(); f++) vff->SetTuple3(f, f, 2 * f, -f);
  mesh.setField("vff", vff, Mesh::Face);
  // The faces around the vertex are equally near, so the expected face is asked from the mesh
  // instead of being fixed.
  const int face = mesh.getClosestFace(PointType(query.data()));
  EXPECT_EQ(Eigen::Vector3d(face, 2 * face, -face), mesh.getFFCGradient(query));
}

TEST(MeshQueries, BarycentricCoordinates) {
  Mesh mesh(zorvane::test::makeIcosphere(10.0, 1));
  const auto corners = mesh.getFace(3);
  // Eigen leaves a plain vector uninitialised, and the loop below adds to it.
  Eigen::Vector3d p = Eigen::Vector3d::Zero();
  // The weights sum to 1 with none negative, so p lies inside the face. They all differ, so
  // corners returned in the wrong order would be noticed.
  const double w[3] = {0.2, 0.3, 0.5};
  for (int k = 0; k < 3; k++) {
    const PointType c = mesh.getPoint(corners[k]);
    p += w[k] * Eigen::Vector3d(c[0], c[1], c[2]);
  }
  const Eigen::Vector3d b = mesh.computeBarycentricCoordinates(p, 3);
  EXPECT_NEAR(0.2, b[0], 1e-9);
  EXPECT_NEAR(0.3, b[1], 1e-9);
  EXPECT_NEAR(0.5, b[2], 1e-9);

  // The first invalid index on either side of the range 0 to numFaces() - 1.
  for (int face : {-1, mesh.numFaces()}) {
    try {
      mesh.computeBarycentricCoordinates(p, face);
      FAIL() << face;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ("Requested face index is out of range", e.what());
    }
  }
}

}  // namespace
