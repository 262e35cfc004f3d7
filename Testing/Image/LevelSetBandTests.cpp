// computeDT marches a band around the level set and fills the rest with a Euclidean
// distance; antialias runs on the box around the foreground. Both are checked against
// the ITK filters run over the whole volume, as the operations used to.

#include <gtest/gtest.h>
#include <itkAntiAliasBinaryImageFilter.h>
#include <itkReinitializeLevelSetImageFilter.h>
#include <vtkMassProperties.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "ImageTestUtils.h"
#include "Mesh/Mesh.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

//! The reinitialisation over the whole volume (narrow banding off).
Image fullDistance(const Image& image, float isoValue) {
  auto filter = itk::ReinitializeLevelSetImageFilter<Image::ImageType>::New();
  filter->SetInput(Image::cloneData(image.getITKImage()));
  filter->NarrowBandingOff();
  filter->SetLevelSetValue(isoValue);
  filter->Update();
  return Image(Image::ImagePtr(filter->GetOutput()));
}

//! The anti-aliasing filter over the whole volume.
Image fullAntialias(const Image& image, unsigned iterations, double maxRMSErr, int layers) {
  auto filter = itk::AntiAliasBinaryImageFilter<Image::ImageType, Image::ImageType>::New();
  filter->SetInput(Image::cloneData(image.getITKImage()));
  filter->SetMaximumRMSError(maxRMSErr);
  filter->SetNumberOfIterations(iterations);
  if (layers != 0) filter->SetNumberOfLayers(static_cast<unsigned>(layers));
  filter->Update();
  return Image(Image::ImagePtr(filter->GetOutput()));
}

//! Binary ellipsoid (1 inside) with semi-axes in voxels around a voxel position that
//! may lie anywhere, also outside the grid.
Image ellipsoidAt(Dims dims, std::array<double, 3> spacing, std::array<double, 3> semiAxes,
                  std::array<double, 3> centre) {
  Image image(makeConstantImage({dims[0], dims[1], dims[2]}, 0.0f, spacing));
  auto itkImage = image.getITKImage();
  for (size_t z = 0; z < dims[2]; z++)
    for (size_t y = 0; y < dims[1]; y++)
      for (size_t x = 0; x < dims[0]; x++) {
        const double d[3] = {(x - centre[0]) / semiAxes[0], (y - centre[1]) / semiAxes[1],
                             (z - centre[2]) / semiAxes[2]};
        if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= 1.0) itkImage->SetPixel(idx(x, y, z), 1.0f);
      }
  return image;
}

double largestSpacing(const Image& image) {
  const Vector s = image.spacing();
  return std::max({s[0], s[1], s[2]});
}

//! Compares computeDT(isoValue) of image with the full reinitialisation: identical in the
//! band, of the same sign and within 1.5 voxels beyond it, and the same surface at the
//! isovalue. When the image is an exact distance (of a sphere), the values beyond the
//! band are also within a voxel of the exact distance, image - isoValue.
void expectBandedDistance(const Image& image, float isoValue, bool exact, const std::string& name) {
  const Image full = fullDistance(image, isoValue);
  Image banded(image);
  banded.computeDT(isoValue);

  const double h = largestSpacing(image);
  const double band = 8.0 * h;
  double worstInBand = 0.0, worstOutside = 0.0, worstFromExact = 0.0;
  size_t outside = 0;
  forEachVoxel(full, [&](const Coord& c, float expected) {
    const float value = at(banded, c);
    const double difference = std::fabs(double(value) - expected);
    if (std::fabs(expected) <= band) {
      worstInBand = std::max(worstInBand, difference);
    } else {
      outside++;
      worstOutside = std::max(worstOutside, difference);
      if (exact) worstFromExact = std::max(worstFromExact, std::fabs(double(value) - (at(image, c) - isoValue)));
      EXPECT_EQ(value > 0, expected > 0) << name;
      EXPECT_GE(std::fabs(value), band) << name;
    }
  });
  EXPECT_LE(worstInBand, 1e-5 * h) << name;
  EXPECT_LE(worstOutside, 1.5 * h) << name;
  EXPECT_LE(worstFromExact, 1.0 * h) << name;
  EXPECT_GT(outside, 0u) << name << ": the case must reach beyond the band";

  const Mesh a = full.toMesh(0.0), b = banded.toMesh(0.0);
  ASSERT_EQ(a.numPoints(), b.numPoints()) << name;
  EXPECT_EQ(0.0, (a.points() - b.points()).cwiseAbs().maxCoeff()) << name;
}

}  // namespace

TEST(ComputeDTBand, MatchesTheFullReinitialisation) {
  struct Case {
    std::string name;
    Image image;
    float isoValue;
    bool exact;
  };
  const Case cases[] = {
      {"sphere distance, unit spacing", Image(makeSphereDistance({64, 64, 64}, {1, 1, 1}, 20.0, {31.5, 31.5, 31.5})),
       0.0f, true},
      {"sphere distance, inner isovalue", Image(makeSphereDistance({64, 64, 64}, {1, 1, 1}, 20.0, {31.5, 31.5, 31.5})),
       -6.0f, true},
      {"segmentation, spacing (1, 1, 2)", Image(makeEllipsoidSegmentation()), 0.5f, false},
      {"ellipsoid distance, anisotropic, isovalue 0",
       Image(makeEllipsoidDistance({64, 64, 64}, {0.8, 1.0, 1.3}, {20, 16, 24}, {25.2, 31.5, 41.0})), 0.0f, false},
      {"ellipsoid distance, anisotropic, isovalue 3",
       Image(makeEllipsoidDistance({64, 64, 64}, {0.8, 1.0, 1.3}, {20, 16, 24}, {25.2, 31.5, 41.0})), 3.0f, false},
      {"ellipsoid distance, anisotropic, isovalue -2",
       Image(makeEllipsoidDistance({64, 64, 64}, {0.8, 1.0, 1.3}, {20, 16, 24}, {25.2, 31.5, 41.0})), -2.0f, false},
  };
  for (const Case& c : cases) {
    expectBandedDistance(c.image, c.isoValue, c.exact, c.name);
  }
}

TEST(ComputeDTBand, WiderBandsAndBadWidths) {
  Image image(makeSphereDistance({48, 48, 48}, {1, 1, 1}, 12.0, {23.5, 23.5, 23.5}));
  const Image full = fullDistance(image, 0.0f);

  // An unbounded band is the full reinitialisation.
  Image everywhere(image);
  everywhere.computeDT(0.0f, std::numeric_limits<double>::infinity());
  EXPECT_EQ(0.0, maxDifference(everywhere, full));

  // A band of 12 voxels keeps the full values out to 12 voxels.
  Image wide(image);
  wide.computeDT(0.0f, 12.0);
  forEachVoxel(full, [&](const Coord& c, float expected) {
    if (std::fabs(expected) <= 12.0) ASSERT_EQ(expected, at(wide, c));
  });

  const Image before(image);
  for (double bad : {7.9, 0.0, -8.0, std::nan("")}) {
    EXPECT_EQ("band width must be at least 8 voxels", invalidArgument([&] { image.computeDT(0.0f, bad); })) << bad;
    EXPECT_EQ(0.0, maxDifference(image, before));
  }
}

TEST(ComputeDTBand, NoVoxelAboveTheLevelIsTheFullFilter) {
  // Voxels on the level and none above it: the surface runs through those voxels, and
  // the result is the filter's own. (Every voxel off the level on one side places no
  // surface at all: refused.)
  Image below(makeConstantImage({12, 10, 8}, -1.0f));
  below.getITKImage()->SetPixel({{4, 5, 3}}, 0.0f);
  for (const Image& start : {below, Image(makeConstantImage({12, 10, 8}, 0.0f))}) {
    Image image(start);
    const Image full = fullDistance(image, 0.0f);
    image.computeDT(0.0f);
    EXPECT_EQ(0.0, maxDifference(image, full));
    EXPECT_LT(std::max(std::abs(image.min()), std::abs(image.max())), 20.0f);
  }
}

TEST(AntialiasCrop, MatchesTheFullVolumeFilter) {
  struct Case {
    std::string name;
    Image image;
    unsigned iterations;
    int layers;
  };
  // Ellipsoid of 16 x 12 x 10 voxels in a 96^3 volume, far from every side.
  Image centred(makeEllipsoidSegmentation({96, 96, 96}, {1, 1, 1}, {16, 12, 10}));
  // Centred on a corner: cut by three sides of the volume.
  Image corner(ellipsoidAt({40, 36, 32}, {1, 1, 1}, {22, 18, 14}, {2, 3, 1}));
  // Cut by the low x side only, anisotropic voxels.
  Image side(ellipsoidAt({64, 48, 40}, {0.7, 1.0, 1.5}, {20, 12, 8}, {10, 23.5, 19.5}));
  // Not binary: a lower plateau inside the object (treated as background by the filter).
  Image plateau(makeEllipsoidSegmentation({64, 64, 64}, {1, 1, 1}, {14, 14, 14}));
  plateau -= Image(makeEllipsoidSegmentation({64, 64, 64}, {1, 1, 1}, {5, 5, 5})) * 0.5;
  // Filling the volume: the box with its margin is the whole image.
  Image filling(makeEllipsoidSegmentation({30, 30, 30}, {1, 1, 1}, {12, 12, 12}));
  const Case cases[] = {
      {"centred in a large volume", centred, 30, 3},
      {"centred, filter's own layers", centred, 20, 0},
      {"centred, 5 layers", centred, 10, 5},
      {"cut by a corner", corner, 30, 3},
      {"touching one side", side, 30, 3},
      {"with a plateau", plateau, 30, 3},
      {"filling the volume", filling, 30, 3},
  };
  for (const Case& c : cases) {
    const Image expected = fullAntialias(c.image, c.iterations, 0.01, c.layers);
    Image cropped(c.image);
    cropped.antialias(c.iterations, 0.01, c.layers);
    EXPECT_LE(maxDifference(cropped, expected), 1e-6) << c.name;
  }
}

// The grooming chain of a segmentation, antialias then computeDT then the surface at 0,
// gives the surface it gave with both filters over the whole volume.
TEST(LevelSetChain, SurfaceOfA128CubedEllipsoidIsUnchanged) {
  const Image segmentation(makeEllipsoidSegmentation({128, 128, 128}, {1, 1, 1}, {50, 40, 30}));
  const Image fullAA = fullAntialias(segmentation, 30, 0.01, 3);
  Image groomed(segmentation);
  groomed.antialias(30, 0.01, 3);
  EXPECT_LE(maxDifference(groomed, fullAA), 1e-6);

  const Image full = fullDistance(fullAA, 0.0f);
  groomed.computeDT(0.0f);
  const Mesh before = full.toMesh(0.0), after = groomed.toMesh(0.0);
  ASSERT_EQ(before.numPoints(), after.numPoints());
  auto volume = [](const Mesh& mesh) {
    auto mass = vtkSmartPointer<vtkMassProperties>::New();
    mass->SetInputData(mesh.polyData());
    mass->Update();
    return mass->GetVolume();
  };
  EXPECT_NEAR(volume(after), volume(before), 1e-3 * volume(before));
  EXPECT_GT(volume(before), 0.9 * 4.0 / 3.0 * M_PI * 50 * 40 * 30);
}
