// The mesh commands of the command-line program, run as a subprocess.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <sstream>
#include <string>
#include <vector>

#include "Image/Image.h"
#include "Support/ImageMakers.h"
#include "Mesh/IsotropicRemesher.h"
#include "Mesh/Mesh.h"
#include "Support/MeshChecks.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"
#include "Common/ZorvaneUtils.h"

namespace zorvane {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

//! A folder holding "s.vtk": a sphere of radius 10 at the origin (resolution 64).
class MeshCommandTests : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so SetUp writes s.vtk into a folder of its own
  // and no test sees another's output. Tests that compare the folder listing rely on s.vtk being
  // the one file here at the start.
  void SetUp() override { Mesh(test::makeUVSphere(10.0, 64)).write(dir.file("s.vtk")); }

  // Runs the program with the test's folder as second argument, which is why tests pass bare names
  // such as "s.vtk" on the command line and read results back through dir.file().
  test::RunResult run(std::vector<std::string> args) { return test::runZorvane(args, dir.path()); }

  // Splits at newlines and drops them. A closing newline adds no empty element, so "a\nb\n" gives
  // {"a", "b"} and back() is the last printed line.
  std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      result.push_back(line);
    }
    return result;
  }

  test::TempDir dir;
};

// The counts follow from the shape: 64 * 62 + 2 = 3970 points, and a closed triangle surface
// without handles has 2 * 3970 - 4 = 7936 faces. A change to the resolution in SetUp changes both
// here and in the tests below.
TEST_F(MeshCommandTests, MeshInfoPrintsAllLinesOrTheRequestedOnes) {
  auto all = run({"read-mesh", "--name", "s.vtk", "mesh-info"});
  ASSERT_EQ(all.status, 0) << all.err;
  const auto out = lines(all.out);
  ASSERT_GE(out.size(), 6u);
  EXPECT_EQ(out[0], "number of points:      3970");
  EXPECT_EQ(out[1], "number of faces:       7936");
  EXPECT_THAT(out[2], StartsWith("center:                ["));
  EXPECT_THAT(out[3], StartsWith("center of mass (0,1]:  ["));
  // The bounding box opens a block of several lines, so the field names are looked up with back()
  // instead of a fixed index.
  EXPECT_EQ(out[4], "bounding box:          {");
  EXPECT_EQ(out.back(), "field names: Normals ");

  // The options are passed as center, faces but the expected lines come as faces, center: the
  // command prints in its own fixed order. ElementsAre also fails on an additional line, and the
  // two spaces after "center:" keep the centre of mass line from matching.
  auto some = run({"read-mesh", "--name", "s.vtk", "mesh-info", "--center", "--faces"});
  ASSERT_EQ(some.status, 0);
  EXPECT_THAT(lines(some.out), ::testing::ElementsAre("number of faces:       7936", StartsWith("center:  ")));
}

TEST_F(MeshCommandTests, ReadAndWriteErrors) {
  // mesh-bounds is tested here for the missing mesh, as it is not in the list of
  // CommandsNeedACurrentMesh.
  auto noMesh = run({"mesh-bounds"});
  EXPECT_EQ(noMesh.status, 1);
  EXPECT_EQ(noMesh.err, "No mesh to operate on\n");

  auto noName = run({"read-mesh"});
  EXPECT_EQ(noName.status, 1);
  EXPECT_EQ(noName.err, "readmesh error: no filename specified, must pass `--name <filename>`\n");

  // The first read succeeds, so s.vtk is already the current mesh when the second one fails. The
  // run must still end with status 1 instead of reporting on the older mesh.
  auto missing = run({"read-mesh", "--name", "s.vtk", "read-mesh", "--name", "none.vtk", "mesh-info"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "exception while reading none.vtk: none.vtk does not exist\n");

  auto noOutput = run({"read-mesh", "--name", "s.vtk", "write-mesh"});
  EXPECT_EQ(noOutput.status, 1);
  EXPECT_EQ(noOutput.err, "writemesh error: no filename specified, must pass `--name <filename>`\n");
}

// Every command that works on the current mesh checks for it before it looks at its
// own options (a missing name, image or axis, or a zero scale factor).
TEST_F(MeshCommandTests, CommandsNeedACurrentMesh) {
  // The exact message proves the order of the checks. With the order reversed, "scale-mesh --sy 0"
  // would report the zero factor, "reflect-mesh" the missing axis and "probe-volume" the missing
  // image, each of which also exits with 1. The first word of each entry serves as the label in a
  // failure.
  const std::vector<std::vector<std::string>> commands = {
      {"write-mesh"},      {"mesh-info"},       {"smooth"},         {"smooth-sinc"},
      {"remesh"},          {"remesh-percent"},  {"invert-normal"},  {"fill-holes"},
      {"compute-normals"}, {"reflect-mesh"},    {"translate-mesh"}, {"scale-mesh", "--sy", "0"},
      {"clip-mesh", "--nz", "1"}, {"clip-closed-surface", "--nz", "1"}, {"probe-volume"}};
  for (const auto& args : commands) {
    auto result = run(args);
    EXPECT_EQ(result.status, 1) << args[0];
    EXPECT_EQ(result.err, "No mesh to operate on\n") << args[0];
  }
}

TEST_F(MeshCommandTests, WriteMeshChoosesTheFormatByExtension) {
  // write-mesh leaves the current mesh in place, so one read can feed four writes. Only a.stl is
  // written without --binary, which makes it the text counterpart of b.stl.
  auto result = run({"read-mesh", "--name", "s.vtk", "write-mesh", "--name", "b.obj", "--binary", "1", "write-mesh",
                     "--name", "a.stl", "write-mesh", "--name", "b.stl", "--binary", "1", "write-mesh", "--name",
                     "c.ply", "--binary", "1"});
  ASSERT_EQ(result.status, 0) << result.err;
  // An OBJ file keeps its readable vertex lines even though --binary 1 was passed.
  EXPECT_THAT(test::readFile(dir.file("b.obj")), HasSubstr("\nv "));
  // A text STL file begins with the word "solid", which is how the two STL files are told apart
  // here.
  EXPECT_THAT(test::readFile(dir.file("a.stl")), StartsWith("solid"));
  EXPECT_THAT(test::readFile(dir.file("b.stl")), ::testing::Not(StartsWith("solid")));
  EXPECT_THAT(test::readFile(dir.file("c.ply")), HasSubstr("binary_little_endian"));
  // Reading the binary file back shows that it is complete. The face count is compared because STL
  // stores each triangle with its own three corners, so shared vertices are not part of the
  // format.
  EXPECT_EQ(Mesh(dir.file("b.stl")).numFaces(), 7936);
}

TEST_F(MeshCommandTests, MeshBoundsPrintsTheRegion) {
  auto result = run({"read-mesh", "--name", "s.vtk", "mesh-bounds"});
  ASSERT_EQ(result.status, 0);
  std::ostringstream expected;
  // The expected text goes through the same stream operator and the same file as the command, so
  // rounding cannot make them differ. What this pins down is the heading, the layout and the final
  // newline, not the numbers of the box.
  expected << "Bounding box:\n" << Mesh(dir.file("s.vtk")).boundingBox() << "\n";
  EXPECT_EQ(result.out, expected.str());
}

TEST_F(MeshCommandTests, SmoothingCommands) {
  auto result = run({"read-mesh", "--name", "s.vtk", "smooth", "--iterations", "10", "--relaxation", "0.1",
                     "write-mesh", "--name", "smooth.vtk"});
  ASSERT_EQ(result.status, 0) << result.err;
  // Smoothing pulls the vertices of a sphere inwards, so their mean distance from the origin must
  // fall below the original radius of 10. The limit of 9.99 asks for a visible change, not for a
  // certain amount of it.
  EXPECT_LT(Mesh(dir.file("smooth.vtk")).points().rowwise().norm().mean(), 9.99);

  // Iteration counts below 2 must act as 2: the runs with 0 and 1 have to give the same points as
  // the run with 2, compared exactly and not within a tolerance.
  for (const std::string iterations : {"0", "1", "2"}) {
    auto sinc = run({"read-mesh", "--name", "s.vtk", "smooth-sinc", "--iterations", iterations, "--passband", "0.05",
                     "write-mesh", "--name", "sinc" + iterations + ".vtk"});
    ASSERT_EQ(sinc.status, 0) << sinc.err;
  }
  EXPECT_EQ(Mesh(dir.file("sinc0.vtk")).points(), Mesh(dir.file("sinc2.vtk")).points());
  EXPECT_EQ(Mesh(dir.file("sinc1.vtk")).points(), Mesh(dir.file("sinc2.vtk")).points());

  // An empty mesh is smoothed into an empty mesh.
  Mesh(Eigen::MatrixXd(0, 3), Eigen::MatrixXi(0, 3)).write(dir.file("empty.vtk"));
  auto empty = run({"read-mesh", "--name", "empty.vtk", "smooth", "--iterations", "10", "--relaxation", "0.1",
                    "write-mesh", "--name", "empty_smooth.vtk"});
  ASSERT_EQ(empty.status, 0) << empty.err;
  // The status alone would not show warnings, so the error stream has to be empty as well.
  EXPECT_EQ(empty.err, "");
  EXPECT_EQ(Mesh(dir.file("empty_smooth.vtk")).numPoints(), 0);
}

TEST_F(MeshCommandTests, RemeshCommands) {
  // The second read-mesh matters because remesh replaces the current mesh. Without it, 0.5 would
  // apply to the roughly 2500 points left by remesh and give about 1250, far from the 1985
  // expected below.
  auto result = run({"read-mesh", "--name", "s.vtk", "remesh", "--target", "2500.9", "--adaptivity", "0",
                     "write-mesh", "--name", "r.vtk", "read-mesh", "--name", "s.vtk", "remesh-percent",
                     "--percentage", "0.5", "write-mesh", "--name", "p.vtk"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The remesher meets a target only roughly, so both checks allow about 10 percent. --percentage
  // is a fraction despite its name: 0.5 of 3970 points is 1985.
  EXPECT_NEAR(Mesh(dir.file("r.vtk")).numPoints(), 2500, 250);
  EXPECT_NEAR(Mesh(dir.file("p.vtk")).numPoints(), 1985, 199);
}

TEST_F(MeshCommandTests, NormalsAndHoles) {
  // Each step needs the one before it. Clipping leaves an open rim, fill-holes closes it, and only
  // a closed surface has a meaningful signed volume for the last check. invert-normal turns the
  // faces inwards first, so that compute-normals has something to put right.
  auto result = run({"read-mesh", "--name", "s.vtk", "clip-mesh", "--nz", "1", "write-mesh", "--name", "open.vtk",
                     "fill-holes", "write-mesh", "--name", "filled.vtk", "invert-normal", "compute-normals",
                     "write-mesh", "--name", "normals.vtk"});
  ASSERT_EQ(result.status, 0) << result.err;
  const Mesh open(dir.file("open.vtk"));
  // With the normal along +z the upper half is kept. The small tolerance allows for rounding of
  // the new vertices on the cutting plane.
  EXPECT_GE(open.boundingBox().min[2], -1e-6);
  EXPECT_GT(test::countEdges(open.polyData()).border, 0);
  EXPECT_EQ(test::countEdges(Mesh(dir.file("filled.vtk")).polyData()).border, 0);
  const Mesh normals(dir.file("normals.vtk"));
  EXPECT_NE(normals.polyData()->GetPointData()->GetArray("Normals"), nullptr);
  EXPECT_GT(test::signedVolume(normals.polyData()), 0);  // oriented outward again
}

TEST_F(MeshCommandTests, ClipClosedSurfaceCapsAndZeroNormalsFail) {
  // Unlike clip-mesh, which leaves a border at the cut, this command closes the surface itself, so
  // no fill-holes step is needed.
  auto capped = run({"read-mesh", "--name", "s.vtk", "clip-closed-surface", "--nz", "1", "write-mesh", "--name",
                     "capped.vtk"});
  ASSERT_EQ(capped.status, 0) << capped.err;
  EXPECT_EQ(test::countEdges(Mesh(dir.file("capped.vtk")).polyData()).border, 0);

  // Without --nx, --ny or --nz the normal is zero. This error arrives on standard output with the
  // command's name in quotes, while errors such as a missing file name go to standard error. The
  // write-mesh that follows must not run, so never.vtk may not exist.
  for (const std::string command : {"clip-mesh", "clip-closed-surface"}) {
    auto result = run({"read-mesh", "--name", "s.vtk", command, "write-mesh", "--name", "never.vtk"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("'" + command + "' Error: Invalid clipping plane (zero length normal)"));
    EXPECT_FALSE(ZorvaneUtils::exists(dir.file("never.vtk")));
  }
}

TEST_F(MeshCommandTests, TransformCommands) {
  // A box spanning x in [10, 12]: its vertices at x = 12 go to x = 8, those on the
  // mirror plane x = 10 stay.
  Mesh small(test::makeQuadBox(2.0, 2.0, 2.0));
  small.translate(makeVector({10.0, 0.0, 0.0}));
  small.write(dir.file("small.vtk"));
  auto reflected = run({"read-mesh", "--name", "small.vtk", "reflect-mesh", "--axis", "X", "-x", "10", "write-mesh",
                        "--name", "reflected.vtk"});
  ASSERT_EQ(reflected.status, 0) << reflected.err;
  // The original is read back from its file so that both meshes have been through the same write
  // and read, and their coordinates compare like with like.
  const Mesh before(dir.file("small.vtk"));
  const Mesh mirror(dir.file("reflected.vtk"));
  // Index of the vertex with the largest x. The same index is then used in the reflected mesh, so
  // the test also requires that reflecting keeps the order of the points.
  Eigen::Index right = 0;
  before.points().col(0).maxCoeff(&right);
  ASSERT_NEAR(before.points()(right, 0), 12.0, 1e-5);
  EXPECT_NEAR(mirror.points()(right, 0), 8.0, 1e-5);
  // A reflection at x = 10 maps x to 2 * 10 - x, which is checked for each vertex: 12 becomes 8
  // and 10 stays 10.
  EXPECT_LT((mirror.points().col(0).array() - (20.0 - before.points().col(0).array())).abs().maxCoeff(), 1e-4);
  // A reflection alone turns a surface inside out. A positive volume shows that the corner order
  // of the faces was reversed along with it.
  EXPECT_GT(test::signedVolume(mirror.polyData()), 0);

  auto noAxis = run({"read-mesh", "--name", "small.vtk", "reflect-mesh", "-x", "10"});
  EXPECT_EQ(noAxis.status, 1);
  EXPECT_EQ(noAxis.err, "Must specify a valid axis (X, Y, or Z)\n");

  // The short option -x and the long --tz mix freely. The sphere moves by (10, 0, -1) first and is
  // doubled afterwards, so its centre ends at (20, 0, -2); scaling first would leave it at (10, 0,
  // -1).
  auto moved = run({"read-mesh", "--name", "s.vtk", "translate-mesh", "-x", "10", "--tz", "-1", "scale-mesh", "-x",
                    "2", "--sy", "2", "--sz", "2", "write-mesh", "--name", "moved.vtk"});
  ASSERT_EQ(moved.status, 0) << moved.err;
  const Mesh scaled(dir.file("moved.vtk"));
  EXPECT_NEAR(scaled.center()[0], 20.0, 1e-4);  // about the origin, not the centre
  EXPECT_NEAR(scaled.center()[2], -2.0, 1e-4);
  // Nothing was moved along y, so the upper bound there is simply twice that of the file.
  EXPECT_NEAR(scaled.boundingBox().max[1], 2.0 * Mesh(dir.file("s.vtk")).boundingBox().max[1], 1e-4);

  // With a mesh loaded, the same zero factor as in CommandsNeedACurrentMesh now gets its own
  // message.
  auto zero = run({"read-mesh", "--name", "s.vtk", "scale-mesh", "--sy", "0"});
  EXPECT_EQ(zero.status, 1);
  EXPECT_EQ(zero.err, "Error: cannot scale by 0 in any dimension\n");
}

TEST_F(MeshCommandTests, ProbeVolumeSamplesTheImage) {
  // Voxel values equal their x index; the sphere of radius 5 sits at (10, 10, 10).
  Image(test::makeRampImage({20, 20, 20})).write(dir.file("img.nrrd"));
  Mesh sphere(test::makeUVSphere(5.0, 16));
  // The ball spans 5 to 15 on each axis and the voxel indices run from 0 to 19, so each vertex has
  // voxels all round it to interpolate from.
  sphere.translate(makeVector({10.0, 10.0, 10.0}));
  sphere.write(dir.file("ball.vtk"));

  auto noImage = run({"read-mesh", "--name", "ball.vtk", "probe-volume"});
  EXPECT_EQ(noImage.status, 1);
  EXPECT_EQ(noImage.err, "Must specify an image\n");

  auto result = run({"read-mesh", "--name", "ball.vtk", "probe-volume", "--image", "img.nrrd", "write-mesh", "--name",
                     "probed.vtk"});
  ASSERT_EQ(result.status, 0) << result.err;
  const Mesh probed(dir.file("probed.vtk"));
  vtkDataArray* values = probed.polyData()->GetPointData()->GetScalars();
  // The samples have to be the active scalars of the points, since GetScalars() returns null
  // otherwise. ASSERT ends the test before the loop could use a null pointer.
  ASSERT_NE(values, nullptr);
  for (int i = 0; i < probed.numPoints(); i++) {
    // Linear interpolation reproduces a linear ramp, so the value sampled at a vertex is its own x
    // coordinate up to rounding.
    EXPECT_NEAR(values->GetTuple1(i), probed.getPoint(i)[0], 1e-3);
  }
}

}  // namespace
}  // namespace zorvane

namespace zorvane {
namespace {

// A target written in exponent form counts in full, and a target whose subdivided
// surface could not fit in memory is refused before any work.
TEST_F(MeshCommandTests, RemeshTargetsReadWholeAndStayWithinMemory) {
  // A parser that stopped at the "e" would read 1, which is below the minimum of 3 and would be
  // refused. Here the point count is required to be exactly 1000, without the 10 percent allowed
  // in RemeshCommands.
  auto thousand = run({"read-mesh", "--name", "s.vtk", "remesh", "--target", "1e3", "mesh-info", "--vertices"});
  ASSERT_EQ(thousand.status, 0) << thousand.err;
  EXPECT_EQ(thousand.out, "number of points:      1000\n");

  // 2000000000 still fits a 32-bit int, whose maximum is 2147483647, so the number itself is
  // representable and it is the limit from maxClusters() that turns it down.
  auto huge = run({"read-mesh", "--name", "s.vtk", "remesh", "--target", "2000000000"});
  EXPECT_EQ(huge.status, 1);
  EXPECT_EQ(huge.err, "remesh: --target must be between 3 and " + std::to_string(IsotropicRemesher::maxClusters()) + "\n");
  // A factor of 1e9 on 3970 points asks for about 4e12. Only the start of the message is compared,
  // which leaves the printed upper bound open.
  auto percent = run({"read-mesh", "--name", "s.vtk", "remesh-percent", "--percentage", "1e9"});
  EXPECT_EQ(percent.status, 1);
  EXPECT_THAT(percent.err, StartsWith("remesh-percent: --percentage must be between 0 and "));
}

// Targets that leave no surface (a point or two without faces) are refused, and the
// chain stops before anything is written.
TEST_F(MeshCommandTests, RemeshTargetsWithoutFacesAreRefused) {
  // Exactly one of err and out is filled in each case, because a target is refused in one of two
  // places: by the command, on standard error, or by the mesh, on standard output.
  struct Case {
    std::vector<std::string> remesh;
    std::string err;  // the command line's own bounds
    std::string out;  // the mesh's refusal
  };
  // Negative values stop at the command's bounds, while 0 to 2.9 get through to the mesh. A
  // missing --target counts as 0, and 2.9 is cut to 2 and not rounded to 3, which would have been
  // accepted.
  const std::vector<Case> cases = {
      {{"remesh", "--target", "0"}, "", "'remesh' Error: Remeshing needs a target of at least 3 vertices, not 0\n"},
      {{"remesh"}, "", "'remesh' Error: Remeshing needs a target of at least 3 vertices, not 0\n"},
      {{"remesh", "--target", "2.9"}, "", "'remesh' Error: Remeshing needs a target of at least 3 vertices, not 2\n"},
      {{"remesh", "--target", "-5"}, "remesh: --target must be between 3 and ", ""},
      {{"remesh-percent", "--percentage", "-50"}, "remesh-percent: --percentage must be between 0 and ", ""},
      {{"remesh-percent", "--percentage", "0"}, "",
       "'remesh-percent' Error: Remeshing needs a target of at least 3 vertices, not 0 of " +
           std::to_string(Mesh(dir.file("s.vtk")).numPoints()) + " points\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"read-mesh", "--name", "s.vtk"};
    args.insert(args.end(), c.remesh.begin(), c.remesh.end());
    args.insert(args.end(), {"write-mesh", "--name", "refused.vtk"});
    auto result = run(args);
    EXPECT_EQ(result.status, 1) << c.remesh[0];
    EXPECT_THAT(result.err, StartsWith(c.err));
    // StartsWith("") matches any text, so this line is what demands an empty error stream in the
    // cases that expect no message there.
    EXPECT_EQ(result.err.empty(), c.err.empty()) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(test::folderEntries(dir.path()), std::vector<std::string>{"s.vtk"});
  }
}

// Operations that take points to infinity or NaN, and an adaptivity far outside the
// remesher's range, stop the chain before a file is written: the old file stays.
TEST_F(MeshCommandTests, NonFiniteResultsAreNotWritten) {
  const std::string old = test::readFile(dir.file("s.vtk"));
  // out.vtk starts as a copy of the input, so a failed write that truncated or replaced it would
  // show up in the comparison below.
  test::writeFile(dir.file("out.vtk"), old);
  struct Case {
    std::vector<std::string> chain;
    std::string out;
  };
  // The text stops before the point's number, so the cases do not depend on which point is found
  // first.
  const std::string refused = "'write-mesh' Error: Failed to write mesh to out.vtk: point ";
  // Two factors of 1e300 multiply to 1e600, beyond the largest double of about 1.8e308. These
  // transforms run without complaint and it is write-mesh that refuses the points, whereas a bad
  // adaptivity is refused by the remesh command itself.
  const std::vector<Case> cases = {
      {{"translate-mesh", "--tx", "1e308", "--ty", "1e308"}, refused},
      {{"scale-mesh", "--sx", "1e300", "scale-mesh", "--sx", "1e300"}, refused},
      {{"remesh", "--target", "500", "--adaptivity", "1e9"},
       "'remesh' Error: Remeshing needs an adaptivity between 0 and 2, not 1e+09\n"},
      {{"remesh", "--target", "500", "--adaptivity", "-0.5"},
       "'remesh' Error: Remeshing needs an adaptivity between 0 and 2, not -0.5\n"},
      {{"remesh-percent", "--percentage", "0.5", "--adaptivity", "3"},
       "'remesh-percent' Error: Remeshing needs an adaptivity between 0 and 2, not 3\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"read-mesh", "--name", "s.vtk"};
    args.insert(args.end(), c.chain.begin(), c.chain.end());
    args.insert(args.end(), {"write-mesh", "--name", "out.vtk"});
    auto result = run(args);
    EXPECT_EQ(result.status, 1) << c.chain[0];
    EXPECT_THAT(result.out, StartsWith(c.out)) << c.chain[0];
    EXPECT_EQ(test::readFile(dir.file("out.vtk")), old) << c.chain[0];
    // Comparing the whole listing also catches a temporary file left behind by the refused write.
    EXPECT_EQ(test::folderEntries(dir.path()), (std::vector<std::string>{"out.vtk", "s.vtk"}));
  }
  // The ends of the documented range remesh.
  auto ends = run({"read-mesh", "--name", "s.vtk", "remesh", "--target", "500", "--adaptivity", "2", "write-mesh",
                   "--name", "two.vtk", "read-mesh", "--name", "s.vtk", "remesh", "--target", "500", "--adaptivity", "0",
                   "write-mesh", "--name", "zero.vtk"});
  EXPECT_EQ(ends.status, 0) << ends.out << ends.err;
}

}  // namespace
}  // namespace zorvane
