// ImageUtils: joint bounding boxes and thin-plate-spline warps from landmark files.

#include <gtest/gtest.h>
#include <itkThinPlateSplineKernelTransform.h>

#include "ImageTestUtils.h"
#include "Image/ImageUtils.h"
#include "Support/TestSupport.h"
#include "Support/UnreadableFiles.h"
#include "Utils/ParticleCoordinates.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

//! 10^3 image, 0 everywhere but 2 on the box [lo, hi] of voxels.
Image boxImage(std::array<long, 3> lo, std::array<long, 3> hi, std::array<double, 3> origin = {0, 0, 0},
               std::array<size_t, 3> dims = {10, 10, 10}) {
  Image image(makeRampImage(dims, {1, 1, 1}, origin));
  image.getITKImage()->FillBuffer(0.0f);
  for (long z = lo[2]; z <= hi[2]; z++)
    for (long y = lo[1]; y <= hi[1]; y++)
      for (long x = lo[0]; x <= hi[0]; x++) image.getITKImage()->SetPixel(idx(x, y, z), 2.0f);
  return image;
}

void expectRegion(const PhysicalRegion& r, std::array<double, 3> min, std::array<double, 3> max) {
  for (unsigned i = 0; i < 3; i++) {
    EXPECT_EQ(r.min[i], min[i]) << i;
    EXPECT_EQ(r.max[i], max[i]) << i;
  }
}

}  // namespace

TEST(ImageUtils, BoundingBoxOfFilesAndImages) {
  TempDir dir;
  const Image a = boxImage({1, 2, 3}, {4, 5, 6});
  const Image b = boxImage({0, 0, 0}, {1, 1, 1}, {20, 0, 0});  // equal dims, elsewhere
  const Image none = boxImage({1, 1, 1}, {0, 0, 0});          // no voxel at the isovalue
  const Image other = boxImage({1, 1, 1}, {2, 2, 2}, {0, 0, 0}, {10, 10, 11});
  Image(a).write(dir.file("a.nrrd"));
  Image(b).write(dir.file("b.nrrd"));
  Image(none).write(dir.file("none.nrrd"));
  Image(other).write(dir.file("other.nrrd"));

  expectRegion(ImageUtils::boundingBox({dir.file("a.nrrd")}, 1.5), {1, 2, 3}, {4, 5, 6});
  expectRegion(ImageUtils::boundingBox({dir.file("a.nrrd"), dir.file("b.nrrd"), dir.file("none.nrrd")}, 2.0),
               {1, 0, 0}, {21, 5, 6});
  expectRegion(ImageUtils::boundingBox({dir.file("none.nrrd")}, 1.0), {1e9, 1e9, 1e9}, {-1e9, -1e9, -1e9});
  expectRegion(ImageUtils::boundingBox({std::cref(a), std::cref(b)}, 2.0), {1, 0, 0}, {21, 5, 6});

  EXPECT_EQ(invalidArgument([] { ImageUtils::boundingBox(std::vector<std::string>{}, 1.0); }),
            "No filenames provided to compute a bounding box");
  EXPECT_EQ(invalidArgument([&] {
              ImageUtils::boundingBox({dir.file("a.nrrd"), dir.file("other.nrrd"), dir.file("b.nrrd")}, 1.0);
            }),
            "Image sizes do not match (" + dir.file("other.nrrd") + ")");
  EXPECT_EQ(invalidArgument([] { ImageUtils::boundingBox(std::vector<std::reference_wrapper<const Image>>{}, 1.0); }),
            "No images provided to compute a bounding box");
  EXPECT_EQ(invalidArgument([&] {
              ImageUtils::boundingBox({std::cref(a), std::cref(other)}, 1.0);
            }),
            "Image sizes do not match");
}

TEST(ImageUtils, WarpTransformFromLandmarkFiles) {
  TempDir dir;
  // four non-coplanar landmarks, the target moved by (1, 2, 3)
  writeFile(dir.file("source.txt"), "0 0 0\n10 0 0\n0 10 0\n0 0 10");
  writeFile(dir.file("target.txt"), "1 2 3\n11 2 3\n1 12 3\n1 2 13\n");  // trailing line break

  using PointType = ImageUtils::TPSTransform::InputPointType;
  auto point = [](double x, double y, double z) {
    PointType p;
    p[0] = x;
    p[1] = y;
    p[2] = z;
    return p;
  };

  // the transform maps target-file landmarks onto source-file landmarks
  auto warp = ImageUtils::createWarpTransform(dir.file("source.txt"), dir.file("target.txt"), 1);
  ASSERT_EQ(warp->GetSourceLandmarks()->GetNumberOfPoints(), 4u);  // no stale pair from the line break
  const PointType mapped = warp->TransformPoint(point(11, 2, 3));
  EXPECT_NEAR(mapped[0], 10, 1e-6);
  EXPECT_NEAR(mapped[1], 0, 1e-6);
  EXPECT_NEAR(mapped[2], 0, 1e-6);
  const PointType between = warp->TransformPoint(point(4, 5, 6));
  EXPECT_NEAR(between[0], 3, 1e-6);
  EXPECT_NEAR(between[1], 3, 1e-6);
  EXPECT_NEAR(between[2], 3, 1e-6);

  // stride 2 uses landmarks 0 and 2; a negative stride acts as its absolute value
  for (int stride : {2, -2}) {
    auto strided = ImageUtils::createWarpTransform(dir.file("source.txt"), dir.file("target.txt"), stride);
    ASSERT_EQ(strided->GetSourceLandmarks()->GetNumberOfPoints(), 2u);
    EXPECT_EQ(strided->GetSourceLandmarks()->GetPoint(1), point(1, 12, 3));
    EXPECT_EQ(strided->GetTargetLandmarks()->GetPoint(1), point(0, 10, 0));
  }

  // reading stops at the end of the shorter file and at a token that is not a number
  writeFile(dir.file("short.txt"), "1 2 3 11 2 3\n");
  writeFile(dir.file("word.txt"), "1 2 3\n11 2 3\n1 12 x\n");
  for (const char* name : {"short.txt", "word.txt"}) {
    auto shorter = ImageUtils::createWarpTransform(dir.file("source.txt"), dir.file(name), 1);
    EXPECT_EQ(shorter->GetSourceLandmarks()->GetNumberOfPoints(), 2u) << name;
  }

  writeFile(dir.file("empty.txt"), " \n");
  EXPECT_EQ(invalidArgument([&] { ImageUtils::createWarpTransform(dir.file("source.txt"), dir.file("empty.txt"), 1); }),
            "Error: no landmarks found in landmark files.");
  EXPECT_EQ(
      invalidArgument([&] { ImageUtils::createWarpTransform(dir.file("source.txt"), dir.file("target.txt"), 0); }),
      "stride must not be 0");
  EXPECT_EQ(
      invalidArgument([&] { ImageUtils::createWarpTransform(dir.file("source.txt"), dir.file("missing.txt"), 1); }),
      "Error: unable to open landmark files. Check paths.");
  EXPECT_EQ(
      invalidArgument([&] { ImageUtils::createWarpTransform(dir.file("missing.txt"), dir.file("target.txt"), 1); }),
      "Error: unable to open landmark files. Check paths.");
}

// A named pipe as a landmark file blocked the warp for ever; /dev/zero read until the
// memory ran out.
TEST(ImageUtils, WarpLandmarkFilesThatAreNoRegularFilesAreRefused) {
  TempDir dir;
  writeFile(dir.file("source.txt"), "0 0 0\n10 0 0\n0 10 0\n0 0 10\n");
  const auto files = unreadableFiles(dir, ".txt", maxParticleFileBytes);
  PipeWatchdog watchdog({files[0].path});
  for (const auto& file : files) {
    SCOPED_TRACE(file.label);
    const std::string message = "Unable to read landmark file: " + file.path + " (" + file.reason + ")";
    EXPECT_EQ(invalidArgument([&] { ImageUtils::createWarpTransform(dir.file("source.txt"), file.path, 1); }), message);
    EXPECT_EQ(invalidArgument([&] { ImageUtils::createWarpTransform(file.path, dir.file("source.txt"), 1); }), message);
  }
  EXPECT_FALSE(watchdog.fired());
}

// The warp is solved by one factorisation of the reduced system: it agrees with ITK's
// own solve, keeps exact interpolation for consistent degenerate sets (three
// landmarks), and refuses landmarks that contradict each other or overflow.
TEST(ImageUtils, WarpSolveMatchesTheKernelTransformAndRefusesDegenerateLandmarks) {
  TempDir dir;
  std::string source, target;
  for (int i = 0; i < 30; i++) {
    const double x = (i * 7) % 11, y = (i * 5) % 13 + 0.25 * i, z = (i * 3) % 17;
    source += std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
    target += std::to_string(x + 0.1 * (i % 4)) + " " + std::to_string(y - 0.05 * i) + " " + std::to_string(z) + "\n";
  }
  writeFile(dir.file("s.txt"), source);
  writeFile(dir.file("t.txt"), target);
  auto warp = ImageUtils::createWarpTransform(dir.file("s.txt"), dir.file("t.txt"), 1);
  auto reference = ImageUtils::TPSTransform::New();
  reference->SetSourceLandmarks(warp->GetSourceLandmarks());
  reference->SetTargetLandmarks(warp->GetTargetLandmarks());
  reference->ComputeWMatrix();
  for (double t : {0.0, 0.37, 1.9, 4.2}) {
    ImageUtils::TPSTransform::InputPointType p;
    p[0] = 1.5 + t;
    p[1] = 7.0 - t;
    p[2] = 3.0 * t;
    const auto a = warp->TransformPoint(p), b = reference->TransformPoint(p);
    for (unsigned k = 0; k < 3; k++) EXPECT_NEAR(a[k], b[k], 1e-7) << t;
  }

  // Three landmarks: the system is singular but consistent, every landmark maps exactly.
  writeFile(dir.file("s3.txt"), "0 0 0\n10 0 0\n0 10 0\n");
  writeFile(dir.file("t3.txt"), "1 1 0\n11 0 0\n0 12 1\n");
  auto three = ImageUtils::createWarpTransform(dir.file("s3.txt"), dir.file("t3.txt"), 1);
  for (unsigned i = 0; i < 3; i++) {
    const auto mapped = three->TransformPoint(three->GetSourceLandmarks()->GetPoint(i));
    const auto expected = three->GetTargetLandmarks()->GetPoint(i);
    for (unsigned k = 0; k < 3; k++) EXPECT_NEAR(mapped[k], expected[k], 1e-6) << i;
  }

  // One point sent to two places, and coordinates whose distances overflow.
  writeFile(dir.file("twice.txt"), "1 0 0\n2 0 0\n10 0 0\n0 10 0\n0 0 10\n");
  writeFile(dir.file("same.txt"), "0 0 0\n0 0 0\n10 0 0\n0 10 0\n0 0 10\n");
  writeFile(dir.file("huge.txt"), "0 0 0\n1e300 0 0\n0 1e300 0\n0 0 1e300\n5 5 5\n");
  const std::string degenerate = "Unable to compute the warp: the landmarks are degenerate";
  EXPECT_EQ(invalidArgument([&] { ImageUtils::createWarpTransform(dir.file("twice.txt"), dir.file("same.txt"), 1); }),
            degenerate);
  EXPECT_EQ(invalidArgument([&] { ImageUtils::createWarpTransform(dir.file("huge.txt"), dir.file("huge.txt"), 1); }),
            degenerate);
}
