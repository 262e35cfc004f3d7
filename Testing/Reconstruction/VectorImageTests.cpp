#include <gtest/gtest.h>

#include <itkImageRegionIteratorWithIndex.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include "Image/Image.h"
#include "Reconstruction/VectorImage.h"
#include "Support/ImageMakers.h"

namespace {

using zorvane::Image;
using zorvane::Point;
using zorvane::Vector;
using zorvane::VectorImage;

Point pt(double x, double y, double z) {
  Point p;
  p[0] = x;
  p[1] = y;
  p[2] = z;
  return p;
}

// A 16 x 20 x 12 image at spacing (0.5, 1, 2) and origin (-3, 1, 2) holding f at
// every voxel centre.
Image sampled(const std::function<double(const Point&)>& f) {
  auto image = Image::ImageType::New();
  Image::ImageType::RegionType region;
  region.SetSize({{16, 20, 12}});
  image->SetRegions(region);
  const double spacing[3] = {0.5, 1.0, 2.0};
  const double origin[3] = {-3.0, 1.0, 2.0};
  image->SetSpacing(spacing);
  image->SetOrigin(origin);
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<Image::ImageType> it(image, region);
  for (; !it.IsAtEnd(); ++it) {
    Point p;
    image->TransformIndexToPhysicalPoint(it.GetIndex(), p);
    it.Set(static_cast<float>(f(p)));
  }
  return Image(image);
}

Point voxelCentre(const Image& image, const itk::Index<3>& index) {
  Point p;
  image.getITKImage()->TransformIndexToPhysicalPoint(index, p);
  return p;
}

TEST(VectorImage, ConstantImageHasNoGradient) {
  const Image image = sampled([](const Point&) { return 5.0; });
  VectorImage field(image);
  for (const Point& p : {pt(0.0, 5.0, 10.0), pt(-3.0, 1.0, 2.0), pt(4.5, 20.0, 24.0), pt(-3.2, 0.7, 1.5)}) {
    EXPECT_EQ(field.evaluate(p), Vector(0.0));
  }
  size_t count = 0;
  itk::Index<3> expected = {{0, 0, 0}};
  for (auto it = field.iterator(); !it.IsAtEnd(); ++it, ++count) {
    EXPECT_EQ(it.Get(), VectorImage::GradientImageType::PixelType(0.0f));
    // Index order, x fastest.
    ASSERT_EQ(it.GetIndex(), expected);
    if (++expected[0] == 16) {
      expected[0] = 0;
      if (++expected[1] == 20) {
        expected[1] = 0;
        ++expected[2];
      }
    }
  }
  EXPECT_EQ(count, 16u * 20u * 12u);
}

TEST(VectorImage, LinearImageGivesItsSlopePerPhysicalUnit) {
  const double a = 3.0, b = -1.0, c = 0.5;
  const Image image = sampled([&](const Point& p) { return a * p[0] + b * p[1] + c * p[2]; });
  VectorImage field(image);
  // Well inside (the filter's one-sided borders excluded), between voxel centres.
  for (const Point& p : {pt(0.1, 5.3, 9.7), pt(-1.73, 12.2, 14.0), pt(2.0, 18.4, 21.1)}) {
    const Vector g = field.evaluate(p);
    EXPECT_NEAR(g[0], a, 1e-5);
    EXPECT_NEAR(g[1], b, 1e-5);
    EXPECT_NEAR(g[2], c, 1e-5);
  }
}

TEST(VectorImage, EvaluationAtVoxelCentresAndNearbyPoints) {
  const Image image(zorvane::test::makeSphereDistance({16, 20, 12}, {0.5, 1.0, 2.0}, 4.0, {4.0, 9.0, 11.0}));
  VectorImage field(image);
  size_t visited = 0;
  for (auto it = field.iterator(); !it.IsAtEnd(); ++it, ++visited) {
    if (visited % 37 != 0) continue;
    const Vector g = field.evaluate(voxelCentre(image, it.GetIndex()));
    for (unsigned i = 0; i < 3; i++) EXPECT_EQ(g[i], static_cast<double>(it.Get()[i])) << it.GetIndex();
  }
  // Coordinates are taken in single precision: a difference far below it does not
  // change the result (the point lies away from a float rounding boundary).
  const Point p = pt(2.3, 7.6, 13.1);
  Point q = p;
  q[1] += 1e-12;
  EXPECT_NE(field.evaluate(p), Vector(0.0));
  EXPECT_EQ(field.evaluate(p), field.evaluate(q));
}

TEST(VectorImage, OutsideTheImage) {
  const Image image = sampled([](const Point& p) { return 2.0 * p[0] + p[1] * p[1]; });
  VectorImage field(image);
  // Grid: x voxel centres -3 .. 4.5 (spacing 0.5), y 1 .. 20, z 2 .. 24 (spacing 2).
  const Vector border = field.evaluate(pt(4.5, 20.0, 24.0));
  ASSERT_NE(border, Vector(0.0));
  // Within one voxel past the last one the border voxels are repeated.
  for (const Point& p : {pt(4.9, 20.0, 24.0), pt(4.5, 20.9, 25.9)}) {
    const Vector g = field.evaluate(p);
    for (unsigned i = 0; i < 3; i++) EXPECT_NEAR(g[i], border[i], 1e-5 * std::abs(border[i])) << p;
  }
  EXPECT_NE(field.evaluate(pt(-3.4, 1.0, 2.0)), Vector(0.0));
  // Farther out on any axis, or at points that are not numbers, the field is zero.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Point& p : {pt(6.0, 10.0, 12.0), pt(-4.5, 10.0, 12.0), pt(1.0, 23.0, 12.0), pt(1.0, -2.0, 12.0),
                         pt(1.0, 10.0, 30.0), pt(1.0, 10.0, -4.0), pt(5.0, 10.0, 12.0), pt(1e9, -1e9, 1e9),
                         pt(nan, 10.0, 12.0)}) {
    EXPECT_EQ(field.evaluate(p), Vector(0.0)) << p;
  }
}

TEST(VectorImage, ImageWithoutDataFailsInTheFilter) {
  EXPECT_THROW(VectorImage{Image()}, itk::ExceptionObject);
}

}  // namespace
