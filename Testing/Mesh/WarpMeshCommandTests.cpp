// The warp-mesh and landmark-geodesics commands, run through the real program.

#include <gtest/gtest.h>
#include <vtkMassProperties.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>

#include <boost/filesystem.hpp>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Mesh/Mesh.h"
#include "Support/PointSets.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

namespace {

using zorvane::Mesh;
using zorvane::test::RunResult;
namespace fs = boost::filesystem;

// Shared by the spheres and the particles, which therefore lie on the same surface, and by the
// landmark tolerance: 0.01 * 10 = 0.1.
constexpr double kRadius = 10.0;

// One point per line. 17 significant digits are enough to read back the same double, so targets
// written from the same points equal the reference points exactly.
std::string particleText(const zorvane::test::PointList& points) {
  std::ostringstream out;
  out.precision(17);
  for (const auto& p : points) out << p[0] << " " << p[1] << " " << p[2] << "\n";
  return out.str();
}

// vtkMassProperties works on triangles, which is what the spheres and their warps consist of.
double area(const Mesh& mesh) {
  auto mass = vtkSmartPointer<vtkMassProperties>::New();
  mass->SetInputData(mesh.polyData());
  mass->Update();
  return mass->GetSurfaceArea();
}

class WarpMeshCommand : public testing::Test {
 protected:
  void SetUp() override {
    Mesh(zorvane::test::makeIcosphere(kRadius, 3)).write(dir.file("ref.vtk"));
    // This sphere is coarser than ref.vtk, so the number of points tells which of the two is the
    // current mesh after a warp.
    Mesh(zorvane::test::makeIcosphere(kRadius, 1)).write(dir.file("small.vtk"));
    points = zorvane::test::fibonacciSpherePoints(64, kRadius);
    const std::string text = particleText(points);
    zorvane::test::writeFile(dir.file("ref.particles"), text);
    for (const char* folder : {"a", "b", "d.v2"}) fs::create_directories(dir.file(folder));
    // All targets hold the reference points themselves, so the correct warp is the identity. The
    // last two names put a dot inside the file name and in the folder name only, to test how the
    // extension is found.
    for (const char* target : {"a/s1.particles", "b/s2.particles", "s.1.particles", "d.v2/shape"}) {
      zorvane::test::writeFile(dir.file(target), text);
    }
    // The last point is left out: 63 points against the 64 of the reference.
    zorvane::test::writeFile(dir.file("short.particles"), particleText({points.begin(), points.end() - 1}));
  }

  RunResult run(const std::vector<std::string>& args) { return zorvane::test::runZorvane(args, dir.path()); }

  // Builds the common part of each command line. The targets come last and are closed by "--", so
  // callers can append more options or further commands. The position of "ref.particles", index 4,
  // is relied on by the test that swaps in another file.
  std::vector<std::string> warp(const std::vector<std::string>& targets) {
    std::vector<std::string> args = {"warp-mesh", "--reference_mesh", "ref.vtk", "--reference_points",
                                     "ref.particles", "--target_points"};
    args.insert(args.end(), targets.begin(), targets.end());
    args.push_back("--");
    return args;
  }

  zorvane::test::TempDir dir;
  zorvane::test::PointList points;
};

TEST_F(WarpMeshCommand, MissingOptionsAreReportedFirstToLast) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The second case passes targets but neither reference option, and still gets the message about
  // the mesh. Only the first missing option is reported, in the order mesh, reference points,
  // target points.
  const std::vector<Case> cases = {
      {{"warp-mesh"}, "warpmesh error: no reference mesh specified, must pass `--reference_mesh <filename>`\n"},
      {{"warp-mesh", "--target_points", "a/s1.particles", "--"},
       "warpmesh error: no reference mesh specified, must pass `--reference_mesh <filename>`\n"},
      {{"warp-mesh", "--reference_mesh", "ref.vtk"},
       "warpmesh error: no reference points specified, must pass `--reference_points <filename>`\n"},
      {{"warp-mesh", "--reference_mesh", "ref.vtk", "--reference_points", "ref.particles"},
       "warpmesh error: no target points specified, must pass `--target_points <filenames> --`\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(WarpMeshCommand, IdentityWarpReproducesTheReferenceWhereverItIsSaved) {
  std::vector<std::string> args = warp({"a/s1.particles", "b/s2.particles"});
  // SetUp creates neither "out" nor "out/x", so the command has to make both levels itself.
  args.insert(args.end(), {"--save_dir", "out/x"});
  RunResult r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  // The area of the reference file is the measure, not 4 * pi * r^2 = 1256.6, because flat
  // triangles with their corners on the sphere have a smaller area than the sphere.
  const double reference = area(Mesh(dir.file("ref.vtk")));
  for (const char* name : {"out/x/s1.vtk", "out/x/s2.vtk"}) {
    ASSERT_TRUE(fs::exists(dir.file(name))) << name;
    EXPECT_NEAR(area(Mesh(dir.file(name))), reference, 0.01 * reference) << name;
  }
  // With a save folder nothing is written beside the particle file. It also means that the
  // a/s1.vtk found after the next run is new.
  EXPECT_FALSE(fs::exists(dir.file("a/s1.vtk")));

  // Without a save folder the meshes go beside their particle files; the extension is
  // looked for in the file name only.
  r = run(warp({"a/s1.particles", "b/s2.particles", "s.1.particles", "d.v2/shape"}));
  ASSERT_EQ(r.status, 0) << r.err;
  // "s.1.particles" loses only its last extension and becomes s.1.vtk. "d.v2/shape" has none, and
  // the dot of its folder must not be cut at, so ".vtk" is appended.
  for (const char* name : {"a/s1.vtk", "b/s2.vtk", "s.1.vtk", "d.v2/shape.vtk"}) {
    EXPECT_TRUE(fs::exists(dir.file(name))) << name;
  }
}

TEST_F(WarpMeshCommand, LandmarksFollowTheWarp) {
  const Mesh reference(dir.file("ref.vtk"));
  zorvane::test::PointList landmarks;
  // The landmarks are vertices of the reference mesh. As the warp is the identity, each must come
  // back near its own position, in the same order.
  for (int id : {0, 17, 100}) {
    const auto p = reference.getPoint(id);
    landmarks.push_back({p[0], p[1], p[2]});
  }
  zorvane::test::writeFile(dir.file("landmarks.particles"), particleText(landmarks));
  std::vector<std::string> args = warp({"s.1.particles", "d.v2/shape"});
  args.insert(args.end(), {"--landmark_file", "landmarks.particles"});
  const RunResult r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;

  for (const char* name : {"s.1_warped_landmarks.particles", "d.v2/shape_warped_landmarks.particles"}) {
    std::istringstream lines(zorvane::test::readFile(dir.file(name)));
    std::string line;
    size_t count = 0;
    while (std::getline(lines, line)) {
      // Checked before landmarks[count] is read below, so that a surplus line ends the test
      // instead of reading past the end.
      ASSERT_LT(count, landmarks.size()) << name;
      // "x    y    z    ": every value followed by four blanks.
      ASSERT_EQ(line.substr(line.size() - 4), "    ") << line;
      std::istringstream values(line);
      double x, y, z;
      ASSERT_TRUE(values >> x >> y >> z) << line;
      const auto& l = landmarks[count];
      const double d = std::sqrt((x - l[0]) * (x - l[0]) + (y - l[1]) * (y - l[1]) + (z - l[2]) * (z - l[2]));
      EXPECT_LT(d, 0.01 * kRadius) << name << " " << count;
      count++;
    }
    // The check inside the loop catches only too many lines; this one catches too few, including
    // an empty file.
    EXPECT_EQ(count, landmarks.size()) << name;
  }
}

TEST_F(WarpMeshCommand, FailuresWriteNoMeshAndKeepTheCurrentOne) {
  std::vector<std::string> args = {"read-mesh", "--name", "small.vtk"};
  // The good target comes first on purpose. That a/s1.vtk is absent afterwards shows that the
  // particle counts are compared before the first mesh is written.
  const std::vector<std::string> bad = warp({"a/s1.particles", "short.particles"});
  args.insert(args.end(), bad.begin(), bad.end());
  RunResult r = run(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "exception during mesh warp: ParticleSystemEvaluation files must have the same number of particles\n");
  EXPECT_FALSE(fs::exists(dir.file("a/s1.vtk")));

  // A NaN coordinate (possible in a binary VTK points file) in a target, the reference
  // points or the landmarks is refused before any mesh is written.
  {
    auto nanPoints = vtkSmartPointer<vtkPoints>::New();
    for (const auto& p : points) nanPoints->InsertNextPoint(p[0], p[1], p[2]);
    // Index 5, counted from zero, is the "point 5" in the message expected below.
    nanPoints->SetPoint(5, std::nan(""), 0.0, 0.0);
    auto poly = vtkSmartPointer<vtkPolyData>::New();
    poly->SetPoints(nanPoints);
    auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
    writer->SetInputData(poly);
    writer->SetFileTypeToBinary();
    writer->SetFileName(dir.file("bad.vtk").c_str());
    // If this file were not written, the runs below would fail for want of a file and not because
    // of the NaN.
    ASSERT_TRUE(writer->Write());
  }
  std::vector<std::string> reference = warp({"a/s1.particles"});
  // Replaces "ref.particles" by the bad file; see the order of arguments in warp().
  reference[4] = "bad.vtk";
  std::vector<std::string> landmarks = warp({"a/s1.particles"});
  landmarks.insert(landmarks.end(), {"--landmark_file", "bad.vtk"});
  // The bad file is in turn the second target, the reference points and the landmarks. Each run
  // also has the good target a/s1.particles, whose mesh must still not appear.
  for (const auto& c : {warp({"a/s1.particles", "bad.vtk"}), reference, landmarks}) {
    r = run(c);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "exception during mesh warp: Unable to read file: bad.vtk (point 5: nan is not a finite number)\n");
    EXPECT_FALSE(fs::exists(dir.file("a/s1.vtk")));
  }
  // Targets so far out that the warp would overflow are refused by the particle reader:
  // no mesh of infinite points.
  std::string far = particleText(points);
  // Only the text before the first line break is replaced, so there are still 64 points and the
  // count check cannot be what refuses the file. 1e308 is a finite double (the largest is about
  // 1.8e308), so a test for finite numbers alone would let it through.
  far.replace(0, far.find('\n'), "1e308 1e308 1e308");
  zorvane::test::writeFile(dir.file("far.particles"), far);
  r = run(warp({"far.particles"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "exception during mesh warp: Unable to read file: far.particles (line 1: \"1e308\" is too large: particle "
            "coordinates must lie between -1e+30 and 1e+30)\n");
  EXPECT_FALSE(fs::exists(dir.file("far.vtk")));

  // A warp between two mesh commands leaves the current mesh alone.
  args = {"read-mesh", "--name", "small.vtk"};
  const std::vector<std::string> good = warp({"a/s1.particles"});
  args.insert(args.end(), good.begin(), good.end());
  args.insert(args.end(), {"write-mesh", "--name", "after.vtk"});
  r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  // Had the warp replaced the current mesh, after.vtk would have the point count of a mesh made
  // from ref.vtk.
  EXPECT_EQ(Mesh(dir.file("after.vtk")).numPoints(), Mesh(dir.file("small.vtk")).numPoints());
}

TEST(LandmarkGeodesicsCommand, OneFieldPerWholeTriple) {
  zorvane::test::TempDir dir;
  Mesh(zorvane::test::makeIcosphere(kRadius, 2)).write(dir.file("s.vtk"));
  // Six numbers make two landmarks, hence the fields ending in 0 and 1 below.
  zorvane::test::writeFile(dir.file("six.txt"), "0 0 10\n10 0 0\n");
  zorvane::test::writeFile(dir.file("empty.txt"), "\n");
  // Numbers that do not make whole landmarks: the file cannot be read completely.
  zorvane::test::writeFile(dir.file("seven.txt"), "0 0 10\n10 0 0\n5");
  auto run = [&](const std::vector<std::string>& args) { return zorvane::test::runZorvane(args, dir.path()); };

  RunResult r = run({"read-mesh", "--name", "s.vtk", "landmark-geodesics", "--landmarks", "six.txt", "write-mesh",
                     "--name", "out.vtk"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Mesh out(dir.file("out.vtk"));
  // The full list is compared, so the order of the fields counts and no other field may be on the
  // mesh.
  EXPECT_EQ(out.getFieldNames(), (std::vector<std::string>{"geodesic_distance_to_0", "geodesic_distance_to_1"}));

  r = run({"read-mesh", "--name", "s.vtk", "landmark-geodesics", "--landmarks", "empty.txt", "write-mesh", "--name",
           "none.vtk"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A file without numbers is no error: the mesh is written, without a field.
  EXPECT_TRUE(Mesh(dir.file("none.vtk")).getFieldNames().empty());

  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"read-mesh", "--name", "s.vtk", "landmark-geodesics"}, "", "Must specify a landmarks file\n"},
      {{"landmark-geodesics", "--landmarks", "seven.txt"}, "", "No mesh to operate on\n"},
      {{"read-mesh", "--name", "s.vtk", "landmark-geodesics", "--landmarks", "missing.txt"},
       "'landmark-geodesics' Error: Unable to read file: missing.txt\n",
       ""},
      {{"read-mesh", "--name", "s.vtk", "landmark-geodesics", "--landmarks", "seven.txt"},
       "'landmark-geodesics' Error: Unable to read file: seven.txt (line 3: the file ends within a particle (7 numbers "
       "do not make whole x y z triples))\n",
       ""},
  };
  for (const Case& c : cases) {
    r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
  }
}

}  // namespace

// The meshes of all targets are one set written in place: the save folder is scanned and
// flushed as often for two targets as for four, and each mesh is flushed once. A scan and
// flushes per mesh made a warp of many targets grow with their square.
TEST_F(WarpMeshCommand, EachTargetMoreCostsTheSaveFolderOneFlushAndNoScan) {
  // Filled in the order of the loop: calls[0] is the run with two targets, calls[1] the one with
  // four.
  std::vector<zorvane::test::FolderCalls> calls;
  for (const int count : {2, 4}) {
    std::vector<std::string> targets;
    for (int t = 0; t < count; t++) {
      targets.push_back("t" + std::to_string(t) + ".particles");
      zorvane::test::writeFile(dir.file(targets.back()), particleText(points));
    }
    // Each run gets a save folder of its own, so the second does not start with the meshes of the
    // first in it.
    const std::string out = "out" + std::to_string(count);
    std::vector<std::string> args = warp(targets);
    args.insert(args.end(), {"--save_dir", out});
    const std::string report = dir.file("calls" + std::to_string(count) + ".txt");
    // Called directly instead of through run(), which has no place for the third argument that
    // sets up the counting.
    const RunResult r = zorvane::test::runZorvane(args, dir.path(), zorvane::test::countFolderCalls(dir.file(out), report));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(dir.file(out + "/t" + std::to_string(count - 1) + ".vtk")));
    calls.push_back(zorvane::test::readFolderCalls(report));
    // Shows that the counting worked at all; without it, two reports of zero scans would pass the
    // comparison below.
    ASSERT_GT(calls.back().scans, 0);
  }
  EXPECT_EQ(calls[1].scans, calls[0].scans);
  EXPECT_EQ(calls[1].folder_flushes, calls[0].folder_flushes);
  // Two more targets, 4 - 2, may cost exactly two more file flushes. Taking the difference cancels
  // whatever flushes both runs have in common.
  EXPECT_EQ(calls[1].file_flushes - calls[0].file_flushes, 2);
}

// A landmark file that cannot be written stops the command there, and what was written
// before still reaches its names: the mesh of that target and the files of the targets
// before it.
TEST_F(WarpMeshCommand, AFailedLandmarkFileKeepsWhatWasWrittenBeforeIt) {
  const Mesh reference(dir.file("ref.vtk"));
  zorvane::test::PointList landmarks;
  for (int id : {0, 17}) {
    const auto p = reference.getPoint(id);
    landmarks.push_back({p[0], p[1], p[2]});
  }
  zorvane::test::writeFile(dir.file("landmarks.particles"), particleText(landmarks));
  // A folder under the name of the second target's landmark file makes it impossible to write that
  // file, while its mesh, b/s2.vtk, can still be written.
  fs::create_directories(dir.file("b/s2_warped_landmarks.particles"));
  std::vector<std::string> args = warp({"a/s1.particles", "b/s2.particles", "s.1.particles"});
  args.insert(args.end(), {"--landmark_file", "landmarks.particles"});
  const RunResult r = run(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error in writing Warped Landmarks file\n");
  // The first target is complete. Of the second there is the mesh only, which shows that a
  // target's mesh is written before its landmarks.
  for (const char* name : {"a/s1.vtk", "a/s1_warped_landmarks.particles", "b/s2.vtk"}) {
    EXPECT_TRUE(fs::is_regular_file(dir.file(name))) << name;
  }
  // The third target comes after the failure and must not have been started.
  EXPECT_FALSE(fs::exists(dir.file("s.1.vtk")));
  // No hidden entry may be left anywhere below the folder, even though the command stopped
  // halfway.
  EXPECT_TRUE(zorvane::test::hiddenEntriesBelow(dir.path()).empty());
}
