#pragma once

#include <string>
#include <vector>

namespace zorvane {

//! The files that a set's renames are about to replace, held open across the renames
//! (O_PATH: nothing of them is read, and a named pipe or a device is not opened).
//!
//! A rename over a file frees that file's blocks within the rename, one file after the
//! other: a set that replaces an earlier one spends most of its commit there. A file held
//! open is freed only when its last descriptor closes, so `release` frees them all in
//! parallel once the renames are done, and the renames themselves (the moments in which
//! a reader may find a mix) take a fraction of the time.
//!
//! Only on local file systems that free files this way (on a network file system a file
//! held open is renamed aside instead of replaced), and only as many as the process can
//! spare descriptors for. Not for sharing between threads.
class ReplacedFiles {
 public:
  ReplacedFiles() = default;
  ~ReplacedFiles();
  ReplacedFiles(const ReplacedFiles&) = delete;
  ReplacedFiles& operator=(const ReplacedFiles&) = delete;

  //! Holds those of `targets` (absolute names) that exist.
  void hold(const std::vector<std::string>& targets);
  //! Closes what it holds (in parallel): the files replaced meanwhile are freed.
  void release();

 private:
  std::vector<int> fds_;
};

}  // namespace zorvane
