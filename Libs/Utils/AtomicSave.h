#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace zorvane {

//! Saves a file so that a failure half-way can never destroy the file it replaces.
//!
//! The new content goes to a temporary file in the target's folder (same filesystem,
//! so the final rename is atomic); `commit` flushes it to disk and renames it over the
//! target. Until then the old file is untouched; a save that is never committed (an
//! exception, a failed write) removes the temporary file in the destructor.
//!
//! The saved file keeps what the old one had as a file: its permission bits, and a
//! target that is a symbolic link stays a link (the file it points to is replaced).
//! An existing target the process may not write is refused, as an in-place write would be.
//!
//! The temporary name ends with the target's file name, so writers that pick their
//! format from the extension (VTK, ITK) write the same format. Formats that write
//! companion files named after the file they are given (a MetaImage header with a
//! separate ".raw", a detached NRRD header) must not be saved through this class.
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
  //! Throws std::runtime_error naming the target on failure (the old file stays).
  void commit();

  //! Writes `target` through `write` (which fills the stream) and commits, keeping the
  //! old file on any failure: std::runtime_error `openFailure` when the temporary
  //! file cannot be created or opened, `writeFailure` when the stream ends in a failed
  //! state or the file cannot be flushed and renamed. An exception thrown by `write`
  //! passes unchanged.
  static void writeStream(const std::string& target, const std::function<void(std::ostream&)>& write,
                          const std::string& openFailure, const std::string& writeFailure,
                          bool binary = true);

 private:
  std::string target_;
  //! The file that is replaced: the target, or the file its symbolic links lead to.
  std::string destination_;
  std::string temporary_;
  bool committed_ = false;
};

}  // namespace zorvane
