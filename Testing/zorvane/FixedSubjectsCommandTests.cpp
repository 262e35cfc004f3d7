#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/GrowingStudy.h"
#include "Support/TestSupport.h"

using namespace zorvane;
using namespace zorvane::test;

// Six subjects are groomed and optimized; two new ones join, the six are marked fixed,
// and the project is groomed and optimized again. Grooming must leave the fixed
// subjects alone, and the new subjects must start from the fixed subjects' mean in
// their own frame (each groomed transform holds a different centring).
TEST(FixedSubjectsCommand, NewSubjectsJoinAnOptimizedModel) {
  TempDir dir;
  const std::string project = writeGrowingStudy(dir.path(), 6);
  for (const char* step : {"groom", "optimize"}) {
    const auto result = runZorvane({step, "--name", "study.zvproj"}, dir.path());
    ASSERT_EQ(result.status, 0) << step << "\n" << result.out << result.err;
  }
  const FixedSubjectsState optimized = fixedSubjectsState(project, 6);
  ASSERT_EQ(optimized.files.size(), 18u);

  addNewSubjectsToGrowingStudy(project, 6, 2);
  auto groom = runZorvane({"groom", "--name", "study.zvproj"}, dir.path());
  ASSERT_EQ(groom.status, 0) << groom.out << groom.err;
  EXPECT_EQ(optimized.changesIn(fixedSubjectsState(project, 6)), std::vector<std::string>{});

  // More particles than the fixed subjects hold would split the new subjects alone: the
  // run is refused before it starts, and nothing changes.
  const auto set_particles = [&](const std::string& count) {
    Project study;
    study.load(project);
    Parameters parameters = study.get_parameters("optimize");
    parameters.set("number_of_particles", count);
    study.set_parameters("optimize", parameters);
    study.save(project);
  };
  set_particles("128");
  const std::string before = readFile(project);
  auto refused = runZorvane({"optimize", "--name", "study.zvproj"}, dir.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("The fixed subjects hold 64 particles, fewer than the 128 of number_of_particles: set "
                             "number_of_particles to 64 to add subjects to their model"),
            std::string::npos)
      << refused.out << refused.err;
  EXPECT_EQ(readFile(project), before);
  EXPECT_EQ(optimized.changesIn(fixedSubjectsState(project, 6)), std::vector<std::string>{});
  set_particles("64");

  auto optimize = runZorvane({"optimize", "--name", "study.zvproj"}, dir.path());
  ASSERT_EQ(optimize.status, 0) << optimize.out << optimize.err;
  EXPECT_EQ(optimize.err, "");
  EXPECT_EQ(optimized.changesIn(fixedSubjectsState(project, 6)), std::vector<std::string>{});
  expectNewSubjectsFitTheModel(project, 6);
}
