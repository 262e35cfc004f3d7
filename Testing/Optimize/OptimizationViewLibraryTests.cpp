#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Optimize/OptimizationScene.h"
#include "Optimize/OptimizationViewLibrary.h"

using namespace zorvane;

// A visualizer's library that an earlier install left beside a newer optimizer has an entry of
// another layout: the optimizer called through its addresses wherever they pointed. Its entry's
// version and size are checked, and a library of another build is refused with the reason;
// this build's own is taken, under its absolute name.
TEST(OptimizationViewLibrary, ALibraryOfAnotherBuildIsRefused) {
  for (const std::string file : {ZORVANE_TEST_VIEW_OLD_LAYOUT, ZORVANE_TEST_VIEW_LATER_VERSION}) {
    SCOPED_TRACE(file);
    const auto loaded = OptimizationViewLibrary::Load(file);
    EXPECT_EQ(loaded.entry, nullptr);
    EXPECT_EQ(loaded.error, "The visualizer's library " + file +
                                " is of another build of Zorvane (an earlier install?) and is not used: install it "
                                "again with this one");
  }
  const std::string own = OptimizationViewLibrary::File();
  EXPECT_TRUE(std::filesystem::path(own).is_absolute()) << own;
  const auto loaded = OptimizationViewLibrary::Load(own);
  ASSERT_NE(loaded.entry, nullptr) << loaded.error;
  EXPECT_EQ(loaded.entry->version, kOptimizationViewVersion);
  EXPECT_EQ(loaded.entry->size, sizeof(OptimizationViewEntry));
}
