/*
 * Checks that no name is handed out twice: the first claim keeps its name, later ones get the
 * lowest free number from 2 up. uniqueNames does this for a whole list, UniqueNames claim by claim
 * until it is cleared.
 */
#include <gtest/gtest.h>

#include "Utils/UniqueNames.h"

using zorvane::uniqueNames;

// In the third entry the second "knee" takes "knee2", so the input "knee2" finds its own name gone
// and becomes "knee22".
TEST(UniqueNames, RepeatsGetTheNextFreeNumberInRequestOrder) {
  struct Case {
    std::vector<std::string> candidates, names;
  } cases[] = {
      {{"out/knee", "out/knee", "out/knee"}, {"out/knee", "out/knee2", "out/knee3"}},
      {{"a", "b", "a"}, {"a", "b", "a2"}},
      // A later input whose own name is a handed-out repeat still gets a name of its own.
      {{"knee", "knee", "knee2"}, {"knee", "knee2", "knee22"}},
      {{"knee2", "knee", "knee"}, {"knee2", "knee", "knee3"}},
      {{"", ""}, {"", "2"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uniqueNames(c.candidates), c.names);
  }
}

TEST(UniqueNames, ClearStartsANewRun) {
  zorvane::UniqueNames names;
  EXPECT_EQ(names.claim("knee"), "knee");
  EXPECT_TRUE(names.contains("knee"));
  EXPECT_EQ(names.claim("knee"), "knee2");
  names.clear();
  EXPECT_FALSE(names.contains("knee"));
  EXPECT_EQ(names.claim("knee"), "knee");
}
