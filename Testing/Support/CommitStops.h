#pragma once

// Ends a commit inside the test's own process at a point of the kill-point tests (see
// StagedFiles::set_stop_hook): the hook throws, and the set is left on disk as an ended
// process leaves it. For whole processes see stopInCommit (TestSupport.h).

#include <cstddef>

#include "Durable/StagedFiles.h"

namespace zorvane {
namespace test {

//! Stands for the end of the process at a point of a commit.
struct ProcessEnded {};

//! Ends every commit at `point` (throws ProcessEnded) for as long as it lives.
class StopAt {
 public:
  explicit StopAt(size_t point) {
    StagedFiles::set_stop_hook([point](size_t at) {
      if (at == point) throw ProcessEnded{};
    });
  }
  ~StopAt() { StagedFiles::set_stop_hook(nullptr); }
  StopAt(const StopAt&) = delete;
  StopAt& operator=(const StopAt&) = delete;
};

}  // namespace test
}  // namespace zorvane
