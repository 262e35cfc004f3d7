#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zorvane {

//! Replaces a set of files together: each new file is written under a hidden name beside
//! its target, and `commit` puts them all in place only once every one was written. A
//! write that fails half-way through the set (a full disk, a folder that cannot be
//! written) leaves every target as it was, so a set of particle files never mixes files
//! of two runs.
//!
//! The hidden name is ".running." followed by the target's file name, in the target's
//! folder (the same filesystem, so the final renames cannot fail for lack of space, and
//! writers that choose their format by the extension write the same format). Staged
//! files that are never committed are removed by `discard` and by the destructor.
//!
//! Not for sharing between threads: stage the targets on one thread (the writes to the
//! hidden names may run in parallel, `staged_name` is a pure function).
class StagedFiles {
 public:
  StagedFiles() = default;
  ~StagedFiles();
  //! A copy starts empty: staged files belong to the set that staged them, which alone
  //! commits or removes them (an object holding a set can still be copied).
  StagedFiles(const StagedFiles&) {}
  StagedFiles& operator=(const StagedFiles&) = delete;

  //! The hidden name that the new content of `target` is written to.
  static std::string staged_name(const std::string& target);

  //! Adds `target` to the set (once, however often it is staged) and returns the name to
  //! write its new content to.
  std::string stage(const std::string& target);

  //! Puts every staged file in place of its target, in staging order, and empties the
  //! set. Every target is checked first, so that a target that cannot be replaced (a
  //! folder stands in its place, a staged file is missing) fails before any file was
  //! replaced. Throws std::runtime_error "Unable to write file: <target> (<reason>)"; the
  //! staged files are kept for the caller to discard.
  void commit();

  //! Removes the staged files that exist and empties the set; the targets are untouched.
  void discard();

  bool empty() const { return files_.empty(); }

 private:
  //! (staged name, target) in staging order.
  std::vector<std::pair<std::string, std::string>> files_;
};

}  // namespace zorvane
