/*
 * Checks that parallelForEachIndex runs each index once and returns one failure slot per index, so
 * an item that throws stops no other, and that rethrowFirstFailure chooses by index, not by time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/ParallelFor.h"

namespace zorvane {
namespace {

TEST(ParallelForEachIndex, EveryIndexRunsOnceAndKeepsItsOwnFailure) {
  std::vector<std::atomic<int>> runs(64);
  const std::vector<std::exception_ptr> failures = parallelForEachIndex(runs.size(), [&](size_t i) {
    runs[i]++;
    // Indices 7, 17, 27, 37, 47 and 57 throw, after their run is counted.
    if (i % 10 == 7) {
      throw std::runtime_error("item " + std::to_string(i));
    }
  });
  ASSERT_EQ(failures.size(), runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].load(), 1) << i;
    EXPECT_EQ(failures[i] != nullptr, i % 10 == 7) << i;
  }
  // The first failure in order is the one rethrown, whichever task failed first.
  try {
    rethrowFirstFailure(failures);
    ADD_FAILURE() << "nothing rethrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "item 7");
  }
  // With no items the body is not called and there is nothing to rethrow.
  EXPECT_NO_THROW(rethrowFirstFailure(parallelForEachIndex(0, [](size_t) { throw std::logic_error("never"); })));
}

}  // namespace
}  // namespace zorvane
