/*
 * Exercises a constraint set held in memory: adding and moving planes, testing points, reporting
 * violations, updating multipliers and clipping meshes. Most expectations rest on two simple
 * regions, the half space z >= 0 and the upper half of a painted sphere of radius 10. The
 * multiplier tests depend on order: constraints are added first, then
 * InitializeLagrangianParameters sizes the multipliers, and only then are gradients and updates
 * asked for by particle index. A plane with a zero normal is accepted throughout and restricts
 * nothing.
 */
#include <gtest/gtest.h>
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <cmath>
#include <memory>

#include "Mesh/Mesh.h"
#include "Optimize/Constraints/Constraints.h"
#include "Support/PointFields.h"
#include "Support/ShapeMakers.h"

using zorvane::Constraints;
using zorvane::FreeFormConstraint;
using zorvane::Mesh;
using zorvane::PlaneConstraint;

namespace {

// addPlane takes its three points as vnl vectors of run-time length, while the point queries take
// the fixed-size PointType made by pt.
vnl_vector<double> vec(double x, double y, double z) {
  vnl_vector<double> v(3);
  v[0] = x;
  v[1] = y;
  v[2] = z;
  return v;
}

Constraints::PointType pt(double x, double y, double z) {
  Constraints::PointType p;
  p[0] = x;
  p[1] = y;
  p[2] = z;
  return p;
}

//! The plane z = 0 allowing z >= 0.
void addFloor(Constraints& set) { set.addPlane(vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0)); }

//! A sphere of radius 10 painted on its upper half, with the optimizer's fields built
//! on a mesh of its own and given to the set.
std::shared_ptr<Mesh> addUpperHalfConstraint(Constraints& set) {
  // The paint lives on this sphere, while the gradient fields are computed on a second one with
  // the same shape. The steps build on each other: paint, painted flag, in/out surface, registered
  // mesh, then gradient fields.
  auto definition = zorvane::test::makeUVSphere(10.0, 32);
  zorvane::test::addFloatPointField(definition, "ffc_paint",
                                    [](double, double, double z) { return z > 0 ? 1.0f : 0.0f; });
  FreeFormConstraint& ffc = set.getFreeformConstraint();
  ffc.setDefinition(definition);
  ffc.setPainted(true);
  ffc.createInoutPolyData();
  auto mesh = std::make_shared<Mesh>(zorvane::test::makeUVSphere(10.0, 32));
  set.addFreeFormConstraint(mesh);
  ffc.computeGradientFields(mesh);
  return mesh;
}

}  // namespace

TEST(ConstraintsTests, AddedPlanesMakeTheSetActive) {
  Constraints set;
  EXPECT_FALSE(set.isActive());
  EXPECT_FALSE(set.hasConstraints());

  // Collinear points: a plane with a zero normal, which still counts as a constraint.
  set.addPlane(vec(0, 0, 0), vec(1, 1, 1), vec(2, 2, 2));
  // The cross product of (1, 1, 1) and (2, 2, 2) is zero, so no direction is defined. The plane is
  // still stored and activates the set.
  EXPECT_TRUE(set.isActive());
  EXPECT_TRUE(set.hasConstraints());
  EXPECT_EQ(set.getPlaneConstraints()[0].getPlaneNormal(), Eigen::Vector3d::Zero());
  EXPECT_FALSE(set.isAnyViolated(pt(5, -3, 2)));

  addFloor(set);
  const PlaneConstraint& floor = set.getPlaneConstraints()[1];
  // The order of the three points decides the allowed side: (1, 0, 0) x (0, 1, 0) = (0, 0, 1).
  // Swapping the last two would allow z <= 0 instead.
  EXPECT_EQ(floor.getPlaneNormal(), Eigen::Vector3d(0, 0, 1));
  EXPECT_EQ(floor.getPlanePoint(), Eigen::Vector3d::Zero());
  EXPECT_TRUE(floor.points().empty());
  EXPECT_TRUE(set.isAnyViolated(pt(0, 0, -0.1)));
  // A point exactly on the plane counts as allowed.
  EXPECT_FALSE(set.isAnyViolated(pt(0, 0, 0)));

  // A plane made from a normal and a point is not changed by updatePlaneFromPoints.
  set.getPlaneConstraints()[1].updatePlaneFromPoints();
  // The plane has no stored points to compute from, so its normal has to stay and must not be
  // reset to zero.
  EXPECT_EQ(set.getPlaneConstraints()[1].getPlaneNormal(), Eigen::Vector3d(0, 0, 1));

  Constraints withMesh;
  // Registering a mesh is enough to activate a set, even without planes or paint.
  withMesh.addFreeFormConstraint(std::make_shared<Mesh>(zorvane::test::makeUVSphere(10.0, 8)));
  EXPECT_TRUE(withMesh.isActive());
}

TEST(ConstraintsTests, TransformPlanes) {
  struct Case {
    std::string name;
    vnl_matrix_fixed<double, 4, 4> T;
    Eigen::Vector3d point, normal;
  };
  vnl_matrix_fixed<double, 4, 4> identity;
  identity.set_identity();
  vnl_matrix_fixed<double, 4, 4> translation = identity;
  translation(0, 3) = 1;
  translation(1, 3) = -2;
  translation(2, 3) = 3;
  // A quarter turn about x (y -> z, z -> -y), scaled by 2 and moved by (0, 0, 5).
  vnl_matrix_fixed<double, 4, 4> rotation(0.0);
  // Traced for the point (1, 2, 3): x = 2 * 1 = 2, y = -2 * 3 = -6 and z = 2 * 2 + 5 = 9. The
  // normal (0, 0.6, 0.8) turns to (0, -0.8, 0.6); neither the scale nor the shift may show in it.
  rotation(0, 0) = 2;
  rotation(1, 2) = -2;
  rotation(2, 1) = 2;
  rotation(2, 3) = 5;
  rotation(3, 3) = 1;
  const Case cases[] = {
      {"identity", identity, {1, 2, 3}, {0, 0.6, 0.8}},
      {"translation", translation, {2, 0, 6}, {0, 0.6, 0.8}},
      {"rotation", rotation, {2, -6, 9}, {0, -0.8, 0.6}},
  };
  for (const Case& c : cases) {
    Constraints set;
    // The normal already has length 1 (0.36 + 0.64), so the result can be compared directly with
    // another unit vector.
    set.getPlaneConstraints().emplace_back(Eigen::Vector3d(0, 0.6, 0.8), Eigen::Vector3d(1, 2, 3));
    EXPECT_TRUE(set.transformPlanes(c.T)) << c.name;
    const PlaneConstraint& plane = set.getPlaneConstraints()[0];
    EXPECT_TRUE(plane.getPlanePoint().isApprox(c.point)) << c.name << ": " << plane.getPlanePoint().transpose();
    EXPECT_TRUE(plane.getPlaneNormal().isApprox(c.normal)) << c.name << ": " << plane.getPlaneNormal().transpose();
  }

  Constraints set;
  addFloor(set);
  testing::internal::CaptureStdout();
  // This call also moves the floor's point from the origin to (1, -2, 3), which the check after
  // the singular matrix relies on.
  set.transformConstraints(translation);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Transforming planes1 0 0 1\n0 1 0 -2\n0 0 1 3\n0 0 0 1\n\n");

  // A singular matrix cannot carry normals: the planes stay as they were.
  vnl_matrix_fixed<double, 4, 4> flatten = identity;
  // Zeroing the z scale makes the determinant 0, so the matrix has no inverse.
  flatten(2, 2) = 0;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(set.transformPlanes(flatten));
  // Fetching the text ends the capture. GoogleTest allows only one capture of standard output at a
  // time, so a capture left open would break the next one.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(set.getPlaneConstraints()[0].getPlaneNormal(), Eigen::Vector3d(0, 0, 1));
  EXPECT_EQ(set.getPlaneConstraints()[0].getPlanePoint(), Eigen::Vector3d(1, -2, 3));
}

TEST(ConstraintsTests, PrintAllListsThePlanes) {
  Constraints set;
  set.getPlaneConstraints().emplace_back(Eigen::Vector3d(0, 0.6, 0.8), Eigen::Vector3d(1, 2, 3));
  testing::internal::CaptureStdout();
  set.printAll();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cutting planes 1\nnormal   0 0.6 0.8 point 1 2 3\n");
}

TEST(ConstraintsTests, EmptySetReportsAndPullsNothing) {
  Constraints set;
  EXPECT_EQ(set.violationReport(pt(1, 2, 3), 0), "");
  // There are always two lists, first the planes and then the free-form constraint, and both are
  // empty here.
  EXPECT_EQ(set.violationReportData(pt(1, 2, 3)), (std::vector<std::vector<double>>{{}, {}}));
  EXPECT_EQ(set.constraintsLagrangianGradient(pt(1, 2, 3), pt(4, 5, 6), 1.0, 7), (vnl_vector_fixed<double, 3>(0.0)));
  EXPECT_FALSE(set.isAnyViolated(pt(1, 2, 3)));
}

TEST(ConstraintsTests, ViolationReportNamesEveryViolatedConstraint) {
  Constraints set;
  addFloor(set);
  // (0, 1, 0) x (0, 0, 1) = (1, 0, 0), so the allowed side is x >= 0.
  set.addPlane(vec(0, 0, 0), vec(0, 1, 0), vec(0, 0, 1));  // x >= 0
  addUpperHalfConstraint(set);
  // The length of this list sets the number of particles, here one, and its values are the
  // starting multipliers.
  set.InitializeLagrangianParameters({0.0});

  EXPECT_EQ(set.violationReport(pt(3, 0, 9.5), 0), "");

  // Below the floor and below the painted equator, but on the allowed side of x = 0.
  const auto p = pt(0.5, 0, -2);
  // The point is 2 below the floor, which makes the first line plane 0 of 2 with a violation of 2.
  // Plane 1 is satisfied and gets no line.
  const std::string report = set.violationReport(p, 0);
  // The gradient is 2 * -normal, whose zero components are negative zeros.
  const std::string planeLine = "CuttingPlane 0/2: 2 gradient(c=1) -0 -0 -2\n";
  ASSERT_EQ(report.substr(0, planeLine.size()), planeLine);
  EXPECT_EQ(report.substr(planeLine.size(), 11), "FreeForm : ");
  // The search starts behind the plane line, which contains the same words and would otherwise
  // match.
  EXPECT_NE(report.find(" gradient(c=1) ", planeLine.size()), std::string::npos);
  EXPECT_EQ(report.back(), '\n');

  const auto data = set.violationReportData(p);
  ASSERT_EQ(data.size(), 2u);
  // Unlike the report, the data covers satisfied planes too, with a sign: 2 is the depth below the
  // floor and -0.5 the distance left on the allowed side of x = 0.
  EXPECT_EQ(data[0], (std::vector<double>{2.0, -0.5}));
  ASSERT_EQ(data[1].size(), 1u);
  EXPECT_GT(data[1][0], 0.0);
}

TEST(ConstraintsTests, MultipliersReachTheFreeFormConstraintOnlyWithItsMesh) {
  Constraints set;
  addFloor(set);
  set.InitializeLagrangianParameters({0.0, 0.0, 0.0});
  EXPECT_EQ(set.getPlaneConstraints()[0].getMus().size(), 3u);
  // No mesh has been registered yet, so the free-form constraint gets no multipliers although the
  // same call reaches the plane.
  EXPECT_TRUE(set.getFreeformConstraint().getMus().empty());

  addUpperHalfConstraint(set);
  set.InitializeLagrangianParameters({0.0, 0.0});
  // Initialising again replaces the old multipliers, so the count goes from 3 down to 2.
  EXPECT_EQ(set.getPlaneConstraints()[0].getMus().size(), 2u);
  EXPECT_EQ(set.getFreeformConstraint().getMus().size(), 2u);

  // Held behind both constraints, particle 1 gets a growing pull upwards; particle 0's
  // multipliers are untouched.
  const auto p = pt(0, 0, -9.5);
  double previous = 0.0;
  for (int i = 0; i < 3; i++) {
    // The gradient is read before the update in each round. In the first round the multipliers are
    // still 0 and the violation alone must make z negative; later rounds have to be more negative
    // because of the updates in between.
    const auto g = set.constraintsLagrangianGradient(p, p, 1.0, 1);
    EXPECT_LT(g[2], previous);
    previous = g[2];
    set.UpdateMus(p, 1.0, 1);
  }
  EXPECT_EQ(set.getPlaneConstraints()[0].getMus()[0], 0.0);
  EXPECT_EQ(set.getFreeformConstraint().getMus()[0], 0.0);
  EXPECT_LT(set.getFreeformConstraint().getMus()[1], 0.0);

  // Back inside both, the multipliers climb to 0 and the pull vanishes.
  const auto inside = pt(0, 0, 9.9);
  for (int i = 0; i < 50; i++) {
    set.UpdateMus(inside, 1.0, 1);
  }
  // Exactly 0 after 50 updates, and not some positive number, shows that the multipliers stop at
  // 0. A satisfied constraint therefore never pushes a particle.
  EXPECT_EQ(set.getPlaneConstraints()[0].getMus()[1], 0.0);
  EXPECT_EQ(set.getFreeformConstraint().getMus()[1], 0.0);
  EXPECT_EQ(set.constraintsLagrangianGradient(inside, inside, 1.0, 1), (vnl_vector_fixed<double, 3>(0.0)));
}

TEST(ConstraintsTests, ClipMeshKeepsTheAllowedRegion) {
  // A plane keeps the side its normal points to.
  {
    Constraints set;
    set.getPlaneConstraints().emplace_back(Eigen::Vector3d(0, 0.6, 0.8), Eigen::Vector3d(1, 2, 3));
    Mesh mesh(zorvane::test::makeUVSphere(10.0, 32));
    set.clipMesh(mesh);
    // Without this check an empty result would pass, as the loop below would have no points to
    // test.
    ASSERT_GT(mesh.numFaces(), 0);
    for (int i = 0; i < mesh.numPoints(); i++) {
      const auto x = mesh.getPoint(i);
      // This is the signed distance to the plane, the dot product of the normal with the offset
      // from (1, 2, 3). Kept points have it at zero or above, apart from rounding.
      EXPECT_GE(0.6 * (x[1] - 2) + 0.8 * (x[2] - 3), -1e-5);  // the cut's points are floats
    }
  }
  // A plane without a normal (read without points, or collinear points) cuts nothing.
  {
    Constraints set;
    // The default plane and the collinear one both have zero normals. Clipping has to skip them,
    // since no side to keep can be chosen.
    set.getPlaneConstraints().emplace_back();
    set.addPlane(vec(0, 0, 0), vec(1, 1, 1), vec(2, 2, 2));
    Mesh mesh(zorvane::test::makeUVSphere(10.0, 32));
    const int faces = mesh.numFaces();
    set.clipMesh(mesh);
    EXPECT_EQ(mesh.numFaces(), faces);
  }
  // The free-form constraint keeps the triangles whose three corners are painted 1.0.
  {
    Constraints set;
    auto definition = zorvane::test::makeUVSphere(10.0, 64);
    zorvane::test::addFloatPointField(definition, "ffc_paint",
                                      [](double, double, double z) { return z > 0 ? 1.0f : 0.0f; });
    set.getFreeformConstraint().setDefinition(definition);
    set.getFreeformConstraint().setPainted(true);
    set.getFreeformConstraint().createInoutPolyData();

    Mesh mesh(zorvane::test::makeUVSphere(10.0, 64));
    // The count must be taken before clipMesh, which changes the mesh in place. The mesh is built
    // like the painted sphere, so its corners coincide with painted points and the test on z
    // agrees with the paint.
    int expected = 0;
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType f = 0; f < mesh.numFaces(); f++) {
      mesh.polyData()->GetCellPoints(f, ids);
      bool allUp = true;
      for (int k = 0; k < 3; k++) {
        allUp = allUp && mesh.getPoint(static_cast<int>(ids->GetId(k)))[2] > 0;
      }
      // The bool adds 1 for a triangle with all three corners above the equator and 0 otherwise.
      expected += allUp;
    }
    set.clipMesh(mesh);
    // Triangles that cross the equator are dropped whole and not cut, so the count matches
    // exactly.
    EXPECT_EQ(mesh.numFaces(), expected);
    for (vtkIdType f = 0; f < mesh.numFaces(); f++) {
      mesh.polyData()->GetCellPoints(f, ids);
      for (int k = 0; k < 3; k++) {
        // The comparison is strict because points at z = 0 are painted 0, and a triangle touching
        // them is not kept.
        EXPECT_GT(mesh.getPoint(static_cast<int>(ids->GetId(k)))[2], 0.0);
      }
    }
  }
}
