/*
 * Runs the operations that change a Mesh in place, from smoothing, remeshing and clipping to
 * repair of non-manifold edges, plus the check for non-triangular cells. A test builds its shape
 * with the shape makers or by hand, applies an operation, then reads points, field names, arrays
 * or edge counts back through the Mesh or its polyData. For input that must be refused, the result
 * of invalidArgument is compared with the full message text. The tests share no state, so their
 * order does not matter.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCubeSource.h>
#include <vtkFloatArray.h>
#include <vtkPlane.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTriangleFilter.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Support/ExceptionText.h"
#include "Support/LogCapture.h"
#include "Mesh/Mesh.h"
#include "Support/MeshChecks.h"
#include "Support/ShapeMakers.h"

namespace zorvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::invalidArgument;

// Each row of P is one point, so this averages distances from the origin. It is the sphere's
// radius only while the sphere is centred there.
double meanRadius(const Mesh& mesh) {
  const Eigen::MatrixXd P = mesh.points();
  return P.rowwise().norm().mean();
}

// The three side lengths differ so that a rotation shows which extents were swapped. The cube
// source emits six quads, which the filter splits into 12 triangles.
vtkSmartPointer<vtkPolyData> triangulatedCube(double x, double y, double z) {
  auto cube = vtkSmartPointer<vtkCubeSource>::New();
  cube->SetCenter(x, y, z);
  cube->SetXLength(2.0);
  cube->SetYLength(4.0);
  cube->SetZLength(6.0);
  auto triangles = vtkSmartPointer<vtkTriangleFilter>::New();
  triangles->SetInputConnection(cube->GetOutputPort());
  triangles->Update();
  return triangles->GetOutput();
}

TEST(MeshProcessingTests, SmoothingShrinksAndRecomputesNormals) {
  Mesh none(test::makeUVSphere(10.0, 32));
  // Drops the point arrays, so the "Normals" found after zero iterations can only come from smooth
  // itself.
  none.polyData()->GetPointData()->Initialize();
  const Eigen::MatrixXd before = none.points();
  none.smooth(0, 0.0);
  EXPECT_TRUE(none.points().isApprox(before));
  EXPECT_THAT(none.getFieldNames(), ElementsAre("Normals"));

  Mesh laplace(test::makeUVSphere(10.0, 32));
  laplace.smooth(10, 0.1);
  // Moving vertices towards the average of their neighbours pulls a sphere inwards, so the mean
  // falls below 10. The limit of 9.99 keeps rounding noise from passing as shrinkage.
  EXPECT_LT(meanRadius(laplace), 9.99);
  EXPECT_NE(laplace.polyData()->GetCellData()->GetNormals(), nullptr);

  // Fewer than three sinc iterations run two.
  Mesh zero(test::makeUVSphere(10.0, 32)), one(zero), two(zero), three(zero);
  zero.smoothSinc(0, 0.1);
  one.smoothSinc(1, 0.1);
  two.smoothSinc(2, 0.1);
  three.smoothSinc(3, 0.1);
  // Exact equality is fair here: the copies start from the same points and go through the same
  // arithmetic. The third check shows that the iteration count does have an effect.
  EXPECT_EQ(zero.points(), two.points());
  EXPECT_EQ(one.points(), two.points());
  EXPECT_NE(three.points(), two.points());

  // Empty in, empty out, with either set of settings.
  for (double relaxation : {0.0, 0.1}) {
    Mesh empty(Eigen::MatrixXd(0, 3), Eigen::MatrixXi(0, 3));
    EXPECT_NO_THROW(empty.smooth(10, relaxation));
    EXPECT_EQ(empty.numPoints(), 0);
    EXPECT_EQ(empty.numFaces(), 0);
  }
}

TEST(MeshProcessingTests, RemeshKeepsOnlyNormalsAndRefusesTargetsWithoutFaces) {
  Mesh mesh(test::makeUVSphere(10.0, 32));
  auto field = vtkSmartPointer<vtkFloatArray>::New();
  field->SetName("values");
  field->SetNumberOfTuples(mesh.numPoints());
  // This field must be gone after remeshing, since its tuples belong to the old vertices and not
  // to the new ones.
  mesh.polyData()->GetPointData()->AddArray(field);
  mesh.remesh(300, 1.0);
  // The target is approximate: 270 to 330 vertices pass.
  EXPECT_NEAR(mesh.numPoints(), 300, 30);
  EXPECT_THAT(mesh.getFieldNames(), ElementsAre("Normals"));
  EXPECT_EQ(mesh.polyData()->GetCellData()->GetNumberOfArrays(), 1);
  EXPECT_NE(mesh.polyData()->GetCellData()->GetNormals(), nullptr);

  // One or two vertices make no face: refused, the mesh left as it was.
  const Mesh sphere(test::makeUVSphere(10.0, 32));
  for (int target : {0, -5, 2}) {
    // A new copy for each target keeps one call from affecting the next comparison.
    Mesh small(sphere);
    EXPECT_EQ(invalidArgument([&] { small.remesh(target, 1.0); }),
              "Remeshing needs a target of at least 3 vertices, not " + std::to_string(target));
    EXPECT_TRUE(small.compare(sphere));
  }
  // Three is the lowest accepted target, and here it must be met exactly.
  Mesh fewest(sphere);
  fewest.remesh(3, 1.0);
  EXPECT_EQ(fewest.numPoints(), 3);
  EXPECT_GT(fewest.numFaces(), 0);

  const std::string of962 = " of " + std::to_string(sphere.numPoints()) + " points";
  // The message quotes the fraction as it was given, not the vertex count it works out to. For
  // example, 0.002 of 962 is 1.924, too few for a face. NaN must be refused too, although every
  // ordered comparison with it is false.
  for (const auto& c : std::vector<std::pair<double, std::string>>{
           {-50.0, "-50"}, {0.0, "0"}, {0.002, "0.002"}, {std::nan(""), "nan"}}) {
    Mesh small(sphere);
    EXPECT_EQ(invalidArgument([&] { small.remeshPercent(c.first, 1.0); }),
              "Remeshing needs a target of at least 3 vertices, not " + c.second + of962);
    EXPECT_TRUE(small.compare(sphere));
  }
}

// 962 sphere points plus 39 unused ones make 1001: half of it truncates to 500.
TEST(MeshProcessingTests, RemeshPercentTruncatesTheTarget) {
  auto poly = test::makeUVSphere(10.0, 32);
  for (int i = 0; i < 39; i++) {
    poly->GetPoints()->InsertNextPoint(0.0, 0.0, 0.1 * i);
  }
  // Point arrays sized for the sphere alone would not match the enlarged point list, so they go
  // before the Mesh is built.
  poly->GetPointData()->Initialize();
  Mesh base(poly);
  ASSERT_EQ(base.numPoints(), 1001);
  Mesh percent(base), exact(base), above(base);
  percent.remeshPercent(0.5, 1.0);
  exact.remesh(500, 1.0);
  above.remesh(501, 1.0);
  // 0.5 * 1001 is 500.5. Equality with the 500 run shows truncation, and the different count for
  // 501 shows that the two targets can be told apart.
  EXPECT_EQ(percent.points(), exact.points());
  EXPECT_NE(percent.numPoints(), above.numPoints());
}

TEST(MeshProcessingTests, InvertAndReflectKeepOrientationConsistent) {
  Mesh mesh(test::makeUVSphere(10.0, 16));
  const double volume = test::signedVolume(mesh.polyData());
  ASSERT_GT(volume, 0);
  const auto normals = mesh.polyData()->GetPointData()->GetNormals();
  mesh.invertNormals();
  // Reversing the winding keeps the size of the enclosed volume and flips its sign.
  EXPECT_NEAR(test::signedVolume(mesh.polyData()), -volume, 1e-6 * volume);
  EXPECT_EQ(mesh.polyData()->GetPointData()->GetNormals()->GetTuple3(0)[0], normals->GetTuple3(0)[0]);

  Mesh reflected(test::makeUVSphere(10.0, 16));
  reflected.translate(makeVector({3.0, 1.0, 0.0}));
  const Eigen::MatrixXd before = reflected.points();
  // Mirroring in the plane x = 5 maps x to 2 * 5 - x, so 3 becomes 7, while y stays.
  reflected.reflect(X, makeVector({5.0, 0.0, 0.0}));
  const Eigen::MatrixXd after = reflected.points();
  EXPECT_TRUE(after.col(0).isApprox((10.0 - before.col(0).array()).matrix(), 1e-6));
  EXPECT_TRUE(after.col(1).isApprox(before.col(1)));
  // A mirror alone turns faces inside out. A positive volume therefore shows that reflect also
  // reverses the winding.
  EXPECT_GT(test::signedVolume(reflected.polyData()), 0);

  EXPECT_EQ(invalidArgument([&] { reflected.reflect(Axis::invalid, makeVector({0, 0, 0})); }), "Invalid axis");
  EXPECT_EQ(invalidArgument([&] { reflected.rotate(90.0, Axis::invalid); }), "Invalid axis");
}

TEST(MeshProcessingTests, RigidAndScalingTransforms) {
  Mesh box(triangulatedCube(1.0, 1.0, 0.0));
  // A turn about the origin would move the centre away from (1, 1, 0). That it stays put shows
  // that the box turns about its own centre.
  box.rotate(90.0, Z);
  EXPECT_NEAR(box.center()[0], 1.0, 1e-6);
  EXPECT_NEAR(box.center()[1], 1.0, 1e-6);
  EXPECT_NEAR(box.center()[2], 0.0, 1e-6);
  const PhysicalRegion rotated = box.boundingBox();
  EXPECT_NEAR(rotated.max[0] - rotated.min[0], 4.0, 1e-5);  // x and y extents swap
  EXPECT_NEAR(rotated.max[1] - rotated.min[1], 2.0, 1e-5);

  Mesh moved(triangulatedCube(10.0, 0.0, 0.0));
  moved.translate(makeVector({1.0, -2.0, 0.5}));
  EXPECT_NEAR(moved.center()[0], 11.0, 1e-6);
  EXPECT_NEAR(moved.center()[1], -2.0, 1e-6);
  EXPECT_NEAR(moved.center()[2], 0.5, 1e-6);
  // Puts the centre back at (10, 0, 0), so doubling gives x = 20, and the z length grows from 6 to
  // 12.
  moved.translate(makeVector({-1.0, 2.0, -0.5}));
  moved.scale(makeVector({2.0, 2.0, 2.0}));  // about the origin, not the centre
  EXPECT_NEAR(moved.center()[0], 20.0, 1e-5);
  EXPECT_NEAR(moved.boundingBox().max[2] - moved.boundingBox().min[2], 12.0, 1e-5);
}

TEST(MeshProcessingTests, ClipOpensAndClipClosedSurfaceCaps) {
  auto plane = makePlane(toPoint(makeVector({0, 0, 0})), makeVector({0, 0, 1}));
  Mesh open(test::makeUVSphere(10.0, 32));
  open.clip(plane);
  // The side the normal points to is kept, here z >= 0, with a little room for rounding.
  EXPECT_GE(open.boundingBox().min[2], -1e-6);
  EXPECT_GT(test::countEdges(open.polyData()).border, 0);

  Mesh capped(test::makeUVSphere(10.0, 32));
  capped.clipClosedSurface(plane);
  EXPECT_EQ(test::countEdges(capped.polyData()).border, 0);
  EXPECT_NEAR(capped.boundingBox().max[2] - capped.boundingBox().min[2], 10.0, 0.5);

  // A zero normal would make the clip function vanish everywhere.
  auto flat = makePlane(toPoint(makeVector({0, 0, 0})), makeVector({0, 0, 0}));
  Mesh untouched(test::makeUVSphere(10.0, 16));
  const int points = untouched.numPoints();
  // Both clip calls use the same mesh, so the point count after the loop covers both refusals.
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(invalidArgument([&] { i == 0 ? untouched.clip(flat) : untouched.clipClosedSurface(flat); }),
              "Invalid clipping plane (zero length normal)");
  }
  EXPECT_EQ(untouched.numPoints(), points);
}

TEST(MeshProcessingTests, FillHolesClosesAndLeavesPointNormalsAsTheyWere) {
  // The normal points down, so the part below z = 2 is kept. The opening has a radius of about
  // 9.8, the square root of 100 - 4, far below the 1000 passed to fillHoles.
  auto plane = makePlane(toPoint(makeVector({0, 0, 2})), makeVector({0, 0, -1}));
  Mesh withoutNormals(test::makeUVSphere(10.0, 32));
  withoutNormals.polyData()->GetPointData()->Initialize();
  withoutNormals.clip(plane);
  ASSERT_GT(test::countEdges(withoutNormals.polyData()).border, 0);
  withoutNormals.fillHoles(1000.0);
  EXPECT_EQ(test::countEdges(withoutNormals.polyData()).border, 0);
  EXPECT_EQ(withoutNormals.polyData()->GetPointData()->GetNormals(), nullptr);
  EXPECT_NE(withoutNormals.polyData()->GetCellData()->GetNormals(), nullptr);

  Mesh withNormals(test::makeUVSphere(10.0, 32));
  withNormals.clip(plane);
  withNormals.fillHoles(1000.0);
  EXPECT_NE(withNormals.polyData()->GetPointData()->GetNormals(), nullptr);
}

TEST(MeshProcessingTests, CleanMergesCoincidentPoints) {
  auto poly = test::makeUVSphere(10.0, 16);
  auto pts = poly->GetPoints();
  // The copy of point 5 gets a new id and is used by the added triangle. The count can then drop
  // by one only through merging, not because the point was unused.
  const vtkIdType duplicate = pts->InsertNextPoint(pts->GetPoint(5));
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  // The triangle is appended to a separate copy of the cells, which SetPolys then puts in place.
  polys->DeepCopy(poly->GetPolys());
  const vtkIdType tri[3] = {duplicate, 6, 7};
  polys->InsertNextCell(3, tri);
  poly->SetPolys(polys);
  Mesh mesh(poly);
  const int points = mesh.numPoints();
  mesh.clean();
  EXPECT_EQ(mesh.numPoints(), points - 1);
}

TEST(MeshProcessingTests, SubdivisionQuadruplesFaces) {
  for (auto type : {Mesh::Loop, Mesh::Butterfly}) {
    Mesh mesh(test::makeIcosphere(10.0, 2));
    const int faces = mesh.numFaces();
    mesh.applySubdivisionFilter(type, 1);
    // One pass splits each triangle into four.
    EXPECT_EQ(mesh.numFaces(), 4 * faces);
  }
}

// A fin triangle on one sphere edge gives that edge three faces: every face around
// either end goes, the hole is filled and only the sphere part remains.
TEST(MeshProcessingTests, FixNonManifoldRemovesFinAndCloses) {
  auto sphere = test::makeUVSphere(10.0, 32);
  sphere->GetPointData()->Initialize();
  const vtkIdType a = 100, b = 101;
  double pa[3], pb[3];
  // Positions are saved before the repair because ids may shift once points are removed.
  sphere->GetPoint(a, pa);
  sphere->GetPoint(b, pb);
  Mesh mesh(test::addFinTriangle(sphere, a, b));
  ASSERT_TRUE(mesh.detectNonManifold());

  mesh.fixNonManifold();
  EXPECT_FALSE(mesh.detectNonManifold());
  const auto edges = test::countEdges(mesh.polyData());
  EXPECT_EQ(edges.border, 0);
  EXPECT_EQ(edges.nonManifold, 0);
  for (int i = 0; i < mesh.numPoints(); i++) {
    const auto p = mesh.getPoint(i);
    EXPECT_LT(p.GetVectorFromOrigin().GetNorm(), 10.001);  // the fin's tip is gone
    EXPECT_FALSE(p[0] == pa[0] && p[1] == pa[1] && p[2] == pa[2]);
    EXPECT_FALSE(p[0] == pb[0] && p[1] == pb[1] && p[2] == pb[2]);
  }

  Mesh manifold(test::makeUVSphere(10.0, 32));
  const auto before = manifold.polyData();
  manifold.fixNonManifold();
  // Compares pointers: a mesh with nothing to repair must keep the same polydata object, not an
  // equal rebuilt one.
  EXPECT_EQ(manifold.polyData(), before);
}

TEST(MeshProcessingTests, DetectTriangularWarnsAtTheFirstOtherCell) {
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  auto pts = vtkSmartPointer<vtkPoints>::New();
  for (int i = 0; i < 10; i++) {
    pts->InsertNextPoint(std::cos(i), std::sin(i), 0.1 * i);
  }
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  for (vtkIdType i = 0; i < 7; i++) {
    const vtkIdType tri[3] = {i, i + 1, i + 2};
    cells->InsertNextCell(3, tri);
  }
  // The triangles take cell ids 0 to 6, so the quad is cell 7 with 4 points, the two numbers in
  // the warning.
  const vtkIdType quad[4] = {0, 2, 4, 6};
  cells->InsertNextCell(4, quad);
  poly->SetPoints(pts);
  poly->SetPolys(cells);

  // Must exist before the check runs, or the warning would not be captured.
  test::LogCapture log;
  EXPECT_FALSE(Mesh(poly).detectTriangular());
  EXPECT_THAT(log.warnings(), ElementsAre("Warning: non-triangular cell found (id = 7, n = 4)"));

  EXPECT_TRUE(Mesh(test::makeUVSphere(10.0, 8)).detectTriangular());
  // Without cells there is no cell of another kind, so the answer is true.
  EXPECT_TRUE(Mesh(vtkSmartPointer<vtkPolyData>::New()).detectTriangular());
}

}  // namespace
}  // namespace zorvane
