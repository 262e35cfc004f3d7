// Operations that make an image grid refuse one that would be empty or too large to
// hold, instead of overflowing a count or leaving an image without voxels.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Image/GridSize.h"
#include "ImageTestUtils.h"
#include "Support/ExceptionText.h"
#include "Support/TestSupport.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

// Returns the message of the GridSizeError that f throws, or an empty string when f returns
// normally. Other exception types aren't caught here, so they fail the test instead of passing for
// a grid refusal.
std::string gridError(const std::function<void()>& f) {
  try {
    f();
  } catch (const GridSizeError& e) {
    return e.what();
  }
  return "";
}

TEST(GridSize, CountsAreCheckedWithoutOverflow) {
  EXPECT_EQ(gridError([] { checkGridSize(Dims{{4, 5, 6}}); }), "");
  EXPECT_EQ(gridError([] { checkGridSize(Dims{{4, 0, 6}}); }), "the image would be empty");
  // 2^66 voxels: the product of the counts wraps around in 64 bits.
  EXPECT_EQ(gridError([] { checkGridSize(Dims{{4194304, 4194304, 4194304}}); }),
            "the image would have 7.3787e+19 voxels");
  // 2^20 * 2^20 * 2^22 is 2^62, which still fits in 64 bits, so looking for a wrapped product
  // isn't enough to refuse it. At four bytes per float voxel, the size in bytes would be 2^64 and
  // wrap to 0.
  const unsigned long long side = 1ULL << 20;
  EXPECT_EQ(gridError([&] { checkGridSize(Dims{{side, side, 1ULL << 22}}); }),
            "the image would have 4611686018427387904 voxels");

  // Fractional counts round up, so a partly covered voxel is kept: 2.2 becomes 3, 0.5 becomes 1,
  // and 3.0 stays 3.
  EXPECT_EQ(checkedGridDims({2.2, 3.0, 0.5}), (Dims{{3, 3, 1}}));
  EXPECT_EQ(gridError([] { checkedGridDims({2.0, -1.0, 3.0}); }), "the image would be empty");
  // Comparisons with NaN are false, so a check written only as "count <= 0" would let it through.
  EXPECT_EQ(gridError([] { checkedGridDims({2.0, std::nan(""), 3.0}); }), "the image would be empty");
  // 6e38 is beyond any 64-bit integer, and converting such a double is undefined, so the refusal
  // has to come before the conversion. The quotient in the next check is infinity, which has its
  // own wording.
  EXPECT_EQ(gridError([] { checkedGridDims({6e38, 1.0, 1.0}); }), "the image would have 6e+38 voxels");
  EXPECT_EQ(gridError([] { checkedGridDims({1e300 / 1e-300, 1.0, 1.0}); }),
            "the image would have more than 1e+308 voxels");
}

// A mesh with no points, coordinates near the float limit and a vanishing spacing.
TEST(GridSize, MeshConversionsRefuseEmptyAndHugeGrids) {
  TempDir dir;
  writeFile(dir.file("empty.vtk"), "# vtk DataFile Version 4.2\nt\nASCII\nDATASET POLYDATA\nPOINTS 0 float\n");
  // Each x fits in a float, whose limit is about 3.4e38, but the extent from -3e38 to 3e38 is 6e38
  // and doesn't. The expected 6e+38 therefore appears only if the extent is computed in double.
  writeFile(dir.file("far.ply"),
            "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
            "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
            "-3e38 0 0\n3e38 0 0\n0 1 1\n3 0 1 2\n");
  // An ordinary triangle, 1 unit wide in x: with a spacing of 1e-300 it needs 1 / 1e-300 = 1e300
  // voxels along that axis.
  writeFile(dir.file("tri.ply"),
            "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
            "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 1\n3 0 1 2\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"read-mesh", "--name", "empty.vtk", "mesh-to-image"}, "mesh-to-image: the image would be empty\n"},
      {{"read-mesh", "--name", "empty.vtk", "mesh-to-dt", "--pad", "0"}, "mesh-to-dt: the image would be empty\n"},
      {{"read-mesh", "--name", "far.ply", "mesh-to-image"}, "mesh-to-image: the image would have 6e+38 voxels\n"},
      {{"read-mesh", "--name", "far.ply", "mesh-to-dt"}, "mesh-to-dt: the image would have 6e+38 voxels\n"},
      {{"read-mesh", "--name", "tri.ply", "mesh-to-image", "--sx", "1e-300"},
       "mesh-to-image: the image would have 1e+300 voxels\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = runZorvane(c.args, dir.path());
    // Status 1 is a reported error; a crash would end the process with a different status.
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
  }
}

// Grids made from an image: counts whose product wraps around, padding that overflows
// and a spacing that would make billions of voxels along an axis.
TEST(GridSize, ImageCommandsRefuseGridsThatCannotBeHeld) {
  TempDir dir;
  Image(makeRampImage({10, 10, 10})).write(dir.file("ramp.nrrd"));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Padding is added on both sides: 10 + 2 * 2097146 = 4194302 per axis, whose cube is about
  // 7.37869e19, just below the 2^66 of the first two cases. For the isotropic spacing, the message
  // gives the count of a single axis, 10 / 1e-300 = 1e301, as the product of three such counts
  // would exceed the range of a double.
  const std::vector<Case> cases = {
      {{"resize", "-x", "4194304", "-y", "4194304", "-z", "4194304"},
       "resize: the image would have 7.3787e+19 voxels\n"},
      {{"resample", "--sizex", "4194304", "--sizey", "4194304", "--sizez", "4194304"},
       "resample: the image would have 7.3787e+19 voxels\n"},
      {{"resample", "--isospacing", "1e-300"}, "resample: the image would have 1e+301 voxels\n"},
      {{"pad", "--padding", "2097146"}, "pad: the image would have 7.37869e+19 voxels\n"},
  };
  for (const Case& c : cases) {
    // The image is read first in the same process, and the command under test follows it on the
    // command line, so c.args[0] is the name that starts the expected message.
    std::vector<std::string> args = {"read-image", "--name", "ramp.nrrd"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = runZorvane(args, dir.path());
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

}  // namespace
