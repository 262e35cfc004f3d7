/*
 * Pins down how PlaneConstraint decides which side of a plane a point lies on, and how its
 * multipliers push violating points back. The value it computes is normal dot (plane point - p),
 * positive behind the plane and zero or negative on the allowed side. The tests first settle that
 * sign, then the degenerate planes, and finally the Lagrangian terms built on it. Multipliers are
 * indexed by particle and must be set before those terms are asked for.
 */
#include <gtest/gtest.h>
#include <vtkPlane.h>

#include <cmath>
#include <limits>

#include "Optimize/Constraints/PlaneConstraint.h"

using zorvane::PlaneConstraint;

namespace {

// Assigning the points only stores them; the update call derives the normal and the plane point
// from them. The edges (1, 0, 0) and (0, 1, 0) of the first test give +z as their cross product.
PlaneConstraint planeFromPoints(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c) {
  PlaneConstraint plane;
  plane.points() = {a, b, c};
  plane.updatePlaneFromPoints();
  return plane;
}

}  // namespace

TEST(PlaneConstraintTests, SideValueAndGradientFollowTheNormal) {
  // Points (0,0,1), (1,0,1), (0,1,1): centroid (1/3, 1/3, 1), normal +z.
  const PlaneConstraint plane = planeFromPoints({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
  EXPECT_TRUE(plane.getPlaneNormal().isApprox(Eigen::Vector3d(0, 0, 1)));
  EXPECT_TRUE(plane.getPlanePoint().isApprox(Eigen::Vector3d(1.0 / 3, 1.0 / 3, 1)));

  struct Case {
    Eigen::Vector3d p;
    bool violated;
    double value;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {{5, -7, 1}, false, 0.0},    // on the plane: allowed
      {{0, 0, 3}, false, -2.0},    // allowed side
      {{9, 9, -1.5}, true, 2.5},   // behind the plane
      {{nan, 0, 0}, false, nan},   // not a number: not violated
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plane.isViolated(c.p), c.violated) << c.p.transpose();
    // NaN compares unequal even to itself, so that row needs its own check.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(plane.constraintEval(c.p)));
    } else {
      // For (9, 9, -1.5) the plane lies at z = 1, so the value is 1 - (-1.5) = 2.5.
      EXPECT_NEAR(plane.constraintEval(c.p), c.value, 1e-12) << c.p.transpose();
    }
    // The gradient is the negated normal wherever the point lies, even for the NaN row.
    EXPECT_EQ(plane.constraintGradient(c.p), Eigen::Vector3d(0, 0, -1));
  }
}

TEST(PlaneConstraintTests, CollinearPointsGiveAZeroNormalThatNothingViolates) {
  // The edges (1, 1, 1) and (2, 2, 2) are parallel, so their cross product is zero and has no
  // direction to normalise. The normal must come out as zero rather than NaN, which makes the
  // value 0 everywhere.
  const PlaneConstraint plane = planeFromPoints({0, 0, 0}, {1, 1, 1}, {2, 2, 2});
  EXPECT_EQ(plane.getPlaneNormal(), Eigen::Vector3d::Zero());
  for (const Eigen::Vector3d& p : {Eigen::Vector3d(-5, 3, 1), Eigen::Vector3d(100, -100, 0)}) {
    EXPECT_FALSE(plane.isViolated(p));
    EXPECT_EQ(plane.constraintEval(p), 0.0);
    EXPECT_EQ(plane.constraintGradient(p), Eigen::Vector3d::Zero());
  }
  // A plane that never got points is the same: zero normal and point, never uninitialised.
  const PlaneConstraint unset;
  EXPECT_EQ(unset.getPlaneNormal(), Eigen::Vector3d::Zero());
  EXPECT_EQ(unset.getPlanePoint(), Eigen::Vector3d::Zero());
  EXPECT_FALSE(unset.isViolated({1, 2, 3}));
}

TEST(PlaneConstraintTests, UpdateFromPointsNeedsExactlyThree) {
  const Eigen::Vector3d normal(0, 1, 0), point(4, 5, 6);
  // With any of these counts the update must leave the plane given to the constructor untouched.
  for (size_t count : {0, 2, 4}) {
    PlaneConstraint plane(normal, point);
    for (size_t i = 0; i < count; i++) {
      plane.points().push_back(Eigen::Vector3d(i, 2.0 * i, 1.0 - i));
    }
    plane.updatePlaneFromPoints();
    EXPECT_EQ(plane.getPlaneNormal(), normal) << count << " points";
    EXPECT_EQ(plane.getPlanePoint(), point) << count << " points";
  }
}

TEST(PlaneConstraintTests, VtkPlaneIgnoresTheOffset) {
  PlaneConstraint plane(Eigen::Vector3d(0, 0.6, 0.8), Eigen::Vector3d(1, 2, 3));
  // The offset is stored apart from the plane point and must not shift the origin handed to VTK.
  plane.setOffset(7.5);
  EXPECT_EQ(plane.getOffset(), 7.5);
  auto vtk = plane.getVTKPlane();
  EXPECT_EQ(Eigen::Vector3d(vtk->GetOrigin()), Eigen::Vector3d(1, 2, 3));
  EXPECT_EQ(Eigen::Vector3d(vtk->GetNormal()), Eigen::Vector3d(0, 0.6, 0.8));
}

TEST(PlaneConstraintTests, PrintWritesNormalAndPointAsRowVectors) {
  const PlaneConstraint plane(Eigen::Vector3d(0, 0.6, 0.8), Eigen::Vector3d(1, 2, 3));
  testing::internal::CaptureStdout();
  plane.print();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "normal   0 0.6 0.8 point 1 2 3\n");
}

TEST(PlaneConstraintTests, LagrangianGradientPullsBackByTheDepth) {
  PlaneConstraint plane(Eigen::Vector3d(0, 0, 1), Eigen::Vector3d(0, 0, 0));
  plane.setMus({0.0, 0.0});
  // Behind the plane at depth t: -t * normal.
  for (double t : {0.5, 3.0}) {
    // With a zero multiplier and a factor of 1, only the depth times the constraint gradient
    // remains: at z = -0.5 that is 0.5 * (0, 0, -1). Subtracting it from the point lands exactly
    // on the plane.
    EXPECT_TRUE(plane.lagragianGradient({1, 2, -t}, 1.0, 1).isApprox(Eigen::Vector3d(0, 0, -t)));
  }
  // On the plane and on the allowed side: nothing.
  EXPECT_EQ(plane.lagragianGradient({1, 2, 0}, 1.0, 0), Eigen::Vector3d::Zero());
  EXPECT_EQ(plane.lagragianGradient({1, 2, 4}, 1.0, 0), Eigen::Vector3d::Zero());
  // An index beyond the multipliers is refused.
  EXPECT_THROW(plane.lagragianGradient({0, 0, -1}, 1.0, 2), std::out_of_range);
}

// Repeated updates at the same violating point must strengthen the correction each time, so a
// point that stays behind the plane is pushed harder and harder.
TEST(PlaneConstraintTests, MultiplierGrowsWhileViolatedAndReturnsToZero) {
  PlaneConstraint plane(Eigen::Vector3d(0, 0, 1), Eigen::Vector3d(0, 0, 0));
  plane.setMus({0.0});
  const Eigen::Vector3d behind(0, 0, -1);
  double previous = plane.lagragianGradient(behind, 1.0, 0).norm();
  for (int i = 0; i < 4; i++) {
    plane.updateMu(behind, 1.0, 0);
    const double correction = plane.lagragianGradient(behind, 1.0, 0).norm();
    EXPECT_GT(correction, previous);
    previous = correction;
  }
  // Multipliers are zero or negative, so a growing push shows as a falling number.
  EXPECT_LT(plane.getMus()[0], 0.0);

  // Back on the allowed side the multiplier climbs back to 0, never above.
  const Eigen::Vector3d allowed(0, 0, 1.5);
  // Ten updates at distance 1.5 outweigh the four at depth 1, so the multiplier reaches its upper
  // limit and is held at exactly 0.
  for (int i = 0; i < 10; i++) {
    plane.updateMu(allowed, 1.0, 0);
  }
  EXPECT_EQ(plane.getMus()[0], 0.0);
  EXPECT_EQ(plane.lagragianGradient(allowed, 1.0, 0), Eigen::Vector3d::Zero());
  EXPECT_EQ(plane.lagragianGradient({0, 0, 0}, 1.0, 0), Eigen::Vector3d::Zero());

  // A value that is not a number leaves the multiplier finite.
  plane.updateMu({std::numeric_limits<double>::quiet_NaN(), 0, 0}, 1.0, 0);
  // Exactly 0 is expected, as one stored NaN would spoil each later gradient for that particle.
  EXPECT_EQ(plane.getMus()[0], 0.0);
}
