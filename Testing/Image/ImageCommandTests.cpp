// The image commands of the command-line program, run as the real binary.

#include <gtest/gtest.h>
#include <itkTransform.h>

#include <sstream>

#include "ImageTestUtils.h"
#include "Support/TestSupport.h"
#include "Common/ZorvaneUtils.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

// Checks the help text, image reading and writing, resampling, padding and the geometric
// transforms of the command-line program. Each test puts its own input images into the folder,
// runs one or more command lines there and reads the written images back with get. Refusals are
// checked through run, by exit status and text, while runOk is for command lines that must
// succeed. Results are compared either with numbers worked out by hand or with the same operation
// called directly on the Image class.
class ImageCommands : public ::testing::Test {
 protected:
  //! Writes image as name in the test's folder.
  void put(const std::string& name, Image image) { image.write(dir.file(name)); }

  RunResult run(const std::vector<std::string>& args) { return runZorvane(args, dir.path()); }

  //! Runs args and expects success.
  void runOk(const std::vector<std::string>& args) {
    // ASSERT leaves only this helper, so the calling test carries on with its next line. The
    // message holds both streams, as a refusal may print on either one.
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << "out: " << r.out << "\nerr: " << r.err;
  }

  Image get(const std::string& name) { return Image(dir.file(name)); }

  TempDir dir;
};

// Splits text at newlines. A final newline adds no empty last entry, empty lines in between are
// kept, and empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) result.push_back(line);
  return result;
}

void expectSameImage(const Image& a, const Image& b) {
  // The dims come first and stop the function when they differ, because comparing voxel by voxel
  // makes sense only on equal grids. The checks after it are exact, with no tolerance.
  ASSERT_EQ(a.dims(), b.dims());
  EXPECT_EQ(a.origin(), b.origin());
  EXPECT_EQ(a.spacing(), b.spacing());
  EXPECT_EQ(maxDifference(a, b), 0.0);
}

}  // namespace

TEST_F(ImageCommands, HelpListsTheImageGroup) {
  const RunResult r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  const auto out = lines(r.out);
  // The searches below start at this heading, so a match in the text above the list does not
  // count.
  auto listing = std::find(out.begin(), out.end(), "Available commands (dashes optional):");
  ASSERT_NE(listing, out.end());
  ASSERT_NE(listing + 1, out.end());
  // The underline is a line of 21 dashes directly below the heading.
  EXPECT_EQ(*(listing + 1), std::string(21, '-'));
  EXPECT_NE(std::find(listing, out.end(), "Image"), out.end());
  // Each name is indented by two and padded so that the description starts after 32 characters: "
  // rotate" has 8 and gets 24 more spaces. The search compares whole lines, so a change in the
  // padding fails the test.
  for (const std::string& expected :
       {"  read-image" + std::string(20, ' ') + "reads an image",
        "  rotate" + std::string(24, ' ') + "rotates image by specified value",
        "  resample" + std::string(22, ' ') + "resamples an image using new physical spacing (computes new dims)"}) {
    EXPECT_NE(std::find(listing, out.end(), expected), out.end()) << expected;
  }
}

TEST_F(ImageCommands, ImageInfoPrintsEveryBlockInOrder) {
  put("e.nrrd", Image(makeRampImage({10, 20, 30}, {0.5, 0.5, 0.5})));
  const RunResult r = run({"read-image", "--name", "e.nrrd", "image-info"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The size counts whole voxels, 10 * 0.5 = 5, while the bounding box ends at the last voxel's
  // position, 9 * 0.5 = 4.5. The centre of mass uses only voxels with values above 0 and up to 1.
  // In the ramp that is the slice x = 1, so x is 0.5, and y and z are the middles 9.5 * 0.5 = 4.75
  // and 14.5 * 0.5 = 7.25.
  EXPECT_EQ(r.out,
            "image dimensions:      [10, 20, 30]\n"
            "physical spacing:      [0.5, 0.5, 0.5]\n"
            "size (spacing * dims): [5, 10, 15]\n"
            "physical origin:       [0, 0, 0]\n"
            "center:                [2.5, 5, 7.5]\n"
            "center of mass (0,1]:  [0.5, 4.75, 7.25]\n"
            "physical bounding box: {\n\tmin: [0, 0, 0],\n\tmax: [4.5, 9.5, 14.5]\n}\n"
            "logical bounding box:  {\n\tmin: [0, 0, 0],\n\tmax: [9, 19, 29]\n}\n"
            "direction (coordsys):  \n"
            "1 0 0\n0 1 0\n0 0 1\n");

  // chosen blocks keep the fixed order; imageinfo is the same command
  const RunResult some = run({"read-image", "--name", "e.nrrd", "imageinfo", "--origin", "--dims"});
  // The options were given as origin, then dims, yet dims is printed first.
  EXPECT_EQ(some.out, "image dimensions:      [10, 20, 30]\nphysical origin:       [0, 0, 0]\n");
}

TEST_F(ImageCommands, RefusalsWithoutImageOrName) {
  put("e.nrrd", Image(makeRampImage()));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // These commands start but find no image or lack a required option: status 1, the message on
  // standard error and nothing on standard output.
  const Case cases[] = {
      {{"write-image", "--name", "x.nrrd"}, "No image to operate on\n"},
      {{"image-info"}, "No image to operate on\n"},
      {{"rotate", "--degrees", "90"}, "No image to operate on\n"},
      {{"read-image"}, "readimage error: no filename specified, must pass `--name <filename>`\n"},
      {{"read-image", "--name", "e.nrrd", "write-image"},
       "writeimage error: no filename specified, must pass `--name <filename>`\n"},
      {{"read-image", "--name", "e.nrrd", "rotate"}, "Must specify a rotation angle\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
  }
  // Voxel counts are whole, non-negative and within range, or the parse fails.
  const Case counts[] = {
      {{"read-image", "--name", "e.nrrd", "resize", "-x", "-1"}, "resize: error: option -x: invalid unsigned integer value: '-1'\n"},
      {{"read-image", "--name", "e.nrrd", "resize", "-x", "1e3"}, "resize: error: option -x: invalid unsigned integer value: '1e3'\n"},
      {{"read-image", "--name", "e.nrrd", "resize", "-x", "5000000000"},
       "resize: error: option -x: invalid unsigned integer value: '5000000000'\n"},
      {{"read-image", "--name", "e.nrrd", "resample", "--sizex", "4", "--sizey", " -2"},
       "resample: error: option --sizey: invalid unsigned integer value: ' -2'\n"},
  };
  // These fail while the options are parsed, before any command acts, which gives status 2 instead
  // of 1. 5000000000 is above the 32-bit limit of 4294967295, and the blank before -2 must not
  // hide its sign. The message is searched for within the output, so other text may surround it.
  for (const auto& c : counts) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args.back();
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.args.back();
  }
}

TEST_F(ImageCommands, ExceptionsReachTheDispatcher) {
  put("e.nrrd", Image(makeRampImage()));
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // These arguments parse well, but the operation rejects their values. The rows hold just the
  // failing command; the loop puts read-image before it and write-image after it.
  const Case cases[] = {
      {{"resample", "--spacex", "0"}, "'resample' Error: Spacing cannot b <= 0\n"},
      {{"rotate", "--rz", "0", "--degrees", "90"}, "'rotate' Error: Invalid axis\n"},
      {{"scale-image", "-x", "0"}, "'scale-image' Error: Invalid scale point\n"},
      {{"pad", "-x", "-5"}, "'pad' Error: Invalid padding: no voxels would remain along an axis\n"},
      {{"resample", "--isospacing", "20"}, "'resample' Error: Resampled image would have 0 voxels along an axis\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"read-image", "--name", "e.nrrd"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"write-image", "--name", "never.nrrd"});
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.out, c.out);
  }
  // All rows would write the same file, so one check after the loop covers them all.
  EXPECT_FALSE(ZorvaneUtils::exists(dir.file("never.nrrd")));
}

TEST_F(ImageCommands, ReadFailureIsReportedByTheCommand) {
  const RunResult r = run({"read-image", "--name", "missing.nrrd", "image-info"});
  EXPECT_EQ(r.status, 1);
  const std::string prefix = "exception while reading missing.nrrd: ";
  EXPECT_EQ(r.err.substr(0, prefix.size()), prefix);
  // What follows the prefix is not pinned, but there must be more than a single character, so a
  // lone newline is not enough.
  EXPECT_GT(r.err.size(), prefix.size() + 1);
  EXPECT_EQ(r.out, "");
}

TEST_F(ImageCommands, WriteImageByExtensionAndCompression) {
  // Spacing and origin differ on each axis, so a file format that mixed up the axes would be
  // noticed.
  put("e.nrrd", Image(makeIndexCodedImage({6, 5, 4}, {0.5, 1, 2}, {1, 2, 3})));
  // One read feeds five writes on the same command line, which also shows that writing leaves the
  // current image in place. --compressed takes words or digits, and capital letters are accepted.
  runOk({"read-image", "--name", "e.nrrd", "write-image", "--name", "a.nii.gz", "write-image", "--name", "b.mha",
         "write-image", "--name", "c.nrrd", "--compressed", "false", "write-image", "--name", "d.nrrd",
         "--compressed", "0", "write-image", "--name", "f.nrrd", "--compressed", "TRUE"});
  for (const std::string name : {"a.nii.gz", "b.mha", "c.nrrd"}) {
    SCOPED_TRACE(name);
    expectSameImage(get(name), get("e.nrrd"));
  }
  // The header of a nrrd file is plain text even when the voxels are compressed, so its encoding
  // field can be searched for directly.
  EXPECT_NE(readFile(dir.file("c.nrrd")).find("encoding: raw"), std::string::npos);
  EXPECT_NE(readFile(dir.file("d.nrrd")).find("encoding: raw"), std::string::npos);
  EXPECT_NE(readFile(dir.file("f.nrrd")).find("encoding: gzip"), std::string::npos);
}

TEST_F(ImageCommands, ResampleBranches) {
  put("r.nrrd", Image(makeRampImage({10, 12, 8}, {0.5, 0.5, 0.5}, {1, 2, 3})));

  runOk({"read-image", "--name", "r.nrrd", "resample", "write-image", "--name", "default.nrrd"});
  EXPECT_EQ(get("default.nrrd").spacing(), vec(1, 1, 1));
  // The default spacing is 1, and the physical size is kept: 10 * 0.5 / 1 = 5, 12 * 0.5 = 6 and 8
  // * 0.5 = 4 voxels.
  EXPECT_EQ(get("default.nrrd").dims(), (Dims{{5, 6, 4}}));

  runOk({"read-image", "--name", "r.nrrd", "resample", "--isospacing", "0.25", "--spacex", "3", "--sizex", "4",
         "--sizey", "4", "write-image", "--name", "iso.nrrd"});
  // --isospacing wins over --spacex and the size options: 10 * 0.5 / 0.25 = 20 voxels along x, not
  // 4.
  EXPECT_EQ(get("iso.nrrd").spacing(), vec(0.25, 0.25, 0.25));
  EXPECT_EQ(get("iso.nrrd").dims(), (Dims{{20, 24, 16}}));

  // explicit grid: a z count of 0 keeps the current count; an origin option alone is ignored
  runOk({"read-image", "--name", "r.nrrd", "resample", "--sizex", "5", "--sizey", "6", "--spacex", "2",
         "--originx", "5", "write-image", "--name", "grid.nrrd"});
  EXPECT_EQ(get("grid.nrrd").dims(), (Dims{{5, 6, 8}}));
  EXPECT_EQ(get("grid.nrrd").origin(), pt(1, 2, 3));
  // Spacings that are not given become 1 in this branch; they do not keep the image's 0.5.
  EXPECT_EQ(get("grid.nrrd").spacing(), vec(2, 1, 1));
  runOk({"read-image", "--name", "r.nrrd", "resample", "--sizex", "5", "--sizey", "6", "--sizez", "2",
         "--originx", "-1", "--originy", "0", "--originz", "4", "write-image", "--name", "grid2.nrrd"});
  EXPECT_EQ(get("grid2.nrrd").dims(), (Dims{{5, 6, 2}}));
  // With all three origin options given, the new origin is used.
  EXPECT_EQ(get("grid2.nrrd").origin(), pt(-1, 0, 4));

  runOk({"read-image", "--name", "r.nrrd", "resample", "--isospacing", "0.2", "--interp", "nearest", "write-image",
         "--name", "nearest.nrrd"});
  Image nearest = get("nearest.nrrd");
  Image expected = get("r.nrrd");
  expected.resample(0.2, Image::NearestNeighbor);
  expectSameImage(nearest, expected);
  // Nearest neighbour only picks existing values, and those of the ramp are whole numbers. Linear
  // interpolation would leave fractions between them.
  forEachVoxel(nearest, [](const Coord&, float v) { ASSERT_EQ(v, std::round(v)); });
}

TEST_F(ImageCommands, ResizeAndRecenter) {
  put("r.nrrd", Image(makeRampImage({10, 12, 8}, {0.5, 1, 2}, {1, 2, 3})));
  runOk({"read-image", "--name", "r.nrrd", "resize", "-x", "64", "write-image", "--name", "resized.nrrd"});
  Image resized = get("resized.nrrd");
  EXPECT_EQ(resized.dims(), (Dims{{64, 12, 8}}));
  // The extent along x stays 10 * 0.5 = 5, so 64 voxels get a spacing of 5 / 64 = 0.078125. Axes
  // without an option keep their count.
  EXPECT_NEAR(resized.spacing()[0], 0.5 * 10 / 64, 1e-12);
  EXPECT_EQ(resized.origin(), pt(1, 2, 3));

  runOk({"read-image", "--name", "r.nrrd", "recenter", "write-image", "--name", "once.nrrd"});
  runOk({"read-image", "--name", "r.nrrd", "recenter", "recenter", "write-image", "--name", "twice.nrrd"});
  // The origin becomes minus half the size, whatever it was before: the sizes 5, 12 and 16 give
  // -2.5, -6 and -8. A second recenter therefore changes nothing.
  EXPECT_EQ(get("once.nrrd").origin(), pt(-2.5, -6, -8));
  expectSameImage(get("once.nrrd"), get("twice.nrrd"));
}

TEST_F(ImageCommands, PadCounts) {
  put("c.nrrd", Image(makeIndexCodedImage({10, 10, 10}, {1, 1, 1}, {1, 2, 3})));
  struct Case {
    std::vector<std::string> options;
    Dims dims;
    Point3 origin;
  };
  // A count applies to both ends of an axis: --padx 5 gives 10 + 2 * 5 = 20 voxels and moves the
  // origin from 1 to -4. Negative counts crop, so -z -3 leaves 4 voxels and moves the origin from
  // 3 to 6. In the first row --padding 2 wins over --padx 5.
  const Case cases[] = {
      {{"--padding", "2", "--padx", "5"}, Dims{{14, 14, 14}}, pt(-1, 0, 1)},
      {{"--padx", "5"}, Dims{{20, 10, 10}}, pt(-4, 2, 3)},
      {{"--padding", "-2"}, Dims{{6, 6, 6}}, pt(3, 4, 5)},
      {{"-z", "-3", "-y", "1", "--value", "9"}, Dims{{10, 12, 4}}, pt(1, 1, 6)},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"read-image", "--name", "c.nrrd", "pad"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"write-image", "--name", "p.nrrd"});
    runOk(args);
    // files are written from index 0: the origin is that of the first voxel
    Image padded = get("p.nrrd");
    EXPECT_EQ(padded.dims(), c.dims) << c.options[0];
    EXPECT_EQ(padded.origin(), c.origin) << c.options[0];
  }
  // p.nrrd still holds the result of the last row, so that row must stay last. Its first y layer
  // is padding and holds the given value 9.
  EXPECT_EQ(at(get("p.nrrd"), idx(0, 0, 0)), 9.0f);
  // One step in y passes the padding, and three z slices were cropped, so this is source voxel (0,
  // 0, 3). The z index counts 10000 each, hence 30000.
  EXPECT_EQ(at(get("p.nrrd"), idx(0, 1, 0)), 30000.0f);
}

TEST_F(ImageCommands, GeometricTransformsMatchTheLibrary) {
  const Image source(makeIndexCodedImage({8, 8, 6}, {1, 1, 1}, {0, 0, 0}));
  put("s.nrrd", source);
  // Runs one command on whatever s.nrrd holds at the time of the call and returns the written
  // image. The last check relies on this when it replaces s.nrrd.
  auto commandResult = [&](std::vector<std::string> command) {
    std::vector<std::string> args{"read-image", "--name", "s.nrrd"};
    args.insert(args.end(), command.begin(), command.end());
    args.insert(args.end(), {"write-image", "--name", "out.nrrd"});
    runOk(args);
    return get("out.nrrd");
  };

  Image aboutZ = source;
  aboutZ.rotate(Pi / 2, Axis::Z);
  expectSameImage(commandResult({"rotate", "--degrees", "90"}), aboutZ);
  // When both angles are given, --degrees wins. The axis is z when no axis option is given.
  expectSameImage(commandResult({"rotate", "--radians", "1", "--degrees", "90"}), aboutZ);

  Image aboutXZ = source;
  // The z component defaults to 1 and stays when only --rx is set, so the axis is (1, 0, 1). The
  // next case passes -z 0 to turn about y alone.
  aboutXZ.rotate(Pi / 2, vec(1, 0, 1));
  expectSameImage(commandResult({"rotate", "--rx", "1", "--degrees", "90"}), aboutXZ);

  Image byRadians = source;
  byRadians.rotate(0.5, vec(0, 1, 0));
  expectSameImage(commandResult({"rotate", "-y", "1", "-z", "0", "--radians", "0.5"}), byRadians);

  Image translated = source;
  translated.translate(vec(2, 0, -1));
  expectSameImage(commandResult({"translate-image", "-x", "2", "--tz", "-1"}), translated);

  Image scaled = source;
  // A factor that is not given stays 1, here along y.
  scaled.scale(vec(2, 1, 0.5));
  expectSameImage(commandResult({"scale-image", "-x", "2", "--sz", "0.5"}), scaled);

  Image segmentation(makeEllipsoidSegmentation({20, 20, 20}, {1, 1, 1}, {4, 3, 3}));
  // Moves the shape off the origin, so that centring it has a visible effect.
  segmentation.translate(vec(3, 2, -2));
  put("s.nrrd", segmentation);
  Image centered = segmentation;
  centered.applyTransform(centered.createCenterOfMassTransform(), Image::Linear);
  // --centerofmass takes precedence: the -x 10 beside it adds no shift.
  expectSameImage(commandResult({"translate-image", "--centerofmass", "-x", "10"}), centered);
}
