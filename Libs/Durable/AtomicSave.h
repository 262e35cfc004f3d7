#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

namespace zorvane {

class StagedName;

//! Saves a file so that a failure half-way can never destroy the file it replaces.
//!
//! The new content goes to a temporary file in the target's folder (same filesystem,
//! so the final rename is atomic); `commit` flushes it to disk and renames it over the
//! target. Until then the old file is untouched; a save that is never committed (an
//! exception, a failed write) removes the temporary file in the destructor.
//!
//! The saved file keeps the old one's permission bits. A target that is a symbolic link
//! is replaced by the saved file, never written through: a folder received from someone
//! else must not make a save overwrite a file elsewhere. An existing regular file the
//! process may not write is refused, as an in-place write would be.
//!
//! The temporary name ends with the target's file name (shortened when too long, see
//! `hiddenName`), so writers that pick their format from the extension (VTK, ITK) write
//! the same format. Temporary files of earlier saves of the same file whose process
//! ended before its rename are removed when the next save starts: the temporary name
//! carries the host, the PID namespace and the process id of its save (`hostTag`), so
//! that a save going on on another host that shares the folder, or in another container
//! of this host, never loses its file. Formats that write
//! companion files named after the file they are given (a MetaImage header with a
//! separate ".raw", a detached NRRD header) must not be saved through this class.
//!
//! A target that is a hidden name a set of this process staged and has not committed
//! (`StagedFiles`, see `StagedNames`) is written in place instead: `temporaryPath` is the
//! target itself, emptied; `commit` marks it written and leaves its flush and its rename
//! to the set's commit; a save that is never committed leaves it empty and marked failed,
//! so that the set refuses to commit it. A hidden name of that form that no set of the
//! process lists (any longer: a write that ends after its set was discarded) is refused
//! ("Unable to write <name>: Operation canceled"), never made by other means.
//!
//! Not for sharing between threads; separate saves may run in parallel.
class AtomicSave {
 public:
  explicit AtomicSave(const std::string& target);
  ~AtomicSave();
  AtomicSave(const AtomicSave&) = delete;
  AtomicSave& operator=(const AtomicSave&) = delete;

  //! Path to write the new content to (exists, empty, until `commit`).
  const std::string& temporaryPath() const { return temporary_; }
  const std::string& target() const { return target_; }

  //! Flushes the temporary file to disk and renames it over the target.
  //! Throws std::runtime_error naming the target on failure (the old file stays). A
  //! folder that cannot be flushed after the rename is a warning: the file is saved.
  void commit();

  //! Writes `target` through `write` (which fills the stream) and commits, keeping the
  //! old file on any failure: std::runtime_error `openFailure` when the temporary
  //! file cannot be created or opened, `writeFailure` when the stream ends in a failed
  //! state or the file cannot be flushed and renamed. An exception thrown by `write`
  //! passes unchanged.
  static void writeStream(const std::string& target, const std::function<void(std::ostream&)>& write,
                          const std::string& openFailure, const std::string& writeFailure,
                          bool binary = true);

  //! Removes the temporary files in `folder` of saves of any file whose name begins with
  //! `prefix` (the hidden names of `StagedFiles`) left by a process of this host that
  //! ended before its rename; those of processes that still run, or of other hosts, stay.
  //! Those of names shortened to take the tag (`hiddenName`) no longer show their prefix
  //! and stay too.
  static void removeLeftovers(const std::string& folder, const std::string& prefix);

 private:
  std::string target_;
  std::string temporary_;
  bool committed_ = false;
  //! The staged name written in place, or null.
  std::shared_ptr<StagedName> staged_;
};

}  // namespace zorvane
