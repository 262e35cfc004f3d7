// The kill-point tests' stop hook for whole processes (the real `zorvane` program, the
// Python interpreter running the module): preloaded with LD_PRELOAD, it installs a stop
// hook when the process starts, so that ZV_TEST_STOP_IN_COMMIT=<point> makes the process
// stop itself (SIGSTOP) at that point of every commit, for the test to kill it there or
// to run a second process meanwhile. Built for the tests only; the libraries never read
// that variable.

#include <csignal>
#include <cstdlib>
#include <string>

#include "Durable/StagedFiles.h"

namespace {

struct InstallStopHook {
  InstallStopHook() {
    const char* wanted = std::getenv("ZV_TEST_STOP_IN_COMMIT");
    if (!wanted) return;
    const std::string point = wanted;
    zorvane::StagedFiles::set_stop_hook([point](size_t at) {
      if (std::to_string(at) == point) ::raise(SIGSTOP);
    });
  }
} install;

}  // namespace
