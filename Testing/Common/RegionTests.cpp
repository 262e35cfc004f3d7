/*
 * Pins the exact results of the region, axis, conversion and vector helpers with small values that
 * can be worked out by hand. The tests are independent of each other and fix the conventions
 * callers depend on: which boxes are valid, how bounds become sizes, how points are rounded and
 * which way a plane's normal points.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Common/Region.h"
#include "Common/Zorvane.h"

using namespace zorvane;

namespace {
Point3 pt(double x, double y, double z) {
  Point3 p;
  p[0] = x;
  p[1] = y;
  p[2] = z;
  return p;
}
}  // namespace

TEST(PhysicalRegion, ExpandFromEmptyBecomesValidOnlyWhenNotFlat) {
  PhysicalRegion region;
  EXPECT_FALSE(region.valid());
  region.expand(pt(1, 2, 3));
  EXPECT_EQ(region.min, pt(1, 2, 3));
  EXPECT_EQ(region.max, pt(1, 2, 3));
  // A single point has min equal to max, and a region without extent is not valid.
  EXPECT_FALSE(region.valid());
  region.expand(pt(4, 5, 6));
  EXPECT_TRUE(region.valid());
  EXPECT_EQ(region.size(), pt(3, 3, 3));
}

TEST(PhysicalRegion, ShrinkExpandAndPad) {
  PhysicalRegion a(pt(0, 0, 0), pt(10, 10, 10));
  PhysicalRegion b(pt(5, -5, 2), pt(15, 5, 8));
  PhysicalRegion i = a;
  i.shrink(b);
  // Shrinking keeps the larger min and the smaller max on each axis: y gives max(0, -5) = 0 and
  // min(10, 5) = 5.
  EXPECT_EQ(i, PhysicalRegion(pt(5, 0, 2), pt(10, 5, 8)));
  PhysicalRegion u = a;
  u.expand(b);
  EXPECT_EQ(u, PhysicalRegion(pt(0, -5, 0), pt(15, 10, 10)));
  // A negative pad moves both ends inward, so x goes from 0..15 to 1..14.
  u.pad(-1);
  EXPECT_EQ(u, PhysicalRegion(pt(1, -4, 1), pt(14, 9, 9)));

  PhysicalRegion disjoint(pt(20, 20, 20), pt(30, 30, 30));
  PhysicalRegion none = a;
  // The larger min is 20 and the smaller max is 10, so nothing is left in common.
  EXPECT_FALSE(none.shrink(disjoint).valid());
}

TEST(IndexRegion, ConstructionFromDims) {
  IndexRegion empty(Dims{{0, 0, 0}});
  // Zero dims give the same max as a default region, not -1.
  EXPECT_EQ(empty.max, (Coord{{-1000000000, -1000000000, -1000000000}}));
  IndexRegion r(Dims{{4, 5, 6}});
  EXPECT_EQ(r.min, (Coord{{0, 0, 0}}));
  // Index bounds are inclusive: 4 voxels run from 0 to 3, and the size adds the 1 back.
  EXPECT_EQ(r.max, (Coord{{3, 4, 5}}));
  EXPECT_EQ(r.size(), (Dims{{4, 5, 6}}));
  EXPECT_TRUE(r.valid());
  // One flat axis, here y from 0 to 0, is enough to make the region invalid.
  EXPECT_FALSE(IndexRegion(Coord{{0, 0, 0}}, Coord{{3, 0, 3}}).valid());
  r.pad(2);
  EXPECT_EQ(r.min, (Coord{{-2, -2, -2}}));
}

TEST(Regions, PrintedForm) {
  std::ostringstream os;
  os << IndexRegion();
  EXPECT_EQ(os.str(),
            "{\n\tmin: [1000000000, 1000000000, 1000000000],\n\tmax: [-1000000000, -1000000000, -1000000000]\n}");
  std::ostringstream ps;
  ps << PhysicalRegion(pt(0.5, 1, 2), pt(3, 4, 1.0 / 3.0));
  // The stream's default precision of six significant digits cuts 1/3 to 0.333333.
  EXPECT_EQ(ps.str(), "{\n\tmin: [0.5, 1, 2],\n\tmax: [3, 4, 0.333333]\n}");
}

TEST(Axis, TextConversions) {
  struct Case {
    const char* text;
    Axis axis;
  } cases[] = {{"x", X}, {"X", X}, {"y", Y}, {"Y", Y}, {"z", Z}, {"Z", Z},
               {"", invalid}, {"xx", invalid}, {" x", invalid}, {"w", invalid}};
  for (const auto& c : cases) EXPECT_EQ(toAxis(c.text), c.axis) << "'" << c.text << "'";
  EXPECT_EQ(axisToString(invalid), "Invalid");
  EXPECT_EQ(axisToString(Y), "Y");
  EXPECT_TRUE(axis_is_valid(Z));
  EXPECT_FALSE(axis_is_valid(invalid));
  // The limit itself is excluded: a length of 0.001 is rejected, 0.0011 accepted.
  EXPECT_FALSE(axis_is_valid(makeVector({0.001, 0, 0})));
  EXPECT_TRUE(axis_is_valid(makeVector({0.0011, 0, 0})));
}

TEST(Conversions, RoundingRules) {
  // Dims round up and stop at 0, while coordinates drop the fraction toward zero, so -3.5 becomes
  // 0 in one and -3 in the other.
  EXPECT_EQ(toDims(pt(2.1, 0, -3.5)), (Dims{{3, 0, 0}}));
  EXPECT_EQ(toCoord(pt(2.1, 0, -3.5)), (Coord{{2, 0, -3}}));
  EXPECT_EQ(toCoord(pt(-2.7, 2.7, 0)), (Coord{{-2, 2, 0}}));
  EXPECT_EQ(toDims(Coord{{-1, 0, 5}}), (Dims{{0, 0, 5}}));
  EXPECT_EQ(toPoint(Dims{{1, 2, 3}}), pt(1, 2, 3));
}

TEST(VectorHelpers, Products) {
  auto a = makeVector({1, 0, 0}), b = makeVector({0, 1, 0});
  EXPECT_EQ(crossProduct(a, b), makeVector({0, 0, 1}));
  // The result is the product per component; its sum, 20, would be the scalar product.
  EXPECT_EQ(dotProduct(makeVector({1, 2, 3}), makeVector({2, 3, 4})), makeVector({2, 6, 12}));
  EXPECT_DOUBLE_EQ(length(makeVector({3, 4, 0})), 5.0);
  EXPECT_EQ(negate(a), makeVector({-1, 0, 0}));
  EXPECT_TRUE(std::isinf(invertValue(makeVector({0, 2, 4}))[0]));
  EXPECT_EQ(pt(1, 2, 3) + pt(1, 1, 1), pt(2, 3, 4));
  EXPECT_EQ(pt(2, 4, 6) / 2.0, pt(1, 2, 3));
  EXPECT_TRUE(makePointArray(0, pt(0, 0, 0)).empty());
  EXPECT_EQ(makePointArray(3, pt(1, 1, 1)).size(), 3u);
  EXPECT_DOUBLE_EQ(degToRad(180), Pi);
  // The comparison is strict, so with a tolerance of 0 even equal values do not match.
  EXPECT_FALSE(epsEqual(1.0, 1.0, 0.0));
  EXPECT_TRUE(epsEqual(1.0, 1.05, 0.1));
}

TEST(Planes, FromPointsFollowsOrderAndIsNotNormalised) {
  auto plane = makePlane(pt(0, 0, 0), pt(2, 0, 0), pt(0, 2, 0));
  // The normal is (2, 0, 0) x (0, 2, 0) = (0, 0, 4), twice the triangle's area in length; swapping
  // the last two points flips its sign.
  EXPECT_EQ(getNormal(plane), makeVector({0, 0, 4}));
  EXPECT_EQ(getOrigin(plane), pt(0, 0, 0));
  auto flipped = makePlane(pt(0, 0, 0), pt(0, 2, 0), pt(2, 0, 0));
  EXPECT_EQ(getNormal(flipped), makeVector({0, 0, -4}));
  // Points on one line give a zero normal, which axis_is_valid rejects.
  EXPECT_FALSE(axis_is_valid(getNormal(makePlane(pt(0, 0, 0), pt(1, 1, 1), pt(2, 2, 2)))));
}
