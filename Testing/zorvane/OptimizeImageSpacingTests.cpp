// The optimize command on groomed images whose voxel spacing is too large for the
// projection of particles onto their surfaces: refused at once, naming the file, where
// the run used to go on for minutes or hours.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <string>

#include "Image/Image.h"
#include "Support/ImageMakers.h"
#include "Support/TestSupport.h"

using namespace zorvane;
using namespace zorvane::test;

TEST(OptimizeCommandImageSpacing, TooLargeASpacingIsRefusedBeforeTheRun) {
  TempDir dir;
  // A sphere of radius 5 voxels in 16^3 voxels of 1e6 units each.
  for (const char* name : {"a.nrrd", "b.nrrd"}) {
    Image(makeSphereDistance({16, 16, 16}, {1e6, 1e6, 1e6}, 5e6, {7.5e6, 7.5e6, 7.5e6})).write(dir.file(name));
  }
  writeFile(dir.file("study.zvproj"), R"({
  "data": [
    {"name": "a", "groomed_s": "a.nrrd"},
    {"name": "b", "groomed_s": "b.nrrd"}
  ],
  "optimize": {"number_of_particles": "32", "iterations_per_split": "20", "optimization_iterations": "20"},
  "project": {"version": "2"}
}
)");
  // The guard ends a run that does not end by itself (status 124).
  const auto result = runProgram({"/usr/bin/timeout", "30", zorvaneExecutable(), "optimize", "--name", "study.zvproj"},
                                 dir.path());
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_NE((result.out + result.err).find("Subject a: the groomed image a.nrrd has a voxel spacing of 1e+06, too large for the "
                            "optimizer: its single-precision distances cannot place particles within 0.0001 of the "
                            "surface (spacings must be below 2048)"),
            std::string::npos)
      << result.out << result.err;
  EXPECT_FALSE(boost::filesystem::exists(dir.file("study_particles/a_local.particles")));
}
