#include <gtest/gtest.h>
#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "Geometry/BoundaryLoops.h"
#include "Mesh/MeshUtils.h"
#include "Geometry/PointMeshDistance.h"
#include "Support/ExceptionText.h"
#include "Support/ShapeMakers.h"

namespace {

using zorvane::Mesh;
using zorvane::MeshUtils;
namespace test = zorvane::test;
namespace geometry = zorvane::geometry;

//! The hemisphere turned so that its open rim lies in the plane x = 0, where the
//! orientation rule (angles in the y-z plane) can tell the two walking directions apart.
Mesh rimInYZPlane(bool reversed) {
  auto poly = test::makeHemisphere(10.0, 12, 32);
  vtkPoints* points = poly->GetPoints();
  for (vtkIdType i = 0; i < points->GetNumberOfPoints(); i++) {
    double p[3];
    points->GetPoint(i, p);
    points->SetPoint(i, p[2], p[0], p[1]);  // a cyclic swap of axes: a rotation
  }
  Mesh mesh(poly);
  if (reversed) mesh.invertNormals();
  return mesh;
}

TEST(BoundaryLoopExtractor, HemisphereGivesClosedPolylineOrientedByTheRule) {
  bool followedLoopOrder = false, ranAgainstIt = false;
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed winding" : "outward winding");
    const Mesh hemisphere = rimInYZPlane(reversed);
    const Mesh polyline = MeshUtils::boundaryLoopExtractor(hemisphere);
    vtkPolyData* poly = polyline.polyData();

    const vtkIdType k = 32;
    ASSERT_EQ(poly->GetNumberOfPoints(), k);
    ASSERT_EQ(poly->GetNumberOfLines(), k);
    EXPECT_EQ(poly->GetNumberOfPolys(), 0);

    // Every point is a rim vertex (radius 10 in the plane x = 0).
    for (vtkIdType i = 0; i < k; i++) {
      double p[3];
      poly->GetPoint(i, p);
      EXPECT_NEAR(p[0], 0.0, 1e-9);
      EXPECT_NEAR(std::hypot(p[1], p[2]), 10.0, 1e-9);
    }

    // The rule, from the polyline's own points: clockwise when the angle about the
    // y-z centroid decreases from point 0 to point 1.
    double my = 0.0, mz = 0.0;
    for (vtkIdType i = 0; i < k; i++) {
      my += poly->GetPoint(i)[1] / k;
      mz += poly->GetPoint(i)[2] / k;
    }
    const double a1 = std::atan2(poly->GetPoint(0)[2] - mz, poly->GetPoint(0)[1] - my);
    const double a2 = std::atan2(poly->GetPoint(1)[2] - mz, poly->GetPoint(1)[1] - my);
    const bool clockwise = a1 > a2;
    (clockwise ? followedLoopOrder : ranAgainstIt) = true;

    auto ids = vtkSmartPointer<vtkIdList>::New();
    poly->GetLines()->InitTraversal();
    for (vtkIdType i = 0; i < k; i++) {
      ASSERT_TRUE(poly->GetLines()->GetNextCell(ids));
      ASSERT_EQ(ids->GetNumberOfIds(), 2);
      const vtkIdType next = (i + 1) % k;
      EXPECT_EQ(ids->GetId(0), clockwise ? i : next) << "cell " << i;
      EXPECT_EQ(ids->GetId(1), clockwise ? next : i) << "cell " << i;
    }
  }
  EXPECT_TRUE(followedLoopOrder);
  EXPECT_TRUE(ranAgainstIt);
}

TEST(BoundaryLoopExtractor, ClosedMeshHasNoBoundaryLoop) {
  const Mesh sphere(test::makeIcosphere(10.0, 2));
  EXPECT_EQ(test::exceptionText<std::invalid_argument>([&] { MeshUtils::boundaryLoopExtractor(sphere); }),
            "Mesh has no boundary loop");
}

TEST(SharedBoundaryHelpers, SubMeshesKeepVertexOrderAndRenumber) {
  Eigen::MatrixXd V(5, 3);
  V << 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0;
  Eigen::MatrixXi F(3, 3);
  F << 0, 1, 2, 2, 3, 4, 1, 2, 3;

  Eigen::MatrixXd Vs, Vr;
  Eigen::MatrixXi Fs, Fr;
  std::tie(Vs, Fs) = zorvane::shared_into_eigen_mesh({2, 1}, V, F);
  std::tie(Vr, Fr) = zorvane::rem_into_eigen_mesh({2, 1}, V, F);

  // Shared: faces 1 and 2 in input order, over old vertices 1..4 renumbered 0..3.
  ASSERT_EQ(Fs.rows(), 2);
  EXPECT_EQ(Fs.row(0), Eigen::RowVector3i(1, 2, 3));
  EXPECT_EQ(Fs.row(1), Eigen::RowVector3i(0, 1, 2));
  ASSERT_EQ(Vs.rows(), 4);
  EXPECT_EQ(Vs.col(0).transpose(), Eigen::RowVector4d(1, 2, 3, 4));
  // Remaining: face 0 over old vertices 0..2.
  ASSERT_EQ(Fr.rows(), 1);
  EXPECT_EQ(Fr.row(0), Eigen::RowVector3i(0, 1, 2));
  EXPECT_EQ(Vr.col(0).transpose(), Eigen::RowVector3d(0, 1, 2));

  EXPECT_TRUE(zorvane::is_empty(Eigen::MatrixXd(0, 3), F));
  EXPECT_TRUE(zorvane::is_empty(V, Eigen::MatrixXi(0, 3)));
  EXPECT_FALSE(zorvane::is_empty(V, F));
}

// Two unit boxes touching along the plane x = 0; the left one sits `gap` away from it.
struct TouchingBoxes {
  Mesh left, right;
};
TouchingBoxes touchingBoxes(double gap, int subdivisions = 2) {
  return {Mesh(test::makeTriangulatedBox({-1.0, 0.0, 0.0}, {-gap, 1.0, 1.0}, subdivisions)),
          Mesh(test::makeTriangulatedBox({0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, subdivisions))};
}

TEST(SharedBoundaryExtractor, SplitsTouchingBoxesAlongOneBoundary) {
  const double tol = 1e-3;  // squared: the gap of 0.01 is well inside sqrt(tol)
  const TouchingBoxes boxes = touchingBoxes(0.01);
  const int facesPerSide = boxes.right.numFaces() / 6;

  const auto pieces = MeshUtils::sharedBoundaryExtractor(boxes.left, boxes.right, tol);
  const Mesh& leftRest = std::get<0>(pieces);
  const Mesh& rightRest = std::get<1>(pieces);
  const Mesh& shared = std::get<2>(pieces);

  for (const Mesh* piece : {&leftRest, &rightRest, &shared}) {
    EXPECT_GT(piece->numPoints(), 0);
    EXPECT_GT(piece->numFaces(), 0);
  }
  // Only the touching side is shared: the side faces next to it have a corner a whole
  // subdivision step away.
  EXPECT_EQ(shared.numFaces(), facesPerSide);
  EXPECT_EQ(leftRest.numFaces(), 5 * facesPerSide);
  EXPECT_EQ(rightRest.numFaces(), 5 * facesPerSide);
  for (int v = 0; v < shared.numPoints(); v++) {
    EXPECT_NEAR(shared.getPoint(v)[0], 0.0, 1e-12);
  }

  // The left remainder's rim, which started at x = -0.01, now lies on the shared
  // surface's boundary polyline.
  const Eigen::MatrixXd Vs = shared.points();
  const auto sharedLoops = geometry::boundaryLoops(shared.faces());
  ASSERT_EQ(sharedLoops.size(), 1u);
  const geometry::PointMeshDistance rim(Vs, geometry::loopEdgeTriangles(sharedLoops[0]));

  const Eigen::MatrixXd Vl = leftRest.points();
  const auto leftLoops = geometry::boundaryLoops(leftRest.faces());
  ASSERT_EQ(leftLoops.size(), 1u);
  EXPECT_EQ(leftLoops[0].size(), sharedLoops[0].size());
  for (int v : leftLoops[0]) {
    EXPECT_NEAR(std::sqrt(rim.squaredDistance(Vl.row(v).transpose())), 0.0, 1e-6) << "vertex " << v;
  }
}

TEST(SharedBoundaryExtractor, FarApartMeshesShareNothing) {
  const Mesh left(test::makeTriangulatedBox({-1.0, 0.0, 0.0}, {0.0, 1.0, 1.0}, 1));
  const Mesh right(test::makeTriangulatedBox({5.0, 0.0, 0.0}, {6.0, 1.0, 1.0}, 1));
  EXPECT_EQ(test::exceptionText<std::runtime_error>([&] { MeshUtils::sharedBoundaryExtractor(left, right, 1e-3); }),
            "No shared surface detected. Please check the input meshes and/or increase the tolerance");

  // A gap beyond sqrt(tol) is not shared either; a larger tol admits it.
  const TouchingBoxes boxes = touchingBoxes(0.1, 1);
  EXPECT_THROW(MeshUtils::sharedBoundaryExtractor(boxes.left, boxes.right, 1e-3), std::runtime_error);
  EXPECT_NO_THROW(MeshUtils::sharedBoundaryExtractor(boxes.left, boxes.right, 0.02));
}

TEST(SharedBoundaryExtractor, ClosedLeftRemainderHasNoBoundaryLoop) {
  // The same sphere in both meshes is shared entirely; what is left of each is a closed box.
  Mesh left(test::makeIcosphere(1.0, 2));
  left += Mesh(test::makeTriangulatedBox({5.0, 5.0, 5.0}, {6.0, 6.0, 6.0}));
  Mesh right(test::makeIcosphere(1.0, 2));
  right += Mesh(test::makeTriangulatedBox({-6.0, -6.0, -6.0}, {-5.0, -5.0, -5.0}));

  EXPECT_EQ(test::exceptionText<std::invalid_argument>([&] { MeshUtils::sharedBoundaryExtractor(left, right, 1e-6); }),
            "Mesh has no boundary loop");
}

}  // namespace
