#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

namespace zorvane {

class PrivateFolder;
class StagedName;

//! Saves a file so that a failure half-way can never destroy the file it replaces.
//!
//! The new content goes to a temporary file in a private folder of the save (mode 0700)
//! inside the target's folder (same filesystem, so the final rename is atomic); `commit`
//! flushes it to disk and renames it over the target. Until then the old file is
//! untouched; a save that is never committed (an exception, a failed write) removes the
//! temporary file and its folder in the destructor.
//!
//! In a folder that other users may write (a lab's shared folder), no name another user
//! can replace is opened to be written: the temporary file is made in the private folder,
//! where nobody else can put a link or a file of theirs, and writers reach it through
//! `descriptor` or through `temporaryPath`, a name that leads into the private folder
//! through the save's own descriptor of it, whatever becomes of its name in the shared
//! folder. The rename into place starts from that descriptor too.
//!
//! The saved file keeps the old one's permission bits; a new one gets those any new file
//! of the process gets (0666 less the umask), and is writable by its owner while it is
//! written, as a file that `cp` makes is through its descriptor. A target that is a
//! symbolic link is replaced by the saved file, never written through: a folder received
//! from someone else must not make a save overwrite a file elsewhere. An existing regular
//! file the process may not write is refused, as an in-place write would be.
//!
//! The temporary file has the target's own name, so writers that pick their format from
//! the extension (VTK, ITK) write the same format; its folder's name carries the target's
//! name (shortened when too long, see `hiddenName`). Private folders (and, of earlier
//! builds, temporary files) of earlier saves of the same file whose process ended before
//! its rename are removed when the next save starts: their name carries the host, the PID
//! namespace and the process id of their save (`hostTag`), so that a save going on on
//! another host that shares the folder, or in another container of this host, never
//! loses its file. Formats that write companion files named after the file
//! they are given (a MetaImage header with a separate ".raw", a detached NRRD header)
//! must not be saved through this class.
//!
//! A target that is a hidden name a set of this process staged and has not committed
//! (`StagedFiles`, see `StagedNames`) is written in place instead: `descriptor` is the
//! set's file itself, checked and emptied; `temporaryPath` is a file in a private folder
//! beside it, which `commit` renames over the hidden name and the set then takes as its
//! file. `commit` marks it written and leaves its flush and its rename into place to the
//! set's commit; a save that is never committed leaves it empty and marked failed, so that
//! the set refuses to commit it. A hidden name that holds a file the set did not make
//! (another process replaced it) is refused, naming the folder. A hidden name of that form
//! that no set of the process lists (any longer: a write that ends after its set was
//! discarded) is refused ("Unable to write <name>: Operation canceled"), never made by
//! other means.
//!
//! Not for sharing between threads; separate saves may run in parallel.
class AtomicSave {
 public:
  explicit AtomicSave(const std::string& target);
  ~AtomicSave();
  AtomicSave(const AtomicSave&) = delete;
  AtomicSave& operator=(const AtomicSave&) = delete;

  //! The name to write the new content to, for writers that open their file by name
  //! (exists, empty, until `commit`). Throws std::runtime_error naming the target when the
  //! file cannot be made (a set's hidden name: its private folder is made here).
  const std::string& temporaryPath();
  const std::string& target() const { return target_; }
  //! The temporary file (or the set's file written in place), open for writing, for
  //! writers that write through a descriptor. The save keeps it and closes it.
  int descriptor() const { return fd_; }

  //! Flushes the temporary file to disk and renames it over the target.
  //! Throws std::runtime_error naming the target on failure (the old file stays). A
  //! folder that cannot be flushed after the rename is a warning: the file is saved.
  void commit();

  //! Writes `target` through `write` (which fills the stream, written through the file's
  //! descriptor) and commits, keeping the old file on any failure: std::runtime_error
  //! `openFailure` when the temporary file cannot be created, `writeFailure` when the
  //! stream ends in a failed state or the file cannot be flushed and renamed. A write in
  //! place of a set's hidden name adds the reason, as "<text> (<reason>)". An exception
  //! thrown by `write` passes unchanged. (`binary` is kept for callers: this system's
  //! files are the same bytes either way.)
  static void writeStream(const std::string& target, const std::function<void(std::ostream&)>& write,
                          const std::string& openFailure, const std::string& writeFailure,
                          bool binary = true);

  //! Removes the private folders (and temporary files of earlier builds) in `folder` of
  //! saves of any file whose name begins with `prefix` (the hidden names of `StagedFiles`)
  //! left by a process of this host that ended before its rename; those of processes that
  //! still run, or of other hosts, stay. Those of names shortened to take the tag
  //! (`hiddenName`) no longer show their prefix and stay too.
  static void removeLeftovers(const std::string& folder, const std::string& prefix);

 private:
  std::string target_;
  std::string temporary_;
  bool committed_ = false;
  //! Whether a writer asked for `temporaryPath` (and may have written by name).
  bool by_name_ = false;
  int fd_ = -1;
  //! The private folder and the name of the file in it, once made.
  std::unique_ptr<PrivateFolder> private_;
  std::string entry_;
  //! The mode the saved file gets (not for a set's hidden name).
  unsigned mode_ = 0;
  //! The staged name written in place, or null.
  std::shared_ptr<StagedName> staged_;
};

}  // namespace zorvane
