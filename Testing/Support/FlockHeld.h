#pragma once

#include <sys/types.h>

#include <string>

namespace zorvane {
namespace test {

//! A child process that holds `flock` (exclusive) on `path`, a file (made, empty, where
//! there is none) or a folder, the way a writer of a build that locked with `flock` alone
//! (or `flock -x <path> ...`) holds it, from construction until the object goes.
class FlockHeld {
 public:
  //! Returns once the lock is held; throws std::runtime_error where it cannot be taken.
  explicit FlockHeld(const std::string& path);
  ~FlockHeld();
  FlockHeld(const FlockHeld&) = delete;
  FlockHeld& operator=(const FlockHeld&) = delete;

  pid_t pid() const { return pid_; }

 private:
  //! Lets the lock go and waits for the child's end.
  void end();

  pid_t pid_ = -1;
  //! Closed at the end: the child lets the lock go and ends.
  int hold_ = -1;
};

}  // namespace test
}  // namespace zorvane
