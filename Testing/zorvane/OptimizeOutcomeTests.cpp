// The optimize command on projects whose run cannot give a sound model: a non-zero
// exit with the reason, the project and the particle files of the last good run kept.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <string>
#include <vector>

#include "Mesh/Mesh.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

using namespace zorvane;
using namespace zorvane::test;

namespace fs = boost::filesystem;

namespace {

//! study.zvproj over three groomed ellipsoid meshes, two of them named knee.vtk (in
//! a/ and b/), with `optimize` as its optimize group.
std::string writeKneeStudy(const std::string& folder, const std::string& optimize) {
  fs::create_directories(folder + "/a");
  fs::create_directories(folder + "/b");
  Mesh(makeEllipsoidMesh(10.0, 8.0, 6.0, 2)).write(folder + "/a/knee.vtk");
  Mesh(makeEllipsoidMesh(12.0, 8.0, 6.0, 2)).write(folder + "/b/knee.vtk");
  Mesh(makeEllipsoidMesh(11.0, 8.0, 6.0, 2)).write(folder + "/hip.vtk");
  const std::string text = R"({
  "data": [
    {"name": "s0", "groomed_k": "a/knee.vtk"},
    {"name": "s1", "groomed_k": "b/knee.vtk"},
    {"name": "s2", "groomed_k": "hip.vtk"}
  ],
  "optimize": {)" + optimize + R"(},
  "project": {"version": "2"}
}
)";
  writeFile(folder + "/study.zvproj", text);
  return text;
}

const std::string kQuick = R"("number_of_particles": "16", "iterations_per_split": "5", "optimization_iterations": "5")";

}  // namespace

TEST(OptimizeOutcome, SubjectsSharingAFileNameGetParticleFilesOfTheirOwn) {
  TempDir dir;
  writeKneeStudy(dir.path(), kQuick);
  auto result = runZorvane({"optimize", "--name", "study.zvproj"}, dir.path());
  ASSERT_EQ(result.status, 0) << result.out << result.err;

  const std::string saved = readFile(dir.file("study.zvproj"));
  for (const std::string name : {"knee", "knee2", "hip"}) {
    EXPECT_NE(saved.find("\"./study_particles/" + name + "_local.particles\""), std::string::npos) << saved;
  }
  EXPECT_NE(readFile(dir.file("study_particles/knee_world.particles")),
            readFile(dir.file("study_particles/knee2_world.particles")));
}

TEST(OptimizeOutcome, RefusedRunsExitNonZeroAndKeepTheLastGoodResult) {
  TempDir dir;
  writeKneeStudy(dir.path(), kQuick);
  ASSERT_EQ(runZorvane({"optimize", "--name", "study.zvproj"}, dir.path()).status, 0);
  const std::string particles = readFile(dir.file("study_particles/knee_local.particles"));

  struct Case {
    std::string optimize;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"("number_of_particles": "0")", "Invalid number_of_particles for domain 0: 0 (at least 1 is needed)"},
      {R"("number_of_particles": "-8")", "Invalid number_of_particles for domain 0: -8 (at least 1 is needed)"},
      {kQuick + R"(, "starting_regularization": "0")",
       "Invalid starting_regularization: 0 (a finite number above 0 is needed)"},
  };
  for (const auto& c : cases) {
    const std::string text = writeKneeStudy(dir.path(), c.optimize);
    auto result = runZorvane({"optimize", "--name", "study.zvproj", "--xmlconsole"}, dir.path());
    EXPECT_EQ(result.status, 1) << c.optimize;
    EXPECT_NE(result.out.find("<xml><error>" + c.error + "</error></xml>\n"), std::string::npos) << result.out;
    EXPECT_EQ(readFile(dir.file("study.zvproj")), text);
    EXPECT_EQ(readFile(dir.file("study_particles/knee_local.particles")), particles) << c.optimize;
  }
}
