#pragma once

// Tests of folders that several users share: a piece of a test run as another user in a
// child process, and a file made immutable or append-only for as long as a guard lives.

#include <functional>
#include <string>

namespace zorvane {
namespace test {

//! Runs `body` in a child process as the user nobody (with nobody's group, no other
//! groups) and returns what it returns (an exception's text after "exception: "); ""
//! when the child could not become nobody (the test is then to be skipped).
std::string asNobody(const std::function<std::string()>& body);

//! Sets the file system's flags of `path` (FS_IMMUTABLE_FL, FS_APPEND_FL) while it lives,
//! and clears them again, so that the test's folder can be removed. `set()` is false
//! where they cannot be set (a file system without them, a user without the right):
//! `why()` says why.
class FileFlags {
 public:
  FileFlags(const std::string& path, long flags);
  ~FileFlags();
  FileFlags(const FileFlags&) = delete;
  FileFlags& operator=(const FileFlags&) = delete;
  bool set() const { return set_; }
  const std::string& why() const { return why_; }

 private:
  std::string path_;
  long flags_ = 0;
  bool set_ = false;
  std::string why_;
};

}  // namespace test
}  // namespace zorvane
