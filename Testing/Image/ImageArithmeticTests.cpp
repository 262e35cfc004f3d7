// Arithmetic, statistics, comparison and interpolation of Image.

#include <gtest/gtest.h>
#include <itkStatisticsImageFilter.h>

#include <cmath>

#include "ImageTestUtils.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

Image coded(std::array<size_t, 3> dims = {4, 5, 6}, std::array<double, 3> origin = {0, 0, 0}) {
  return Image(makeIndexCodedImage(dims, {1.0, 1.0, 1.0}, origin));
}

}  // namespace

TEST(ImageArithmetic, ImageByImage) {
  const Image a = coded();
  const Image b = coded({4, 5, 6}, {10, 20, 30});  // same dims, elsewhere

  // sums and differences pair voxels by buffer position, whatever the geometry
  const Image sum = a + b;
  const Image difference = a - b;
  forEachVoxel(a, [&](const Coord& c, float v) {
    EXPECT_EQ(at(sum, c), 2 * v);
    EXPECT_EQ(at(difference, c), 0.0f);
  });
  EXPECT_EQ(sum.origin(), a.origin());

  // the product is ITK's, which refuses images in different places
  EXPECT_THROW(a * b, itk::ExceptionObject);
  const Image square = a * a;
  EXPECT_EQ(at(square, idx(3, 4, 5)), std::pow(at(a, idx(3, 4, 5)), 2.0f));

  // different dims: refused, the image unchanged
  Image c(makeRampImage({10, 10, 10}));
  const Image d(makeRampImage({10, 10, 11}));
  const Image before(c);
  EXPECT_EQ(invalidArgument([&] { c += d; }), "images must have same logical dims");
  EXPECT_EQ(invalidArgument([&] { c -= d; }), "images must have same logical dims");
  EXPECT_EQ(invalidArgument([&] { (void)(c + d); }), "images must have same logical dims");
  EXPECT_EQ(maxDifference(c, before), 0.0);
}

TEST(ImageArithmetic, ScalarsAndNegation) {
  const Image a = coded();
  Image b(a);
  b += 2.5f;
  b -= 0.5f;
  b *= 3.0f;
  b /= 2.0f;
  forEachVoxel(a, [&](const Coord& c, float v) { EXPECT_EQ(at(b, c), ((v + 2.5f) - 0.5f) * 3.0f / 2.0f); });

  // double forms act in single precision: the same voxels as with the float
  const Image byDouble = a * 2.5;
  const Image byFloat = a * 2.5f;
  EXPECT_EQ(maxDifference(byDouble, byFloat), 0.0);
  Image inPlace(a);
  inPlace *= 0.1;
  EXPECT_EQ(maxDifference(inPlace, a * 0.1f), 0.0);
  inPlace /= 0.1;
  EXPECT_EQ(maxDifference(inPlace, (a * 0.1f) / 0.1f), 0.0);
  EXPECT_EQ(maxDifference(a + 1.0f - 1.0f, a), 0.0);

  // unary minus negates in place; b = -a leaves both negated
  Image n(a);
  Image m = -n;
  EXPECT_EQ(at(n, idx(1, 1, 1)), -at(a, idx(1, 1, 1)));
  EXPECT_EQ(at(m, idx(1, 1, 1)), -at(a, idx(1, 1, 1)));
  -n;
  EXPECT_EQ(maxDifference(n, a), 0.0);

  // division by zero follows float rules
  Image z(a);
  z /= 0.0f;
  EXPECT_TRUE(std::isnan(at(z, idx(0, 0, 0))));
  EXPECT_TRUE(std::isinf(at(z, idx(1, 0, 0))));
}

TEST(ImageArithmetic, Statistics) {
  Image two(Dims{{2, 1, 1}});
  two.getITKImage()->SetPixel(idx(0, 0, 0), 0.0f);
  two.getITKImage()->SetPixel(idx(1, 0, 0), 2.0f);
  EXPECT_EQ(two.mean(), 1.0f);
  EXPECT_FLOAT_EQ(two.std(), std::sqrt(2.0f));  // N - 1
  EXPECT_EQ(two.min(), 0.0f);
  EXPECT_EQ(two.max(), 2.0f);
  auto stats = two.statsFilter();
  EXPECT_EQ(stats->GetSum(), 2.0);
}

TEST(ImageArithmetic, Compare) {
  const Image a = coded();
  Image changed(a);
  changed.getITKImage()->SetPixel(idx(1, 2, 3), at(a, idx(1, 2, 3)) + 1.0f);

  struct Case {
    const Image* other;
    bool verifyall;
    double tolerance;
    double precision;
    bool same;
  };
  const Image moved = coded({4, 5, 6}, {1, 0, 0});
  const Image smaller = coded({4, 5, 5});
  const Case cases[] = {
      {&a, true, 0.0, 0.0, true},
      {&changed, true, 0.0, 0.0, false},
      {&changed, true, 0.0, 2.0, true},       // within precision
      {&changed, true, 1.0, 0.0, true},       // within tolerance
      {&changed, true, 1.0 / 120, 0.0, true},  // one voxel of 120 may differ
      {&changed, true, 0.5 / 120, 0.0, false},
      {&moved, true, 0.0, 0.0, false},        // geometry differs
      {&moved, false, 0.0, 0.0, true},        // geometry not verified
      {&smaller, true, 1.0, 0.0, false},      // ITK refuses: false, no exception
  };
  for (const Case& c : cases) {
    EXPECT_EQ(a.compare(*c.other, c.verifyall, c.tolerance, c.precision), c.same)
        << c.verifyall << " " << c.tolerance << " " << c.precision;
  }
  EXPECT_FALSE(a.compare(Image(makeIndexCodedImage({5, 5, 6})), false, 1.0, 0.0));
  EXPECT_EQ(invalidArgument([&] { a.compare(changed, true, 1.5, 0.0); }),
            "tolerance value must be between 0 and 1 (inclusive)");
  EXPECT_EQ(invalidArgument([&] { a.compare(changed, true, -0.1, 0.0); }),
            "tolerance value must be between 0 and 1 (inclusive)");

  // a padded image (region start below 0) compares by its voxels
  Image padded(a);
  padded.pad(1, 0.0f);
  const Image copy(padded);
  EXPECT_TRUE(padded.compare(copy, true, 0.0, 0.0));
  EXPECT_FALSE(padded.compare(a, false, 0.0, 0.0));
}

TEST(ImageArithmetic, Evaluate) {
  // voxel value = x index, spacing 2 along x, origin (1, 0, 0)
  Image ramp(makeRampImage({10, 4, 4}, {2.0, 1.0, 1.0}, {1.0, 0.0, 0.0}));
  EXPECT_EQ(ramp.evaluate(pt(1 + 2 * 3, 1, 1)), 3.0f);      // a voxel centre
  EXPECT_EQ(ramp.evaluate(pt(1 + 2 * 3.5, 1, 1)), 3.5f);    // halfway between two
  EXPECT_EQ(ramp.evaluate(pt(1 + 2 * 3.25, 1.5, 2)), 3.25f);

  // reads the new values after a filter-based change
  ramp.applyGradientFilter();
  EXPECT_NEAR(ramp.evaluate(pt(1 + 2 * 4, 1, 1)), 0.5, 1e-5);  // 1 per voxel of 2 units
}

// Outside means what isInside refuses: up to just under half a voxel beyond the
// outer voxel centres evaluates, half a voxel or more throws.
TEST(ImageArithmetic, EvaluateRefusesPointsOutsideTheImage) {
  Image ramp(makeRampImage({10, 4, 4}, {2.0, 1.0, 1.0}, {1.0, 0.0, 0.0}));
  ramp.pad(2, 7.0f);  // region start (-2, -2, -2): indices -2 .. 11 along x
  const double below = 1 + 2 * -2.5;  // half a voxel before index -2
  const double above = 1 + 2 * 11.5;  // half a voxel after index 11
  const double tiny = 1e-9;

  struct Case {
    Point3 p;
    bool inside;
  };
  const Case cases[] = {
      {pt(below, 1, 1), true},
      {pt(below - tiny, 1, 1), false},
      {pt(above - tiny, 1, 1), true},
      {pt(above, 1, 1), false},
      {pt(5, -2.5, 1), true},
      {pt(5, 1, 5.5), false},
      {pt(5, 1, 5.5 - tiny), true},
      {pt(1e12, 0, 0), false},
      {pt(std::nan(""), 0, 0), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ramp.isInside(c.p), c.inside) << c.p;
    if (c.inside) {
      EXPECT_NO_THROW(ramp.evaluate(c.p)) << c.p;
    } else {
      EXPECT_EQ(invalidArgument([&] { ramp.evaluate(c.p); }), "Point is outside the image");
    }
  }
  EXPECT_EQ(ramp.evaluate(pt(below, 1, 1)), 7.0f);
  EXPECT_EQ(ramp.evaluate(pt(above - tiny, 1, 1)), 7.0f);
}
