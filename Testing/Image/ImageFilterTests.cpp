// Filters of Image: thresholds, labels, components, level sets and smoothing.

#include <gtest/gtest.h>
#include <itkGeodesicActiveContourLevelSetImageFilter.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "Support/ExceptionText.h"
#include "Support/ImageChecks.h"
#include "ImageTestUtils.h"
#include "Image/TopologyPreservingLevelSetFilter.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

//! dims image filled with `value`, unit spacing, origin 0.
Image filled(Dims dims, float value) {
  Image image(dims);
  image.getITKImage()->FillBuffer(value);
  return image;
}

void set(Image& image, long x, long y, long z, float v) { image.getITKImage()->SetPixel(idx(x, y, z), v); }

//! Sets the box [lo, hi] (inclusive, in voxels) to v.
void box(Image& image, std::array<long, 3> lo, std::array<long, 3> hi, float v) {
  for (long z = lo[2]; z <= hi[2]; z++)
    for (long y = lo[1]; y <= hi[1]; y++)
      for (long x = lo[0]; x <= hi[0]; x++) set(image, x, y, z, v);
}

int objects(const Image& image, const std::function<bool(float)>& selected, bool fullyConnected = true) {
  return countComponents(image.getITKImage(), selected, fullyConnected);
}

}  // namespace

TEST(ImageFilters, BinarizeAndExtractLabel) {
  // one voxel per value along x
  const float values[] = {0.0f, 1.1920929e-7f, 0.5f, 1.0f, 2.0f, 3.0f, 5.0f, 6.0f, 1e30f};
  const long n = sizeof(values) / sizeof(values[0]);
  Image source = filled(Dims{{static_cast<unsigned long>(n), 1, 1}}, 0.0f);
  for (long i = 0; i < n; i++) set(source, i, 0, 0, values[i]);

  struct Case {
    const char* name;
    std::function<void(Image&)> apply;
    std::vector<float> expected;
  };
  const Case cases[] = {
      // minVal itself is outside (minVal + FLT_EPSILON in float), maxVal inside
      {"binarize(0, 1, 1, 0)", [](Image& i) { i.binarize(0, 1, 1, 0); }, {0, 1, 1, 1, 0, 0, 0, 0, 0}},
      // the command's defaults: FLT_EPSILON and above, up to the largest double (inf in float)
      {"binarize(defaults)",
       [](Image& i) {
         i.binarize(static_cast<float>(std::numeric_limits<double>::epsilon()),
                    static_cast<float>(std::numeric_limits<double>::max()), 1, 0);
       },
       {0, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"binarize(0, 5, 7, 0)", [](Image& i) { i.binarize(0, 5, 7, 0); }, {0, 7, 7, 7, 7, 7, 7, 0, 0}},
      {"extractLabel(2)", [](Image& i) { i.extractLabel(2); }, {0, 0, 0, 0, 1, 0, 0, 0, 0}},
      // [0 - FLT_EPSILON + FLT_EPSILON, FLT_EPSILON] in float: 0 and FLT_EPSILON itself
      {"extractLabel(0)", [](Image& i) { i.extractLabel(0); }, {1, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"extractLabel(3)", [](Image& i) { i.extractLabel(3); }, {0, 0, 0, 0, 0, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Image image(source);
    c.apply(image);
    for (long i = 0; i < n; i++) EXPECT_EQ(at(image, idx(i, 0, 0)), c.expected[i]) << c.name << " voxel " << i;
  }
}

TEST(ImageFilters, IsolateKeepsTheLargestObject) {
  // 100-voxel blob and 50-voxel blob: the larger stays, at 1
  {
    Image image = filled(Dims{{20, 20, 20}}, 0.0f);
    box(image, {1, 1, 1}, {5, 5, 4}, 3.0f);      // 5 x 5 x 4 = 100
    box(image, {10, 10, 10}, {14, 14, 11}, 1.0f);  // 5 x 5 x 2 = 50
    image.isolate();
    EXPECT_EQ(at(image, idx(3, 3, 3)), 1.0f);
    EXPECT_EQ(at(image, idx(12, 12, 10)), 0.0f);
    EXPECT_EQ(image.mean() * 8000.0f, 100.0f);
  }
  // two 64-voxel cubes touching only at a corner form one object of 128, beating a 100-voxel blob
  {
    Image image = filled(Dims{{30, 30, 30}}, 0.0f);
    box(image, {1, 1, 1}, {4, 4, 4}, 1.0f);
    box(image, {5, 5, 5}, {8, 8, 8}, 1.0f);
    box(image, {15, 15, 15}, {19, 19, 18}, 1.0f);
    image.isolate();
    EXPECT_EQ(at(image, idx(2, 2, 2)), 1.0f);
    EXPECT_EQ(at(image, idx(6, 6, 6)), 1.0f);
    EXPECT_EQ(at(image, idx(16, 16, 16)), 0.0f);
  }
  // values below 1 truncate to 0 in 8 bits: nothing is foreground
  {
    Image image = filled(Dims{{8, 8, 8}}, 0.0f);
    box(image, {2, 2, 2}, {5, 5, 5}, 0.5f);
    image.isolate();
    EXPECT_EQ(image.max(), 0.0f);
  }
}

TEST(ImageFilters, IsolateClampsToEightBitsAndCountsPastTwoHundredFiftyFive) {
  // 343 isolated voxels (more than 8-bit labels can number) and, last in scan order,
  // a 3 x 3 x 3 blob of value 256 (clamped to 255, not wrapped to 0); a negative
  // voxel is background.
  Image image = filled(Dims{{24, 24, 24}}, 0.0f);
  for (long z = 0; z < 14; z += 2)
    for (long y = 0; y < 14; y += 2)
      for (long x = 0; x < 14; x += 2) set(image, x, y, z, 1.0f);
  box(image, {18, 18, 18}, {20, 20, 20}, 256.0f);
  set(image, 22, 22, 22, -1.0f);
  image.isolate();
  EXPECT_EQ(at(image, idx(19, 19, 19)), 1.0f);
  EXPECT_EQ(at(image, idx(0, 0, 0)), 0.0f);
  EXPECT_EQ(at(image, idx(22, 22, 22)), 0.0f);
  EXPECT_EQ(image.mean() * 24 * 24 * 24, 27.0f);
}

TEST(ImageFilters, IsolateRefusesNaNVoxels) {
  // A NaN has no byte value; an infinite voxel clamps like any large one.
  Image image = filled(Dims{{8, 8, 8}}, 0.0f);
  box(image, {2, 2, 2}, {4, 4, 4}, std::numeric_limits<float>::infinity());
  set(image, 7, 7, 7, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(exceptionText<std::invalid_argument>([&] { image.isolate(); }),
            "Unable to isolate: the image holds NaN voxels");
  EXPECT_TRUE(std::isnan(at(image, idx(7, 7, 7))));
  set(image, 7, 7, 7, 0.0f);
  image.isolate();
  EXPECT_EQ(at(image, idx(3, 3, 3)), 1.0f);
}

// A NaN voxel is neither inside nor outside, and a NaN sigma fills the image with the
// lowest float: both are refused, the image left as it was.
TEST(ImageFilters, DistanceTransformAndBlurRefuseNaN) {
  Image allNaN = filled(Dims{{8, 8, 8}}, std::numeric_limits<float>::quiet_NaN());
  Image oneNaN = filled(Dims{{8, 8, 8}}, 0.0f);
  box(oneNaN, {2, 2, 2}, {5, 5, 5}, 1.0f);
  set(oneNaN, 7, 7, 7, std::numeric_limits<float>::quiet_NaN());
  for (Image* image : {&allNaN, &oneNaN}) {
    EXPECT_EQ(invalidArgument([&] { image->computeDT(0.5); }),
              "Unable to compute the distance transform: the image holds NaN voxels");
    EXPECT_TRUE(std::isnan(at(*image, idx(7, 7, 7))));
  }
  EXPECT_EQ(at(oneNaN, idx(3, 3, 3)), 1.0f);

  Image ball = filled(Dims{{8, 8, 8}}, 0.0f);
  box(ball, {2, 2, 2}, {5, 5, 5}, 1.0f);
  const Image before(ball);
  for (double sigma : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    EXPECT_EQ(invalidArgument([&] { ball.gaussianBlur(sigma); }), "sigma must be a finite number") << sigma;
  }
  EXPECT_EQ(maxDifference(ball, before), 0.0);
}

// Infinite voxels and isovalues place no surface, and a sigma whose kernel overflows
// blurs every voxel to NaN: all are refused and the image keeps its voxels.
TEST(ImageFilters, DistanceTransformAndBlurRefuseWhatGivesNoFiniteResult) {
  Image ball = filled(Dims{{8, 8, 8}}, 0.0f);
  box(ball, {2, 2, 2}, {5, 5, 5}, 1.0f);
  const Image before(ball);
  for (float iso : {std::numeric_limits<float>::quiet_NaN(), HUGE_VALF, -HUGE_VALF}) {
    EXPECT_EQ(invalidArgument([&] { ball.computeDT(iso); }),
              "Unable to compute the distance transform: the isovalue is not a finite number")
        << iso;
  }
  for (float inf : {HUGE_VALF, -HUGE_VALF}) {
    Image infinite(before);
    set(infinite, 7, 7, 7, inf);
    EXPECT_EQ(invalidArgument([&] { infinite.computeDT(0.5); }),
              "Unable to compute the distance transform: the image holds infinite voxels");
    EXPECT_EQ(at(infinite, idx(7, 7, 7)), inf);
  }
  // An isovalue that no voxel reaches from both sides has no surface to measure from
  // (the filter gave every voxel +-1.7e38); one that voxels equal lies on them.
  const Image constant = filled(Dims{{8, 8, 8}}, 0.25f);
  struct Surfaceless {
    const Image* image;
    float iso;
    std::string shown;
  };
  for (const Surfaceless& c : {Surfaceless{&before, 2.0f, "2"}, Surfaceless{&before, -1.0f, "-1"},
                               Surfaceless{&before, 1.0000001f, "1.0000001"}, Surfaceless{&constant, 0.5f, "0.5"}}) {
    Image copy(*c.image);
    EXPECT_EQ(invalidArgument([&] { copy.computeDT(c.iso); }),
              "Unable to compute the distance transform: no voxel crosses the isovalue " + c.shown +
                  ": there is no surface");
    EXPECT_EQ(maxDifference(copy, *c.image), 0.0) << c.shown;
  }
  for (const auto& [iso, onSurface] : {std::pair<float, Coord>{1.0f, idx(3, 3, 3)}, {0.0f, idx(0, 0, 0)}}) {
    Image touching(before);
    touching.computeDT(iso);
    EXPECT_EQ(at(touching, onSurface), 0.0f) << iso;
    EXPECT_LT(std::max(std::abs(touching.min()), std::abs(touching.max())), 20.0f) << iso;
  }
  struct Blur {
    double sigma, spacing;
    std::string message;  // empty: blurred
  };
  const std::vector<Blur> blurs = {
      {1e300, 1.0, "sigma 1e+300 is too large for this image's spacing (the blurred voxels are not finite)"},
      {1e10, 1.0, "sigma 1e+10 is too large for this image's spacing (the blurred voxels are not finite)"},
      {-40, 1.0, "sigma -40 is too large for this image's spacing (the blurred voxels are not finite)"},
      {10, 0.1, "sigma 10 is too large for this image's spacing (the blurred voxels are not finite)"},
      {5, 1.0, ""},
      {50, 10.0, ""},
  };
  for (const Blur& b : blurs) {
    Image image(before);
    Vector spacing;
    spacing.Fill(b.spacing);
    image.setSpacing(spacing);
    if (b.message.empty()) {
      image.gaussianBlur(b.sigma);
      EXPECT_TRUE(std::isfinite(image.max()) && std::isfinite(image.min()) && image.max() > 0) << b.sigma;
    } else {
      EXPECT_EQ(invalidArgument([&] { image.gaussianBlur(b.sigma); }), b.message);
      EXPECT_EQ(maxDifference(image, before), 0.0) << b.sigma;
    }
  }
  // An image that already holds an infinity blurs as the filter does.
  Image infinite(before);
  set(infinite, 7, 7, 7, HUGE_VALF);
  EXPECT_NO_THROW(infinite.gaussianBlur(1.0));
}

TEST(ImageFilters, CloseHolesFillsEnclosedBackground) {
  // A sphere segmentation with a spherical cavity is filled; a solid one is unchanged.
  {
    const Image solid(makeEllipsoidSegmentation({24, 24, 24}, {1, 1, 1}, {8, 8, 8}));
    Image hollow = solid - Image(makeEllipsoidSegmentation({24, 24, 24}, {1, 1, 1}, {4, 4, 4}));
    ASSERT_EQ(at(hollow, idx(11, 11, 11)), 0.0f);
    hollow.closeHoles(0);
    EXPECT_EQ(maxDifference(hollow, solid), 0.0);
    Image same(solid);
    same.closeHoles(0);
    EXPECT_EQ(maxDifference(same, solid), 0.0);
  }

  // A hollow cube (shell values 2 and 3, cavity 0.5) under several foreground levels
  // and openings: holes take the image's largest value, everything else is kept.
  struct Case {
    const char* name;
    float foreground;
    bool channelToBorder;  // a face-connected tunnel from the cavity to the border
    float cavityAfter;
  };
  const Case cases[] = {
      {"cavity below the level", 0.0f, false, 0.5f},  // 0.5 is above 0: foreground, kept
      {"enclosed cavity", 1.0f, false, 3.0f},
      {"cavity open to the border", 1.0f, true, 0.5f},
      {"shell partly foreground", 2.0f, false, 0.5f},  // the 2-voxels open the cavity
  };
  for (const Case& c : cases) {
    Image image = filled(Dims{{12, 12, 12}}, 0.0f);
    box(image, {2, 2, 2}, {9, 9, 9}, 3.0f);
    box(image, {2, 2, 2}, {9, 9, 3}, 2.0f);  // the bottom wall
    box(image, {4, 4, 4}, {7, 7, 7}, 0.5f);
    if (c.channelToBorder) box(image, {5, 5, 8}, {5, 5, 11}, 0.0f);
    Image before(image);
    image.closeHoles(c.foreground);
    EXPECT_EQ(at(image, idx(5, 6, 5)), c.cavityAfter) << c.name;
    // only cavity voxels may change
    forEachVoxel(image, [&](const Coord& v, float value) {
      const bool cavity = v[0] >= 4 && v[0] <= 7 && v[1] >= 4 && v[1] <= 7 && v[2] >= 4 && v[2] <= 7;
      if (!cavity) EXPECT_EQ(value, at(before, v)) << c.name;
    });
  }
}

TEST(ImageFilters, AntialiasRefusesNegativeLayers) {
  Image image(makeEllipsoidSegmentation({24, 24, 24}, {1, 1, 1}, {7, 7, 7}));
  const Image before(image);
  EXPECT_EQ(invalidArgument([&] { image.antialias(10, 0.01, -1); }), "layers must be >= 0");
  EXPECT_EQ(maxDifference(image, before), 0.0);

  // layers 0 uses the filter's own count; the surface stays at the segmentation boundary
  image.antialias(20, 0.01, 0);
  // a level set in the segmentation's sense: positive inside, negative outside
  EXPECT_GT(at(image, idx(11, 11, 11)), 0.0f);
  EXPECT_LT(at(image, idx(0, 0, 0)), 0.0f);
  EXPECT_NEAR(image.evaluate(image.logicalToPhysical(idx(11, 11, 11)) + vec(7.5, 0, 0)), 0.0, 0.5);
}

// Pins the sign convention and the units of computeDT on a sphere of radius 6 (in
// physical units) sampled at spacing 0.5: below the isovalue is negative, above it
// positive, and distances are physical.
TEST(ImageFilters, ComputeDTSignAndUnitsOnASphere) {
  const double radius = 6.0;
  Image segmentation(makeEllipsoidSegmentation({41, 41, 41}, {0.5, 0.5, 0.5}, {12, 12, 12}));
  const Point3 centre = segmentation.logicalToPhysical(idx(20, 20, 20));

  Image dt(segmentation);
  dt.computeDT(0.5);
  // the segmentation is 1 inside, i.e. above the isovalue: positive inside
  // (the first-order fast marching behind the filter is some 10% short in the middle;
  // in voxel units the centre would read about 12)
  EXPECT_NEAR(at(dt, idx(20, 20, 20)), radius, 1.0);
  EXPECT_NEAR(at(dt, idx(0, 20, 20)), -(10.0 - radius), 0.5);
  EXPECT_NEAR(dt.evaluate(centre + vec(radius, 0, 0)), 0.0, 0.5);

  // a level set that is negative inside keeps negative inside
  Image negated(segmentation);
  -negated;
  negated.computeDT(-0.5);
  EXPECT_NEAR(at(negated, idx(20, 20, 20)), -radius, 1.0);
  EXPECT_NEAR(at(negated, idx(0, 20, 20)), 10.0 - radius, 0.5);
}

TEST(ImageFilters, SmoothingAndIntensityFilters) {
  Image ramp(makeRampImage({10, 10, 10}));  // voxel value = x index

  Image gradient(ramp);
  gradient.applyGradientFilter();
  EXPECT_NEAR(at(gradient, idx(5, 5, 5)), 1.0, 1e-5);

  Image sigmoid(ramp);
  sigmoid.applySigmoidFilter(1.0, 4.5);
  EXPECT_GE(sigmoid.min(), 0.0f);
  EXPECT_LE(sigmoid.max(), 1.0f);
  EXPECT_LT(at(sigmoid, idx(0, 0, 0)), at(sigmoid, idx(9, 0, 0)));

  Image window(ramp);
  window.applyIntensityFilter(2.0, 6.0);
  EXPECT_EQ(at(window, idx(2, 0, 0)), 0.0f);
  EXPECT_EQ(at(window, idx(6, 0, 0)), 255.0f);
  EXPECT_EQ(at(window, idx(4, 0, 0)), 127.5f);
  EXPECT_EQ(at(window, idx(0, 0, 0)), 0.0f);  // clamped
  EXPECT_EQ(at(window, idx(9, 0, 0)), 255.0f);

  // an empty window would turn every voxel into NaN: refused, image unchanged
  Image empty(ramp);
  EXPECT_EQ(invalidArgument([&] { empty.applyIntensityFilter(0.0, 0.0); }),
            "Invalid intensity window: min and max are equal");
  EXPECT_EQ(maxDifference(empty, ramp), 0.0);
  // a reversed window is the filter's plain step
  Image reversed(ramp);
  reversed.applyIntensityFilter(6.0, 2.0);
  forEachVoxel(reversed, [](const Coord&, float v) { EXPECT_FALSE(std::isnan(v)); });

  // a spike spreads out and keeps its sum
  Image spike = filled(Dims{{21, 21, 21}}, 0.0f);
  set(spike, 10, 10, 10, 1000.0f);
  spike.gaussianBlur(1.5);
  EXPECT_LT(spike.max(), 1000.0f);
  EXPECT_NEAR(spike.mean() * 21 * 21 * 21, 1000.0, 1.0);
  EXPECT_GT(at(spike, idx(11, 10, 10)), 0.0f);

  // curvature flow with no iterations leaves the image as it was, with some it denoises
  Image noisy(ramp);
  set(noisy, 5, 5, 5, 50.0f);
  Image unchanged(noisy);
  unchanged.applyCurvatureFilter(0);
  EXPECT_EQ(maxDifference(unchanged, noisy), 0.0);
  noisy.applyCurvatureFilter(10);
  EXPECT_LT(at(noisy, idx(5, 5, 5)), 50.0f);
}

TEST(ImageFilters, SimplePointTest) {
  std::array<bool, 27> block{};
  // an isolated voxel: adding or removing it changes the number of objects
  EXPECT_FALSE(isSimplePoint(block));
  // one face neighbour: the voxel extends that object
  block[4] = true;  // (0, 0, -1)
  EXPECT_TRUE(isSimplePoint(block));
  // two opposite face neighbours: the voxel would join two objects
  block[22] = true;  // (0, 0, +1)
  EXPECT_FALSE(isSimplePoint(block));
  // only a corner neighbour: not 6-connected to the voxel, so a new object
  std::array<bool, 27> corner{};
  corner[0] = true;
  EXPECT_FALSE(isSimplePoint(corner));
  // everything around is object: removing the voxel makes a cavity
  std::array<bool, 27> full;
  full.fill(true);
  EXPECT_FALSE(isSimplePoint(full));
  // a half space below: the voxel lies on a flat surface
  std::array<bool, 27> half{};
  for (int i = 0; i < 9; i++) half[i] = true;
  EXPECT_TRUE(isSimplePoint(half));
  // a ring in the z = 0 plane around the voxel: filling it would close a tunnel
  std::array<bool, 27> ring{};
  for (int i = 9; i < 18; i++) ring[i] = i != 13;
  EXPECT_FALSE(isSimplePoint(ring));
}

namespace {

//! Runs a geodesic active contour filter type with a uniform feature image and only
//! the propagation term; returns the output level set.
template <typename Filter>
Image::ImageType::Pointer propagate(const Image& initial, double propagation, unsigned iterations,
                                    unsigned long* vetoed = nullptr) {
  const Image feature = filled(initial.dims(), 1.0f);
  auto filter = Filter::New();
  filter->SetPropagationScaling(propagation);
  filter->SetCurvatureScaling(0.0);
  filter->SetAdvectionScaling(0.0);
  filter->SetMaximumRMSError(0.0);
  filter->SetNumberOfIterations(iterations);
  filter->SetInput(initial.getITKImage());
  filter->SetFeatureImage(feature.getITKImage());
  filter->Update();
  if constexpr (!std::is_same<Filter, itk::GeodesicActiveContourLevelSetImageFilter<Image::ImageType,
                                                                                     Image::ImageType, float>>::value) {
    if (vetoed) *vetoed = filter->GetNumberOfVetoedChanges();
  }
  return filter->GetOutput();
}

size_t countInside(const Image::ImageType::Pointer& image) {
  size_t n = 0;
  for (size_t i = 0; i < image->GetBufferedRegion().GetNumberOfPixels(); i++) n += image->GetBufferPointer()[i] < 0;
  return n;
}

}  // namespace

// Driven only by a uniform speed, the plain geodesic active contour merges two close
// spheres as they grow and cuts a dumbbell's bar as it shrinks; ours keeps the number
// of objects (6-connected, below zero) and of background parts (26-connected).
TEST(ImageFilters, TopologyPreservingLevelSetKeepsTheTopology) {
  auto sphereA = makeSphereDistance({40, 24, 24}, {1, 1, 1}, 6.0, {12, 12, 12});
  auto sphereB = makeSphereDistance({40, 24, 24}, {1, 1, 1}, 6.0, {27, 12, 12});
  Image twoSpheres(sphereA);
  Image dumbbell(twoSpheres);  // a deep copy: the two are filled separately below
  {
    const Image b(sphereB);
    auto two = twoSpheres.getITKImage()->GetBufferPointer();
    auto bell = dumbbell.getITKImage()->GetBufferPointer();
    const float* second = b.getITKImage()->GetBufferPointer();
    size_t i = 0;
    forEachVoxel(twoSpheres, [&](const Coord& c, float) {
      two[i] = std::min(two[i], second[i]);
      // a bar of radius 1.5 along x joining the two centres
      const float bar = static_cast<float>(std::hypot(c[1] - 12.0, c[2] - 12.0) - 1.5);
      bell[i] = std::min(two[i], std::max(bar, static_cast<float>(std::fabs(c[0] - 19.5) - 8.0)));
      i++;
    });
  }

  using Plain = itk::GeodesicActiveContourLevelSetImageFilter<Image::ImageType, Image::ImageType, float>;
  using Preserving = TopologyPreservingLevelSetFilter<Image::ImageType, Image::ImageType, float>;
  struct Case {
    const char* name;
    const Image* initial;
    double propagation;  // positive grows the object
    unsigned iterations;
    int objects;
    int plainObjects;
  };
  const Case cases[] = {{"two spheres growing", &twoSpheres, 1.0, 40, 2, 1},
                          {"dumbbell shrinking", &dumbbell, -1.0, 20, 1, 2}};
  for (const Case& c : cases) {
    ASSERT_EQ(objects(*c.initial, [](float v) { return v < 0; }, false), c.objects) << c.name;
    const auto plain = propagate<Plain>(*c.initial, c.propagation, c.iterations);
    EXPECT_EQ(countComponents(plain, [](float v) { return v < 0; }, false), c.plainObjects) << c.name;

    unsigned long vetoed = 0;
    const auto out = propagate<Preserving>(*c.initial, c.propagation, c.iterations, &vetoed);
    EXPECT_EQ(countComponents(out, [](float v) { return v < 0; }, false), c.objects) << c.name;
    EXPECT_EQ(countComponents(out, [](float v) { return v >= 0; }, true), 1) << c.name;
    EXPECT_GT(vetoed, 0u) << c.name;
    // the front did move
    const size_t before = countInside(c.initial->getITKImage());
    if (c.propagation > 0) {
      EXPECT_GT(countInside(out), before) << c.name;
    } else {
      EXPECT_LT(countInside(out), before) << c.name;
    }
  }
}

TEST(ImageFilters, TopologyPreservingSmoothOfANoisySphere) {
  // a sphere of radius 9 with a bumpy surface and noise on its distance values
  Image sphere(makeSphereDistance({32, 32, 32}, {1, 1, 1}, 9.0, {15.5, 15.5, 15.5}));
  unsigned state = 12345u;
  auto noise = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / static_cast<float>(1u << 24) - 0.5f;  // [-0.5, 0.5)
  };
  forEachVoxel(sphere, [&](const Coord& c, float v) {
    const double bump = std::sin(0.9 * c[0]) * std::cos(0.7 * c[1]) * std::sin(0.8 * c[2]);
    set(sphere, c[0], c[1], c[2], v + static_cast<float>(1.2 * bump) + 0.6f * noise());
  });
  ASSERT_EQ(objects(sphere, [](float v) { return v < 0; }, false), 1);
  ASSERT_EQ(objects(sphere, [](float v) { return v >= 0; }, true), 1);

  const Image copy(sphere);
  Image smoothed(sphere);
  smoothed.topologyPreservingSmooth(20.0f, 10.0f, 10.0f);
  EXPECT_EQ(maxDifference(copy, sphere), 0.0);  // the feature image was a private copy

  ASSERT_EQ(smoothed.dims(), sphere.dims());
  EXPECT_EQ(objects(smoothed, [](float v) { return v < 0; }, false), 1);   // one object
  EXPECT_EQ(objects(smoothed, [](float v) { return v >= 0; }, true), 1);   // no cavities
  EXPECT_LT(at(smoothed, idx(15, 15, 15)), 0.0f);
  EXPECT_GT(at(smoothed, idx(0, 0, 0)), 0.0f);

  EXPECT_EQ(invalidArgument([&] { smoothed.applyTPLevelSetFilter(Image(), 20.0); }), "Invalid feature image");
}
