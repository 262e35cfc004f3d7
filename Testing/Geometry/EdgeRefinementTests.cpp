// Edge flips towards a Delaunay triangulation and the bisection of long edges: both
// keep every point where it is and the surface's shape, the flips make slivers round
// and the bisection leaves no edge longer than asked.

#include "Geometry/DelaunayFlips.h"
#include "Geometry/EdgeBisection.h"
#include "Geometry/ShortEdgeCollapse.h"
#include "Geometry/PointMeshDistance.h"
#include "Geometry/SurfaceTopology.h"
#include "Support/EigenMeshes.h"
#include "Support/ShapeMakers.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

using namespace zorvane::geometry;

namespace {

using Surface = zorvane::test::SurfaceMatrices;
using zorvane::test::surfaceMatrices;

Eigen::Vector3d normal(const Surface& s, int f) {
  const Eigen::Vector3d a = s.V.row(s.F(f, 0)).transpose(), b = s.V.row(s.F(f, 1)).transpose(),
                        c = s.V.row(s.F(f, 2)).transpose();
  return (b - a).cross(c - a);
}

double smallestAngleDegrees(const Surface& s) {
  double smallest = 180.0;
  for (int f = 0; f < s.F.rows(); f++) {
    for (int k = 0; k < 3; k++) {
      const Eigen::Vector3d p = s.V.row(s.F(f, k)).transpose();
      const Eigen::Vector3d u = s.V.row(s.F(f, (k + 1) % 3)).transpose() - p;
      const Eigen::Vector3d w = s.V.row(s.F(f, (k + 2) % 3)).transpose() - p;
      smallest = std::min(smallest, std::atan2(u.cross(w).norm(), u.dot(w)) * 180.0 / M_PI);
    }
  }
  return smallest;
}

double longestEdge(const Surface& s) {
  double longest = 0.0;
  for (int f = 0; f < s.F.rows(); f++) {
    for (int k = 0; k < 3; k++) {
      longest = std::max(longest, (s.V.row(s.F(f, k)) - s.V.row(s.F(f, (k + 1) % 3))).norm());
    }
  }
  return longest;
}

//! Every side of a face runs once in its direction (a consistently wound manifold);
//! returns the total length of the sides that no face runs the other way: the border.
double borderLength(const Surface& s) {
  std::map<std::pair<int, int>, int> sides;
  for (int f = 0; f < s.F.rows(); f++) {
    for (int k = 0; k < 3; k++) {
      sides[{s.F(f, k), s.F(f, (k + 1) % 3)}]++;
    }
  }
  double border = 0.0;
  for (const auto& [side, count] : sides) {
    EXPECT_EQ(count, 1) << side.first << "-" << side.second;
    if (sides.count({side.second, side.first}) == 0) {
      border += (s.V.row(side.first) - s.V.row(side.second)).norm();
    }
  }
  return border;
}

double area(const Surface& s) {
  double sum = 0.0;
  for (int f = 0; f < s.F.rows(); f++) sum += 0.5 * normal(s, f).norm();
  return sum;
}

//! The flat 8 x 8 grid of makeFlatSquare with a point inserted into triangle `cell` at
//! 0.5 % of the triangle's height above its edge opposite its first corner: three
//! triangles of which one is a sliver.
Surface gridWithSliver(int cell) {
  Surface s = surfaceMatrices(zorvane::test::makeFlatSquare(8, 8.0));
  const int a = s.F(cell, 0), b = s.F(cell, 1), c = s.F(cell, 2);
  const Eigen::RowVector3d p = 0.005 * s.V.row(a) + 0.4975 * s.V.row(b) + 0.4975 * s.V.row(c);
  const int n = static_cast<int>(s.V.rows());
  s.V.conservativeResize(n + 1, 3);
  s.V.row(n) = p;
  s.F.row(cell) << a, b, n;
  s.F.conservativeResize(s.F.rows() + 2, 3);
  s.F.row(s.F.rows() - 2) << b, c, n;
  s.F.row(s.F.rows() - 1) << c, a, n;
  return s;
}

TEST(DelaunayFlips, ASliverOfAnInsertedPointIsFlippedAwayAndNothingMoves) {
  Surface s = gridWithSliver(37);
  const Surface before = s;
  ASSERT_LT(smallestAngleDegrees(s), 1.0);

  EXPECT_GT(flipEdgesToDelaunay(s.V, s.F, 20.0), 0);
  EXPECT_EQ(s.V, before.V);
  EXPECT_EQ(s.F.rows(), before.F.rows());
  // A flat grid of right triangles with one point near a diagonal: at best 45 / 2 degrees.
  EXPECT_GT(smallestAngleDegrees(s), 20.0);
  for (int f = 0; f < s.F.rows(); f++) {
    EXPECT_GT(normal(s, f).z(), 0.0) << f;
  }
  EXPECT_DOUBLE_EQ(borderLength(s), 32.0);
  // A Delaunay surface has nothing left to flip.
  EXPECT_EQ(flipEdgesToDelaunay(s.V, s.F, 20.0), 0);
}

TEST(DelaunayFlips, AClosedMarchingCubesSurfaceKeepsItsShapeAndWinding) {
  Surface s = surfaceMatrices(zorvane::test::makeMarchingCubesEllipsoid(9.0, 7.0, 6.0));
  const Surface before = s;
  const int flips = flipEdgesToDelaunay(s.V, s.F, 20.0);
  EXPECT_GT(flips, 0);
  EXPECT_GT(smallestAngleDegrees(s), smallestAngleDegrees(before));
  EXPECT_EQ(borderLength(s), 0.0);
  EXPECT_NEAR(area(s), area(before), 1e-3 * area(before));
  // Every triangle faces the way all the marching-cubes triangles face (inwards).
  const auto inwards = [](const Surface& m) {
    int count = 0;
    for (int f = 0; f < m.F.rows(); f++) {
      const Eigen::Vector3d centroid = (m.V.row(m.F(f, 0)) + m.V.row(m.F(f, 1)) + m.V.row(m.F(f, 2))).transpose();
      count += normal(m, f).dot(centroid) < 0.0 ? 1 : 0;
    }
    return count;
  };
  ASSERT_EQ(inwards(before), before.F.rows());
  EXPECT_EQ(inwards(s), s.F.rows());
  // The same input, the same output.
  Surface again = before;
  EXPECT_EQ(flipEdgesToDelaunay(again.V, again.F, 20.0), flips);
  EXPECT_EQ(again.F, s.F);
}

TEST(EdgeBisection, NoEdgeStaysLongerThanTheLimitAndTheShapeStays) {
  struct Case {
    const char* name;
    Surface surface;
    double border;
    double limit;
  };
  const Case cases[] = {
      {"icosphere", surfaceMatrices(zorvane::test::makeIcosphere(10.0, 2)), 0, 1.0},
      {"marching cubes", surfaceMatrices(zorvane::test::makeMarchingCubesEllipsoid(9.0, 7.0, 6.0)), 0, 0.4},
      {"open square", surfaceMatrices(zorvane::test::makeFlatSquare(4, 4.0)), 16, 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s = c.surface;
    const int added = bisectLongEdges(s.V, s.F, c.limit);
    EXPECT_GT(added, 0);
    EXPECT_EQ(s.V.rows(), c.surface.V.rows() + added);
    EXPECT_LE(longestEdge(s), c.limit);
    // The old points keep their rows; every new one lies on the old surface.
    EXPECT_EQ(s.V.topRows(c.surface.V.rows()), c.surface.V);
    const PointMeshDistance old(c.surface.V, c.surface.F);
    for (Eigen::Index i = c.surface.V.rows(); i < s.V.rows(); i++) {
      ASSERT_LT(old.squaredDistance(s.V.row(i).transpose()), 1e-18) << i;
    }
    // Still one surface, wound as before, with the same border and area.
    const SurfaceTopology topology(static_cast<int>(s.V.rows()), s.F);
    EXPECT_EQ(topology.numComponents(), 1);
    EXPECT_NEAR(borderLength(s), c.border, 1e-9);
    EXPECT_NEAR(area(s), area(c.surface), 1e-9 * area(c.surface));
  }
}

TEST(EdgeBisection, AShortEnoughSurfaceAndANonPositiveLimitAreLeftAlone) {
  Surface s = surfaceMatrices(zorvane::test::makeIcosphere(10.0, 1));
  const Surface before = s;
  EXPECT_EQ(bisectLongEdges(s.V, s.F, 100.0), 0);
  EXPECT_EQ(bisectLongEdges(s.V, s.F, 0.0), 0);
  EXPECT_EQ(bisectLongEdges(s.V, s.F, -1.0), 0);
  EXPECT_EQ(s.V, before.V);
  EXPECT_EQ(s.F, before.F);
}

TEST(EdgeBisection, ARegionIsRefinedAloneAndTheSurfaceAroundItStaysClosed) {
  // The faces of an icosphere with a corner in the upper cap: only their edges are split,
  // and the faces across them so far as the surface stays closed.
  const Surface before = surfaceMatrices(zorvane::test::makeIcosphere(10.0, 2));
  std::vector<bool> region(static_cast<size_t>(before.F.rows()), false);
  for (int f = 0; f < before.F.rows(); f++) {
    for (int k = 0; k < 3; k++) {
      if (before.V(before.F(f, k), 2) > 8.0) region[static_cast<size_t>(f)] = true;
    }
  }
  Surface s = before;
  std::vector<bool> refined = region;
  const int added = bisectLongEdges(s.V, s.F, 0.5, &refined);
  ASSERT_GT(added, 0);
  ASSERT_EQ(refined.size(), static_cast<size_t>(s.F.rows()));
  EXPECT_EQ(s.V.topRows(before.V.rows()), before.V);
  // Every new point lies near the cap; the faces made from the region are flagged and
  // have no edge longer than the limit.
  for (Eigen::Index i = before.V.rows(); i < s.V.rows(); i++) {
    EXPECT_GT(s.V(i, 2), 0.0) << i;
  }
  for (int f = 0; f < s.F.rows(); f++) {
    if (!refined[static_cast<size_t>(f)]) continue;
    for (int k = 0; k < 3; k++) {
      EXPECT_LE((s.V.row(s.F(f, k)) - s.V.row(s.F(f, (k + 1) % 3))).norm(), 0.5 + 1e-12) << f;
    }
  }
  // A face that shares no edge with the region keeps its row.
  const SurfaceTopology topology(static_cast<int>(before.V.rows()), before.F);
  int away = 0;
  for (int f = 0; f < before.F.rows(); f++) {
    bool touches = region[static_cast<size_t>(f)];
    for (int k = 0; k < 3; k++) {
      for (const int g : topology.edgeFaces(topology.faceEdges()(f, k))) touches = touches || region[static_cast<size_t>(g)];
    }
    if (!touches) {
      away++;
      EXPECT_EQ(s.F.row(f), before.F.row(f)) << f;
    }
  }
  EXPECT_GT(away, before.F.rows() / 2);
  Surface whole = before;
  EXPECT_LT(added, bisectLongEdges(whole.V, whole.F, 0.5) / 2);
  EXPECT_NEAR(borderLength(s), 0.0, 1e-12);
  EXPECT_NEAR(area(s), area(before), 1e-9 * area(before));
  // Without a flagged face nothing is split.
  Surface none = before;
  std::vector<bool> nothing(static_cast<size_t>(before.F.rows()), false);
  EXPECT_EQ(bisectLongEdges(none.V, none.F, 0.5, &nothing), 0);
  EXPECT_EQ(none.F, before.F);
}

//! Sides shorter than `length` (an edge between two triangles counts twice).
int shortSides(const Surface& s, double length) {
  int count = 0;
  for (int f = 0; f < s.F.rows(); f++) {
    for (int k = 0; k < 3; k++) {
      count += (s.V.row(s.F(f, k)) - s.V.row(s.F(f, (k + 1) % 3))).norm() < length ? 1 : 0;
    }
  }
  return count;
}

TEST(ShortEdgeCollapse, AMarchingCubesSurfaceLosesItsShortEdgesAndStaysClosedAndUnfolded) {
  // Marching cubes leaves edges of almost no length where the surface passes close to a
  // grid point; the triangles along them have almost no height.
  const Surface before = surfaceMatrices(zorvane::test::makeMarchingCubesEllipsoid(9.0, 7.0, 6.0));
  const double limit = 0.1;
  ASSERT_GT(shortSides(before, limit), 20);
  Surface s = before;
  const int collapses = collapseShortEdges(s.V, s.F, limit);
  EXPECT_GT(collapses, 0);
  EXPECT_EQ(s.V.rows(), before.V.rows() - collapses);
  EXPECT_EQ(s.F.rows(), before.F.rows() - 2 * collapses);
  // Of the short edges only the few whose collapse would turn a triangle over stay.
  EXPECT_LT(shortSides(s, limit), shortSides(before, limit) / 5);
  EXPECT_EQ(borderLength(s), 0.0);
  const SurfaceTopology topology(static_cast<int>(s.V.rows()), s.F);
  EXPECT_EQ(topology.numComponents(), 1);
  // Every triangle still faces the way all marching-cubes triangles face (inwards), and
  // the surface stays where it was.
  for (int f = 0; f < s.F.rows(); f++) {
    const Eigen::Vector3d centroid = (s.V.row(s.F(f, 0)) + s.V.row(s.F(f, 1)) + s.V.row(s.F(f, 2))).transpose();
    ASSERT_LT(normal(s, f).dot(centroid), 0.0) << f;
  }
  EXPECT_NEAR(area(s), area(before), 1e-2 * area(before));
  // The same input, the same output; nothing short is left to collapse at a tenth of it.
  Surface again = before;
  EXPECT_EQ(collapseShortEdges(again.V, again.F, limit), collapses);
  EXPECT_EQ(again.F, s.F);
  EXPECT_EQ(collapseShortEdges(s.V, s.F, 0.0), 0);
}

}  // namespace

namespace {

TEST(ShortEdgeCollapse, FixedPointsStayWithTheirPositionsAndTheRenumberingSaysWhereEachWent) {
  const Surface before = surfaceMatrices(zorvane::test::makeMarchingCubesEllipsoid(9.0, 7.0, 6.0));
  const double limit = 0.1;
  // Every point that ends a short edge is fixed on one surface, every third on another.
  std::vector<bool> all(static_cast<size_t>(before.V.rows()), false), some = all;
  for (int f = 0; f < before.F.rows(); f++) {
    for (int k = 0; k < 3; k++) {
      const int a = before.F(f, k), b = before.F(f, (k + 1) % 3);
      if ((before.V.row(a) - before.V.row(b)).norm() < limit) {
        all[static_cast<size_t>(a)] = all[static_cast<size_t>(b)] = true;
        some[static_cast<size_t>(std::max(a, b))] = std::max(a, b) % 3 == 0;
      }
    }
  }
  Surface free = before;
  const int unfixed = collapseShortEdges(free.V, free.F, limit);
  Surface fixedAll = before;
  std::vector<int> renumbered;
  EXPECT_EQ(collapseShortEdges(fixedAll.V, fixedAll.F, limit, &all, &renumbered), 0);
  EXPECT_EQ(fixedAll.V, before.V);
  ASSERT_EQ(renumbered.size(), static_cast<size_t>(before.V.rows()));
  for (int v = 0; v < before.V.rows(); v++) ASSERT_EQ(renumbered[static_cast<size_t>(v)], v);

  Surface s = before;
  const int collapses = collapseShortEdges(s.V, s.F, limit, &some, &renumbered);
  EXPECT_GT(collapses, unfixed / 2);
  EXPECT_EQ(s.V.rows(), before.V.rows() - collapses);
  ASSERT_EQ(renumbered.size(), static_cast<size_t>(before.V.rows()));
  int kept = 0;
  for (int v = 0; v < before.V.rows(); v++) {
    const int to = renumbered[static_cast<size_t>(v)];
    if (some[static_cast<size_t>(v)]) {
      ASSERT_GE(to, 0) << v;
    }
    if (to >= 0) {
      ASSERT_EQ(s.V.row(to), before.V.row(v)) << v;
      kept++;
    }
  }
  EXPECT_EQ(kept, s.V.rows());
  EXPECT_EQ(borderLength(s), 0.0);
  for (int f = 0; f < s.F.rows(); f++) {
    const Eigen::Vector3d centroid = (s.V.row(s.F(f, 0)) + s.V.row(s.F(f, 1)) + s.V.row(s.F(f, 2))).transpose();
    ASSERT_LT(normal(s, f).dot(centroid), 0.0) << f;
  }
}

}  // namespace
