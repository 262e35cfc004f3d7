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

  auto optimize = runZorvane({"optimize", "--name", "study.zvproj"}, dir.path());
  ASSERT_EQ(optimize.status, 0) << optimize.out << optimize.err;
  EXPECT_EQ(optimize.err, "");
  EXPECT_EQ(optimized.changesIn(fixedSubjectsState(project, 6)), std::vector<std::string>{});
  expectNewSubjectsFitTheModel(project, 6);
}
