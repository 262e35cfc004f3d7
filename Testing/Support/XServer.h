#pragma once

namespace zorvane {
namespace test {

//! True when an X server answers on DISPLAY. The first call opens a connection that stays
//! open for the life of the test process: Xvfb resets when its last client leaves, and
//! a window opened during the reset finds no server. A server that is still starting or
//! resetting for another test process gets a few tries.
bool xServerReachable();

}  // namespace test
}  // namespace zorvane

//! Skips the current test when no X server is reachable (run it under xvfb-run).
#define REQUIRE_X_SERVER()                                          \
  if (!::zorvane::test::xServerReachable()) {                       \
    GTEST_SKIP() << "no X server reachable (run under xvfb-run)";   \
  }
