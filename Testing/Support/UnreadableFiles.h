#pragma once

// Names an outside file may lead to that are no file to read, for the tests of readers
// that must refuse them: a named pipe without a writer (an ordinary open waits for one
// for ever), a folder, a device that never ends, and a file past the reader's size
// limit. A reader that is wrong about a pipe would hang its test; `PipeWatchdog` turns
// that into a failure.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace zorvane {
namespace test {

class TempDir;

struct UnreadableFile {
  std::string label;
  std::string path;
  //! The reason the shared check gives: "not a regular file" or "larger than <n> MiB".
  std::string reason;
};

//! In `dir`: "pipe<suffix>" (a named pipe), "folder<suffix>" (a folder), "zero<suffix>"
//! (a symbolic link to /dev/zero, so that readers which go by the suffix read it), and
//! "big<suffix>", a sparse file of `limit` + 1 bytes (`limit` a whole number of MiB) that
//! takes no disk space. The pipe is always first.
std::vector<UnreadableFile> unreadableFiles(const TempDir& dir, const std::string& suffix, std::uint64_t limit);

//! While it lives, a guard against a reader blocking on named pipes: once `seconds`
//! have passed, a thread of its own opens and closes each pipe again and again, which
//! lets an open that waits for a writer return and the read after it end. A faulty
//! reader then fails its test instead of hanging it, and `fired()` is true.
class PipeWatchdog {
 public:
  explicit PipeWatchdog(std::vector<std::string> pipes, double seconds = 10);
  ~PipeWatchdog();
  PipeWatchdog(const PipeWatchdog&) = delete;
  PipeWatchdog& operator=(const PipeWatchdog&) = delete;

  bool fired() const { return fired_; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

}  // namespace test
}  // namespace zorvane
