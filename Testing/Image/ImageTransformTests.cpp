/*
 * Checks resampling, geometric transforms, header setters and centre of mass on small synthetic
 * images. Many of them hold values that encode the voxel index, so a value read after an operation
 * tells which old position was sampled. Operations change the image in place, so tests that
 * compare voxels take a copy first. The transform tests also check that the origin stays put:
 * content moves through a fixed grid, whereas the header setters move the grid and leave the
 * voxels alone.
 */
#include <gtest/gtest.h>
#include <itkAffineTransform.h>

#include "ImageTestUtils.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

Image zeros(Dims dims, Vector spacing) {
  Image image(dims);
  image.getITKImage()->FillBuffer(0.0f);
  image.setSpacing(spacing);
  return image;
}

}  // namespace

// The second interpolation runs on the result of the first, so any drift would add up. Values
// reach 5 + 400 + 30000 = 30405, where neighbouring floats are about 0.002 apart, so 1e-3 demands
// exact equality at the top end.
TEST(ImageResample, IdentityOntoOwnGridKeepsVoxels) {
  Image image(makeIndexCodedImage({6, 5, 4}, {0.5, 1.0, 2.0}, {1.0, 2.0, 3.0}));
  const Image before = image;
  for (auto interp : {Image::Linear, Image::NearestNeighbor}) {
    image.resample(nullptr, image.origin(), image.dims(), image.spacing(), image.coordsys(), interp);
    EXPECT_LT(maxDifference(before, image), 1e-3);
  }
}

TEST(ImageResample, SpacingFormKeepsTheExtent) {
  struct Case {
    Dims dims;
    Vector spacing;
    double newSpacing;
    Dims expectedDims;
    Vector originShift;
  };
  const Case cases[] = {
      {Dims{{100, 100, 50}}, vec(1, 1, 2), 0.7, Dims{{142, 142, 142}}, vec(-0.15, -0.15, -0.65)},
      {Dims{{10, 12, 14}}, vec(1, 1, 1), 0.5, Dims{{20, 24, 28}}, vec(-0.25, -0.25, -0.25)},
      {Dims{{10, 12, 14}}, vec(1, 1, 1), 1.0, Dims{{10, 12, 14}}, vec(0, 0, 0)},
  };
  for (const auto& c : cases) {
    Image image = zeros(c.dims, c.spacing);
    image.setOrigin(pt(3, -4, 5));
    image.resample(c.newSpacing, Image::Linear);
    EXPECT_EQ(image.dims(), c.expectedDims);
    EXPECT_EQ(image.spacing(), vec(c.newSpacing, c.newSpacing, c.newSpacing));
    for (unsigned i = 0; i < 3; i++) {
      EXPECT_NEAR(image.origin()[i], pt(3, -4, 5)[i] + c.originShift[i], 1e-12);
    }
  }
}

// Halving the x spacing puts the new origin at -0.25, so index 3 lies at -0.25 + 3 * 0.5 = 1.25.
// On a ramp whose value is the x index, linear gives 1.25 and nearest gives 1.
TEST(ImageResample, InterpolationChoiceMatters) {
  Image linear(makeRampImage({8, 4, 4}));
  Image nearest = linear;
  linear.resample(vec(0.5, 1, 1), Image::Linear);
  nearest.resample(vec(0.5, 1, 1), Image::NearestNeighbor);
  // the new voxel centres fall a quarter voxel off the old ones
  EXPECT_FLOAT_EQ(at(linear, idx(3, 1, 1)), 1.25f);
  EXPECT_EQ(at(nearest, idx(3, 1, 1)), 1.0f);
  // Nearest neighbour only copies old values, so a ramp of whole numbers must stay whole.
  forEachVoxel(nearest, [](const Coord&, float v) { EXPECT_EQ(v, std::round(v)); });
  EXPECT_EQ(at(nearest, idx(3, 1, 1)), 1.0f);
  forEachVoxel(nearest, [](const Coord&, float v) { EXPECT_EQ(v, std::round(v)); });
}

TEST(ImageResample, BadArgumentsLeaveTheImageUnchanged) {
  Image image(makeRampImage({10, 10, 10}));
  // This holds the pointer, not a copy of the voxels: the comparison at the end shows that no
  // failed call replaced the ITK image.
  const auto before = image.getITKImage();
  EXPECT_EQ(invalidArgument([&] { image.resample(vec(1, 0, 1)); }), "Spacing cannot b <= 0");
  EXPECT_EQ(invalidArgument([&] { image.resample(-0.5); }), "Spacing cannot b <= 0");
  EXPECT_EQ(
      invalidArgument([&] { image.resample(nullptr, image.origin(), image.dims(), vec(1, 1, -1), image.coordsys()); }),
      "Spacing cannot b <= 0");
  // A positive spacing can still be too coarse: 10 * 1 / 11 rounds down to 0 voxels in y.
  EXPECT_EQ(invalidArgument([&] { image.resample(vec(1, 11, 1)); }),
            "Resampled image would have 0 voxels along an axis");
  EXPECT_EQ(invalidArgument([&] { image.resample(1.0, static_cast<Image::InterpolationType>(2)); }),
            "Unknown Image::InterpolationType");
  EXPECT_EQ(invalidArgument([&] {
              image.resize(Dims{{5, 5, 5}}, static_cast<Image::InterpolationType>(-1));
            }),
            "Unknown Image::InterpolationType");
  EXPECT_EQ(image.getITKImage(), before);
  EXPECT_EQ(image.dims(), (Dims{{10, 10, 10}}));
}

// A 0 keeps that axis as it is. In z the extent 16 * 2 is spread over 64 voxels, giving spacing
// 0.5. Unlike the spacing form of resample, resize leaves the origin where it was.
TEST(ImageResample, ResizeKeepsOriginAndExtent) {
  Image image(makeRampImage({10, 12, 16}, {1.0, 0.5, 2.0}, {1, 2, 3}));
  image.resize(Dims{{0, 0, 64}});
  EXPECT_EQ(image.dims(), (Dims{{10, 12, 64}}));
  EXPECT_NEAR(image.spacing()[0], 1.0, 1e-12);
  EXPECT_NEAR(image.spacing()[1], 0.5, 1e-12);
  EXPECT_NEAR(image.spacing()[2], 0.5, 1e-12);
  EXPECT_EQ(image.origin(), pt(1, 2, 3));
}

TEST(ImageTransform, TranslateShiftsWholeVoxels) {
  Image image(makeRampImage({10, 3, 3}));
  image.translate(vec(2, 0, 0));
  // Voxel i now shows old voxel i - 2; the first two sample outside the grid and read 0.
  for (long i = 0; i < 10; i++) {
    EXPECT_NEAR(at(image, idx(i, 1, 1)), i < 2 ? 0.0 : i - 2.0, 1e-4) << i;
  }
  EXPECT_EQ(image.origin(), pt(0, 0, 0));
}

TEST(ImageTransform, RotateAboutZMovesXOntoY) {
  Image image(makeIndexCodedImage({10, 10, 4}, {2, 2, 2}, {-3, 7, 1}));
  const Image before = image;
  const Point3 origin = image.origin();
  image.rotate(Pi / 2, Axis::Z);
  EXPECT_EQ(image.origin(), origin);
  // The centre is (7, 17, 5), at index (5, 5, 2). Each offset is a multiple of the spacing 2, so
  // both points fall on voxel centres inside the grid: d = 6 compares new (5, 8, 2) with old (8,
  // 5, 2). Turning the wrong way would read old (2, 5, 2) instead.
  for (double d : {-8.0, -2.0, 2.0, 6.0}) {
    const Point3 c = image.center();
    EXPECT_NEAR(at(image, image.physicalToLogical(pt(c[0], c[1] + d, c[2]))),
                at(before, before.physicalToLogical(pt(c[0] + d, c[1], c[2]))), 1e-2)
        << d;
  }
  // the vector form with an unnormalised axis does the same
  Image byVector = before;
  byVector.rotate(Pi / 2, vec(0, 0, 3));
  EXPECT_LT(maxDifference(byVector, image), 1e-3);
}

TEST(ImageTransform, AxisErrors) {
  Image image(makeRampImage());
  // An axis need not be zero to be refused: length 1e-4 is already too short, while any direction
  // of length 3 passes in the rotation test.
  EXPECT_EQ(invalidArgument([&] { image.rotate(1.0, vec(0, 0, 1e-4)); }), "Invalid axis");
  EXPECT_EQ(invalidArgument([&] { image.rotate(1.0, Axis::invalid); }), "Unknown axis.");
  EXPECT_EQ(invalidArgument([&] { image.reflect(Axis::invalid); }), "Invalid axis");
  EXPECT_EQ(invalidArgument([&] { image.scale(vec(1, 0, 1)); }), "Invalid scale point");
  EXPECT_EQ(invalidArgument([&] { image.setSpacing(vec(1, 0, 1)); }), "Spacing cannot b <= 0");
  EXPECT_EQ(image.origin(), pt(0, 0, 0));
  EXPECT_EQ(at(image, idx(7, 0, 0)), 7.0f);
}

// The centre is at index 5 in x, so index i reads old index 10 - i. Index 0 would need index 10,
// which is off the grid, and gets 0.
TEST(ImageTransform, ReflectMirrorsThroughCenter) {
  Image image(makeRampImage({10, 4, 4}, {1, 1, 1}, {2, 3, 4}));
  image.reflect(Axis::X);
  EXPECT_EQ(image.origin(), pt(2, 3, 4));
  EXPECT_NEAR(at(image, idx(0, 2, 2)), 0.0, 1e-5);  // sampled outside the image
  for (long i = 1; i < 10; i++) {
    EXPECT_NEAR(at(image, idx(i, 2, 2)), 10.0 - i, 1e-4) << i;
  }
  image.reflect(Axis::X);
  EXPECT_EQ(image.origin(), pt(2, 3, 4));
  EXPECT_NEAR(at(image, idx(0, 2, 2)), 0.0, 1e-5);
  for (long i = 1; i < 10; i++) {
    EXPECT_NEAR(at(image, idx(i, 1, 3)), i, 1e-4) << i;
  }
}

TEST(ImageTransform, ScaleGrowsContentAboutCenter) {
  Image image(makeRampImage({20, 4, 4}, {1, 1, 1}, {5, 0, 0}));
  image.scale(vec(2, 1, 1));
  EXPECT_EQ(image.origin(), pt(5, 0, 0));
  // center() is at index 10: index i samples the old index 10 + (i - 10) / 2
  for (long i = 2; i < 20; i++) {
    // Odd indices fall between old voxels: i = 19 samples 14.5, which linear interpolation of the
    // ramp gives exactly.
    EXPECT_NEAR(at(image, idx(i, 1, 1)), 10.0 + (i - 10) / 2.0, 1e-4) << i;
  }
}

TEST(ImageHeader, SettersAndRecenter) {
  Image image(makeRampImage({10, 20, 30}, {0.5, 0.5, 0.5}, {1, 1, 1}));
  // Half the extent in x is 10 * 0.5 / 2 = 2.5, hence the origin -2.5. Repeating the call must
  // change nothing.
  image.recenter();
  EXPECT_EQ(image.origin(), pt(-2.5, -5, -7.5));
  EXPECT_EQ(image.center(), pt(0, 0, 0));
  image.recenter();
  EXPECT_EQ(image.origin(), pt(-2.5, -5, -7.5));

  image.setOrigin(pt(1, 2, 3)).setSpacing(vec(1, 2, 3));
  Image::ImageType::DirectionType d;
  d.Fill(0);
  // Swaps the x and y axes, a direction that differs from the identity but is still invertible, as
  // ITK requires.
  d[0][1] = d[1][0] = d[2][2] = 1;
  image.setCoordsys(d);
  EXPECT_EQ(image.origin(), pt(1, 2, 3));
  EXPECT_EQ(image.spacing(), vec(1, 2, 3));
  EXPECT_EQ(image.coordsys(), d);
  EXPECT_EQ(at(image, idx(4, 0, 0)), 4.0f);
}

TEST(ImageTransform, CenterOfMassCountsValuesInHalfOpenRange) {
  Image image(Dims{{8, 8, 8}});
  image.getITKImage()->FillBuffer(0.0f);
  image.setOrigin(pt(1, 1, 1));
  // With no voxel in the range there is no mass to average, and the image centre is returned.
  EXPECT_EQ(image.centerOfMass(0, 1), image.center());

  image.getITKImage()->SetPixel(idx(2, 3, 4), 1.0f);  // counts
  image.getITKImage()->SetPixel(idx(6, 6, 6), 1.5f);  // above the range
  EXPECT_EQ(image.centerOfMass(0, 1), pt(3, 4, 5));
  // Voxels in the range count equally, whatever their value: x positions 3 and 5 average to 4,
  // where weighting by 1 and 0.5 would give 3.67.
  image.getITKImage()->SetPixel(idx(4, 3, 4), 0.5f);
  EXPECT_EQ(image.centerOfMass(0, 1), pt(4, 4, 5));
}

TEST(ImageTransform, CenterOfMassTransformMovesMassToCenter) {
  Image image(makeEllipsoidSegmentation({40, 40, 20}, {1, 1, 2}, {6, 5, 3}));
  image.translate(vec(5, -4, 6));
  const Point3 before = image.centerOfMass(0, 1);
  // Makes sure the mass starts well off centre, so that the final check cannot pass without the
  // transform.
  EXPECT_GT(before.EuclideanDistanceTo(image.center()), 5.0);

  auto transform = image.createCenterOfMassTransform();
  EXPECT_EQ(image.centerOfMass(0, 1), before);  // the image is not changed
  // Nearest neighbour keeps the labels at 0 and 1, so the same range still selects whole object
  // voxels afterwards.
  image.applyTransform(transform, Image::NearestNeighbor);
  // nearest-neighbour resampling places the mass within a voxel of center()
  const Point3 after = image.centerOfMass(0, 1);
  for (unsigned i = 0; i < 3; i++) EXPECT_LE(std::fabs(after[i] - image.center()[i]), image.spacing()[i]) << i;
}
