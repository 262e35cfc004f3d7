// The filter, region, warp, arithmetic, comparison and conversion commands of the
// command-line program, run as the real binary.

#include <gtest/gtest.h>

#include <cmath>

#include "ImageTestUtils.h"
#include "Support/TestSupport.h"
#include "Common/ZorvaneUtils.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

class ImageOpsCommands : public ::testing::Test {
 protected:
  // GoogleTest calls this before each test on a new fixture object, so no test sees files left by
  // another. The two images differ in dims on purpose of use: the refusal of adding ramp.nrrd to
  // seg.nrrd depends on it.
  void SetUp() override {
    // a sphere segmentation (1 inside, 0 outside) and a ramp (value = x index)
    Image(makeEllipsoidSegmentation({16, 16, 16}, {1, 1, 1}, {5, 5, 5})).write(dir.file("seg.nrrd"));
    // With 12 voxels along x the values run from 0 to 11, and they do not change along y or z, so
    // an expected voxel can be worked out from its x index alone.
    Image(makeRampImage({12, 8, 8})).write(dir.file("ramp.nrrd"));
  }

  // File names in args can be bare, because the program resolves them against the test's folder.
  RunResult run(std::vector<std::string> args) { return runZorvane(args, dir.path()); }

  //! Runs read-image --name input, then args, then write-image --name out.nrrd; returns the result.
  Image runOn(const std::string& input, const std::vector<std::string>& args) {
    // Reading, operating and writing must share one command line: the current image passes from
    // command to command within a single run, and a run that starts without read-image has no
    // image to work on.
    std::vector<std::string> all = {"read-image", "--name", input};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"write-image", "--name", "out.nrrd"});
    const RunResult r = run(all);
    // EXPECT is used since ASSERT cannot return from a function that gives back a value. The
    // message uses args[0], so args must hold at least one command.
    EXPECT_EQ(r.status, 0) << args[0] << "\nout: " << r.out << "\nerr: " << r.err;
    return Image(dir.file("out.nrrd"));
  }

  Image get(const std::string& name) { return Image(dir.file(name)); }

  TempDir dir;
};

}  // namespace

TEST_F(ImageOpsCommands, FiltersRunOnTheirDefaults) {
  // These run without options, so the loop pins only that each default is accepted and that the
  // dims survive. The values of binarize are checked further down.
  const char* filters[] = {"antialias", "extract-label", "close-holes", "binarize", "compute-dt",
                           "curvature", "gradient",      "sigmoid",     "topo-preserving-smooth", "blur"};
  for (const char* filter : filters) {
    const Image out = runOn("seg.nrrd", {filter});
    EXPECT_EQ(out.dims(), get("seg.nrrd").dims()) << filter;
  }

  // binarize's defaults: 1 for every voxel of FLT_EPSILON or more, 0 below
  Image tiny(makeRampImage({4, 1, 1}));
  // This float is FLT_EPSILON itself, so the expected 1 shows that the lower bound is inclusive.
  tiny.getITKImage()->SetPixel(idx(0, 0, 0), 1.1920929e-7f);
  // Above zero but below the bound: a plain "greater than 0" threshold would wrongly turn this
  // voxel into 1.
  tiny.getITKImage()->SetPixel(idx(1, 0, 0), 1e-8f);
  tiny.getITKImage()->SetPixel(idx(2, 0, 0), -3.0f);
  // A huge value still gives 1, so the default range has no upper limit that ordinary data would
  // meet.
  tiny.getITKImage()->SetPixel(idx(3, 0, 0), 1e30f);
  tiny.write(dir.file("tiny.nrrd"));
  const Image b = runOn("tiny.nrrd", {"binarize"});
  EXPECT_EQ(at(b, idx(0, 0, 0)), 1.0f);
  EXPECT_EQ(at(b, idx(1, 0, 0)), 0.0f);
  EXPECT_EQ(at(b, idx(2, 0, 0)), 0.0f);
  EXPECT_EQ(at(b, idx(3, 0, 0)), 1.0f);
}

TEST_F(ImageOpsCommands, FilterOptions) {
  // ramp values 0 .. 11 along x
  const Image seven = runOn("ramp.nrrd", {"binarize", "--min", "0", "--max", "5", "--value", "7"});
  // The range is open at the bottom and closed at the top: 0 equals --min and gives 0, while 5
  // equals --max and gives the chosen value 7. 6 is the first value above the range.
  for (long x : {0L, 6L, 11L}) EXPECT_EQ(at(seven, idx(x, 2, 2)), 0.0f) << x;
  for (long x : {1L, 3L, 5L}) EXPECT_EQ(at(seven, idx(x, 2, 2)), 7.0f) << x;

  const Image three = runOn("ramp.nrrd", {"extract-label", "--label", "3"});
  // The extracted voxels become 1, not the label: voxels with x = 3 held 3 and now hold 1.
  forEachVoxel(three, [](const Coord& c, float v) { EXPECT_EQ(v, c[0] == 3 ? 1.0f : 0.0f); });

  const Image same = runOn("ramp.nrrd", {"curvature", "--iterations", "0"});
  // Zero iterations is a valid request that returns the input, so the comparison is exact.
  EXPECT_EQ(maxDifference(same, get("ramp.nrrd")), 0.0);

  const Image blurred = runOn("seg.nrrd", {"blur", "--sigma", "1"});
  // The sphere spans indices 3 to 12, so (7, 7, 1) was 0 before and can only be positive because
  // the blur spread outwards. The voxel near the centre loses a little of its 1 in exchange.
  EXPECT_GT(at(blurred, idx(7, 7, 1)), 0.0f);
  EXPECT_LT(at(blurred, idx(7, 7, 7)), 1.0f);

  // tp-levelset with a feature image made by the gradient and sigmoid commands
  runOn("seg.nrrd", {"gradient", "sigmoid"});
  // The feature image lies in out.nrrd, which the next runOn overwrites, so it is first copied to
  // a name of its own. ASSERT stops the test here, as the level set cannot run without that file.
  ASSERT_EQ(run({"read-image", "--name", "out.nrrd", "write-image", "--name", "feature.nrrd"}).status, 0);
  const Image segmented = runOn("seg.nrrd", {"tp-levelset", "--featureimage", "feature.nrrd", "--scaling", "1"});
  EXPECT_EQ(segmented.dims(), get("seg.nrrd").dims());
}

TEST_F(ImageOpsCommands, CloseHolesFillsACavity) {
  // a sphere segmentation with a spherical cavity, filled on the command's default level
  const Image solid(makeEllipsoidSegmentation({16, 16, 16}, {1, 1, 1}, {6, 6, 6}));
  (solid - Image(makeEllipsoidSegmentation({16, 16, 16}, {1, 1, 1}, {3, 3, 3}))).write(dir.file("hollow.nrrd"));
  // Subtracting the radius 3 sphere leaves 0 in the cavity and 1 in the shell, so a correct fill
  // gives back the solid sphere voxel for voxel. A sphere without a cavity must come out
  // unchanged.
  EXPECT_EQ(maxDifference(runOn("hollow.nrrd", {"close-holes"}), solid), 0.0);
  EXPECT_EQ(maxDifference(runOn("seg.nrrd", {"close-holes"}), get("seg.nrrd")), 0.0);
}

TEST_F(ImageOpsCommands, Refusals) {
  // One refused command line with the exact text expected on standard output and on standard
  // error.
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  // Each row expects text on just one stream. Messages that open with the quoted command name and
  // "Error:" go to standard output, the others to standard error. Some rows pin less obvious
  // rules: add with --value 0 is refused just like add without a value, and an isovalue of 1e39 is
  // beyond the range of float, so it counts as not finite.
  const Case cases[] = {
      {{"tp-levelset"}, "", "No image to operate on\n"},
      {{"read-image", "--name", "seg.nrrd", "tp-levelset"}, "", "Must specify a feature image\n"},
      {{"read-image", "--name", "seg.nrrd", "intensity"},
       "'intensity' Error: Invalid intensity window: min and max are equal\n", ""},
      {{"read-image", "--name", "seg.nrrd", "curvature", "--iterations", "-1"}, "", "iterations must be >= 0\n"},
      {{"read-image", "--name", "seg.nrrd", "antialias", "--iterations", "-1"}, "", "iterations must be >= 0\n"},
      {{"read-image", "--name", "seg.nrrd", "antialias", "--layers", "-1"},
       "'antialias' Error: layers must be >= 0\n", ""},
      // From 63 layers on the level-set filter loops forever or overruns its buffers.
      {{"read-image", "--name", "seg.nrrd", "antialias", "--layers", "63"}, "",
       "antialias: --layers must be between 0 and 62\n"},
      {{"read-image", "--name", "seg.nrrd", "antialias", "--layers", "2147483647"}, "",
       "antialias: --layers must be between 0 and 62\n"},
      {{"read-image", "--name", "seg.nrrd", "crop"},
       "'crop' Error: Invalid region specified (it may lie outside physical bounds of image).\n", ""},
      {{"read-image", "--name", "seg.nrrd", "clip-image"},
       "'clip-image' Error: Invalid clipping plane (zero length normal)\n", ""},
      {{"read-image", "--name", "seg.nrrd", "reflect-image", "--axis", "1"}, "'reflect-image' Error: Invalid axis\n",
       ""},
      {{"read-image", "--name", "seg.nrrd", "set-spacing", "-x", "0"}, "'set-spacing' Error: Spacing cannot b <= 0\n",
       ""},
      {{"bounding-box-image"}, "'bounding-box-image' Error: No filenames provided to compute a bounding box\n", ""},
      {{"read-image", "--name", "seg.nrrd", "warp-image", "--source", "s.txt"}, "",
       "Must specify both source and target landmarks\n"},
      {{"read-image", "--name", "seg.nrrd", "warp-image", "--source", "s.txt", "--target", "t.txt"},
       "'warp-image' Error: Error: unable to open landmark files. Check paths.\n", ""},
      {{"read-image", "--name", "seg.nrrd", "compare-image"}, "",
       "compareimage error: no filename specified with which to compare, must pass `--name <filename>`\n"},
      {{"read-image", "--name", "seg.nrrd", "compare-image", "--name", "seg.nrrd", "--tolerance", "100.5"}, "",
       "tolerance value must be between 0 and 100 (inclusive)"},
      {{"read-image", "--name", "seg.nrrd", "add"}, "",
       "add error: no filename or value specified. Must pass value or name.\n"},
      {{"read-image", "--name", "seg.nrrd", "add", "--value", "0"}, "",
       "add error: no filename or value specified. Must pass value or name.\n"},
      {{"read-image", "--name", "seg.nrrd", "subtract"}, "",
       "sub error: no filename or value specified. Must pass value or name.\n"},
      {{"read-image", "--name", "seg.nrrd", "add", "--name", "ramp.nrrd"},
       "'add' Error: images must have same logical dims\n", ""},
      {{"isolate"}, "", "No image to operate on\n"},
      {{"image-to-mesh"}, "", "No image to operate on\n"},
      // Refused before a result without finite voxels is written.
      {{"read-image", "--name", "seg.nrrd", "blur", "--sigma", "1e300", "write-image", "--name", "blurred.nrrd"},
       "'blur' Error: sigma 1e+300 is too large for this image's spacing (the blurred voxels are not finite)\n", ""},
      {{"read-image", "--name", "seg.nrrd", "compute-dt", "--isovalue", "1e39", "write-image", "--name", "dt.nrrd"},
       "'compute-dt' Error: Unable to compute the distance transform: the isovalue is not a finite number\n", ""},
      {{"read-image", "--name", "seg.nrrd", "compute-dt", "--isovalue", "2", "write-image", "--name", "dt.nrrd"},
       "'compute-dt' Error: Unable to compute the distance transform: no voxel crosses the isovalue 2: there is no "
       "surface\n",
       ""},
      {{"read-image", "--name", "seg.nrrd", "image-to-mesh", "--isovalue", "1e39", "write-mesh", "--name", "s.vtk"},
       "'image-to-mesh' Error: Unable to convert the image to a mesh: the isovalue is not a finite number\n", ""},
  };
  // The rows share one folder and both streams are compared whole, so one extra line of output
  // fails a row. The last argument names the row in the failure message.
  for (const Case& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
  }
  // Several rows end in write-image or write-mesh. Finding only the two input files proves that a
  // refusal stops the command line before anything is written.
  EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"ramp.nrrd", "seg.nrrd"}));
}

TEST_F(ImageOpsCommands, RegionsAndCropping) {
  // two images of the same dims, one moved by 100 along x
  Image moved(makeEllipsoidSegmentation({16, 16, 16}, {1, 1, 1}, {5, 5, 5}, {100, 0, 0}));
  moved.write(dir.file("moved.nrrd"));
  // The "--" ends the list of file names, so that --isovalue is read as an option. The spheres
  // span 3 to 12 and 103 to 112 along x, which gives a joint box from 3 to 112.
  RunResult r = run({"bounding-box-image", "--names", "seg.nrrd", "moved.nrrd", "--", "--isovalue", "0.5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Bounding box:\n{\n\tmin: [3, 3, 3],\n\tmax: [112, 12, 12]\n}\n");

  // set-region needs no image, and bounds that are not given print as 0.
  r = run({"set-region", "--xmax", "10"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "region: {\n\tmin: [0, 0, 0],\n\tmax: [10, 0, 0]\n}\n");

  // Without an isovalue the box covers the whole image, up to index 15 of 16. No voxel reaches 2,
  // so the second box keeps min above max, which marks it as empty, and the command line goes on.
  r = run({"read-image", "--name", "seg.nrrd", "image-bounds", "image-bounds", "--isovalue", "2"});
  EXPECT_EQ(r.out,
            "Bounding box:\n{\n\tmin: [0, 0, 0],\n\tmax: [15, 15, 15]\n}\n"
            "Bounding box:\n{\n\tmin: [1e+09, 1e+09, 1e+09],\n\tmax: [-1e+09, -1e+09, -1e+09]\n}\n");

  // the box of the sphere, then crop to it
  const Image cropped = runOn("seg.nrrd", {"image-bounds", "--isovalue", "0.5", "crop"});
  // The region found by image-bounds carries over to crop on the same command line. Both ends are
  // included: 3 to 12 is 12 - 3 + 1 = 10 voxels, and the origin moves to the first voxel kept.
  EXPECT_EQ(cropped.dims(), (Dims{{10, 10, 10}}));
  EXPECT_EQ(cropped.origin(), pt(3, 3, 3));
  // the whole image's bounds keep the whole image
  EXPECT_EQ(runOn("seg.nrrd", {"image-bounds", "crop"}).dims(), (Dims{{16, 16, 16}}));
  // a region that does not overlap: the crop fails
  r = run({"read-image", "--name", "seg.nrrd", "set-region", "--xmin", "5", "--xmax", "1", "crop"});
  // Here xmin 5 lies past xmax 1. Only the exit status is pinned, not the message.
  EXPECT_EQ(r.status, 1);
}

TEST_F(ImageOpsCommands, ImageGeometry) {
  // ramp is 12 x 8 x 8 with unit spacing at the origin; the plane through (0,0,0),
  // (1,0,0) and (0,1,0) has normal +z: nothing lies below z = 0, so move the image first
  const Image clipped = runOn("ramp.nrrd", {"set-origin", "-z", "-3", "clip-image", "--y1", "1", "--z2", "1",
                                            "--value", "5"});
  EXPECT_EQ(clipped.origin(), pt(0, 0, -3));
  forEachVoxel(clipped, [](const Coord& c, float v) {
    // With the origin at z = -3 and unit spacing, indices 0, 1 and 2 lie at -3, -2 and -1, below
    // the plane, and take the fill value 5. Index 3 lies at z = 0, on the plane, and is kept.
    if (c[2] < 3) {
      EXPECT_EQ(v, 5.0f);
    } else {
      EXPECT_EQ(v, static_cast<float>(c[0]));
    }
  });

  // mirrored about center() = origin + size / 2 = 6 along x: voxel x takes the value at 12 - x
  for (const char* axis : {"x", "X"}) {
    const Image reflected = runOn("ramp.nrrd", {"reflect-image", "--axis", axis});
    // The loop starts at 1 because voxel 0 would take its value from position 12, past the last
    // index 11. Voxel 1 takes 11 and voxel 11 takes 1.
    for (long x = 1; x < 12; x++) EXPECT_NEAR(at(reflected, idx(x, 3, 3)), 12.0 - x, 1e-4) << x;
  }
  // along y the ramp does not change (inside the mirrored range)
  const Image alongY = runOn("ramp.nrrd", {"reflect-image", "--axis", "y"});
  // The centre along y is 8 / 2 = 4, so voxel y reads from 8 - y; voxel 0 would read from 8,
  // outside the image, and is left out.
  for (long y = 1; y < 8; y++) EXPECT_NEAR(at(alongY, idx(5, y, 3)), 5.0, 1e-4) << y;

  const Image origin = runOn("ramp.nrrd", {"set-origin", "-x", "5"});
  EXPECT_EQ(origin.origin(), pt(5, 0, 0));
  const Image spacing = runOn("ramp.nrrd", {"set-spacing", "-y", "2"});
  EXPECT_EQ(spacing.spacing(), vec(1, 2, 1));
  // set-spacing changes only the geometry: the voxels are not resampled, so they match exactly.
  EXPECT_EQ(maxDifference(spacing, get("ramp.nrrd")), 0.0);
}

TEST_F(ImageOpsCommands, WarpImage) {
  // eight landmarks at the corners of a box inside the ramp
  const std::string source = "2 2 2\n8 2 2\n2 6 2\n8 6 2\n2 2 6\n8 2 6\n2 6 6\n8 6 6\n";
  // One landmark per line as x y z. Line n of the source file pairs with line n of the target
  // file, so both must keep the same order.
  writeFile(dir.file("source.txt"), source);
  writeFile(dir.file("same.txt"), source);
  std::string moved;
  // Each point is the source point on the same line moved by +2 along x, for example 2 2 2 to 4 2
  // 2.
  for (const char* line : {"4 2 2", "10 2 2", "4 6 2", "10 6 2", "4 2 6", "10 2 6", "4 6 6", "10 6 6"}) {
    moved += std::string(line) + "\n";
  }
  writeFile(dir.file("moved.txt"), moved);

  const Image same = runOn("ramp.nrrd", {"warp-image", "--source", "source.txt", "--target", "same.txt"});
  // Equal landmarks give the identity warp, but its coefficients are solved in floating point,
  // hence a tolerance instead of an exact match.
  EXPECT_LT(maxDifference(same, get("ramp.nrrd")), 1e-4);

  // content moves from the source landmarks to the target landmarks: +2 along x
  const Image shifted = runOn("ramp.nrrd", {"warp-image", "--source", "source.txt", "--target", "moved.txt"});
  // Voxel x shows what was at x - 2, so voxel 5 holds 3. The loop starts at 2 because voxels 0 and
  // 1 would read from before the start of the image.
  for (long x = 2; x < 12; x++) EXPECT_NEAR(at(shifted, idx(x, 4, 4)), x - 2.0, 1e-3) << x;
}

// Landmarks whose distances overflow are refused with the solver's message; a thousand
// landmark pairs are one factorisation, not minutes of work.
TEST_F(ImageOpsCommands, WarpImageRefusesDegenerateLandmarksAndTakesManyPairs) {
  // Squaring 1e300 exceeds the range of double, so the distances between these points become
  // infinite. Source and target are the same file, so it is the points themselves that are
  // refused, not the displacement.
  writeFile(dir.file("huge.txt"), "0 0 0\n1e300 0 0\n0 1e300 0\n0 0 1e300\n5 5 5\n");
  const RunResult huge = run({"read-image", "--name", "ramp.nrrd", "warp-image", "--source", "huge.txt", "--target",
                              "huge.txt", "write-image", "--name", "out.nrrd"});
  EXPECT_EQ(huge.status, 1);
  EXPECT_EQ(huge.out, "'warp-image' Error: Unable to compute the warp: the landmarks are degenerate\n");
  EXPECT_FALSE(ZorvaneUtils::exists(dir.file("out.nrrd")));

  std::string source, target;
  for (int i = 0; i < 1000; i++) {
    // The moduli 101, 97 and 89 are distinct primes, so the triple of remainders cannot repeat
    // within 1000 steps and no two landmarks coincide. For i = 3 the remainders are 10, 62 and 35,
    // which gives the point (1.0, 4.96, 3.15).
    const double x = (i * 37) % 101 * 0.1, y = (i * 53) % 97 * 0.08, z = (i * 71) % 89 * 0.09;
    source += std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
    target += std::to_string(x + 0.05) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
  }
  writeFile(dir.file("s1000.txt"), source);
  writeFile(dir.file("t1000.txt"), target);
  const Image warped = runOn("ramp.nrrd", {"warp-image", "--source", "s1000.txt", "--target", "t1000.txt"});
  EXPECT_EQ(warped.dims(), get("ramp.nrrd").dims());
}

TEST_F(ImageOpsCommands, ArithmeticAndComparison) {
  const Image ramp = get("ramp.nrrd");
  EXPECT_EQ(maxDifference(runOn("ramp.nrrd", {"negate", "negate"}), ramp), 0.0);
  const Image negated = runOn("ramp.nrrd", {"negate"});
  EXPECT_EQ(at(negated, idx(3, 0, 0)), -3.0f);

  const Image added = runOn("ramp.nrrd", {"add", "-x", "2.5"});
  // Adding 2.5 to these small whole numbers is exact in float, so no tolerance is needed. For add,
  // -x names the value, not an axis.
  forEachVoxel(added, [](const Coord& c, float v) { EXPECT_EQ(v, c[0] + 2.5f); });
  // the value first, then the image: (x - 1) - x
  const Image subtracted = runOn("ramp.nrrd", {"subtract", "-x", "1", "--name", "ramp.nrrd"});
  // The result -1 needs both operands: the value alone would leave x - 1, and the image alone 0.
  forEachVoxel(subtracted, [](const Coord&, float v) { EXPECT_EQ(v, -1.0f); });
  const Image doubled = runOn("ramp.nrrd", {"add", "--name", "ramp.nrrd"});
  EXPECT_EQ(at(doubled, idx(5, 1, 1)), 10.0f);

  // A value of 0 leaves the image as it was instead of clearing it, and divide without a value
  // also changes nothing.
  EXPECT_EQ(maxDifference(runOn("ramp.nrrd", {"multiply", "--value", "0"}), ramp), 0.0);
  EXPECT_EQ(maxDifference(runOn("ramp.nrrd", {"divide"}), ramp), 0.0);
  EXPECT_EQ(at(runOn("ramp.nrrd", {"multiply", "-x", "3"}), idx(2, 0, 0)), 6.0f);
  EXPECT_EQ(at(runOn("ramp.nrrd", {"divide", "-x", "4"}), idx(2, 0, 0)), 0.5f);

  RunResult r = run({"read-image", "--name", "ramp.nrrd", "compare-image", "--name", "ramp.nrrd"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "images are the same\n");

  Image changed(ramp);
  changed.getITKImage()->SetPixel(idx(1, 1, 1), 100.0f);
  changed.write(dir.file("changed.nrrd"));
  // A difference ends the run with status 1. The trailing image-info would print its blocks if the
  // command line went on.
  r = run({"read-image", "--name", "ramp.nrrd", "compare-image", "--name", "changed.nrrd", "image-info"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "images are different\n");  // and image-info did not run
  // 100 is the largest tolerance accepted, and with it the changed voxel no longer counts as a
  // difference.
  r = run({"read-image", "--name", "ramp.nrrd", "compare-image", "--name", "changed.nrrd", "--tolerance", "100"});
  EXPECT_EQ(r.out, "images are the same\n");

  // moved elsewhere: different unless the geometry is not verified
  run({"read-image", "--name", "ramp.nrrd", "set-origin", "-x", "3", "write-image", "--name", "moved.nrrd"});
  r = run({"read-image", "--name", "ramp.nrrd", "compare-image", "--name", "moved.nrrd"});
  EXPECT_EQ(r.out, "images are different\n");
  r = run({"read-image", "--name", "ramp.nrrd", "compare-image", "--name", "moved.nrrd", "--verifyall", "0"});
  EXPECT_EQ(r.out, "images are the same\n");
}

TEST_F(ImageOpsCommands, ImageToMeshAndIsolate) {
  // twice on one line, and the image stays for later image commands
  const Image kept = runOn("seg.nrrd", {"image-to-mesh", "-v", "0.5", "image-to-mesh", "--isovalue", "5"});
  // Converting to a mesh leaves the current image alone, so write-image still saves the original
  // voxels.
  EXPECT_EQ(maxDifference(kept, get("seg.nrrd")), 0.0);

  // the surface becomes the current mesh; a second conversion replaces it (nothing crosses 5)
  RunResult r = run({"read-image", "--name", "seg.nrrd", "image-to-mesh", "-v", "0.5", "mesh-info", "--vertices"});
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind with position 0 tests whether the text starts with this label. The exact number of
  // points is not pinned, only that it is not 0.
  EXPECT_EQ(r.out.rfind("number of points:      ", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("number of points:      0\n"), std::string::npos) << r.out;
  // The values of seg.nrrd end at 1, so a surface at 5 is empty. image-to-mesh accepts this and
  // succeeds with 0 points, whereas compute-dt refuses an isovalue that no voxel crosses.
  r = run({"read-image", "--name", "seg.nrrd", "image-to-mesh", "-v", "0.5", "image-to-mesh", "-v", "5", "mesh-info",
           "--vertices"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "number of points:      0\n");

  // a second, smaller blob disappears
  Image two(makeEllipsoidSegmentation({16, 16, 16}, {1, 1, 1}, {5, 5, 5}));
  // This corner voxel is far from the sphere, which spans 3 to 12, so it forms a separate
  // component of one voxel.
  two.getITKImage()->SetPixel(idx(0, 0, 15), 1.0f);
  two.write(dir.file("two.nrrd"));
  const Image isolated = runOn("two.nrrd", {"isolate"});
  EXPECT_EQ(at(isolated, idx(0, 0, 15)), 0.0f);
  EXPECT_EQ(maxDifference(isolated, get("seg.nrrd")), 0.0);
}
