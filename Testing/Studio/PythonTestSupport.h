#pragma once

// The embedded interpreter in tests: it starts once per process, so every case that
// starts it is its own CTest entry (one process each); run together in one process, the
// later ones skip themselves.

#include <gtest/gtest.h>

namespace zorvane {
namespace test {

//! True for the first caller in the process (shared by every test file).
inline bool claimInterpreter() {
  static bool claimed = false;
  const bool first = !claimed;
  claimed = true;
  return first;
}

}  // namespace test
}  // namespace zorvane

#define REQUIRE_FRESH_INTERPRETER()                                                              \
  if (!zorvane::test::claimInterpreter()) {                                                      \
    GTEST_SKIP() << "the interpreter starts once per process: run this case through ctest"; \
  }
