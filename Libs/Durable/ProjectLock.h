#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace zorvane {

class WriterLock;

//! Thrown when another writer holds the lock of a project: "Another run or save of
//! <project> is going (<holder>, process <pid> on <host>); try again when it ends" (the
//! part in parentheses only when the holder could be read), and for a lock that this
//! host cannot check where the file system keeps no locks, how to release it ("...
//! This file system keeps no locks: if process <pid> on <host> no longer runs, remove
//! <lock file>, then try again"; for a process of this host that cannot be shown to be
//! the holder: "if process <pid> on <host> is not that run or save (a later process may
//! have its number), remove <lock file>, then try again"; where this user may not remove
//! the file, who may). Also thrown for a folder that another set of files is being
//! written into (`StagedFiles::stage`).
class ProjectBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

//! The one lock of a project that every writer of it takes: a command-line run (groom,
//! optimize), a script's save, the application's save. A writer holds it from when it
//! compares the project on disk with what it loaded, through the end of the commit of
//! its files (`StagedFiles`), so that two writers never interleave their sets, and a
//! second writer is refused at once instead of waiting or mixing.
//!
//! The lock is a `WriterLock` on a hidden file beside the project file (".zvlock." and
//! the project's file name, in the project's folder with its links resolved, so two names
//! of one folder share a lock); what it promises where the file system keeps locks and
//! where it keeps none is said there. Two projects in one folder have locks of their
//! own: the folders that both write are kept apart by the locks of those folders, which
//! `StagedFiles` takes.
//!
//! Within one process the lock is not re-entrant: a second `ProjectLock` of the same
//! project is refused like one of another process, so code that runs under a caller's
//! lock must not take it again.
class ProjectLock {
 public:
  //! Takes the lock of `project_file` at once, for `holder` (a short description such as
  //! "zorvane optimize", shown to a refused writer). Throws ProjectBusy when another
  //! writer holds it, and std::runtime_error "Unable to write file: <project_file>
  //! (its lock cannot be taken: <reason>)" when the lock file cannot be made (the
  //! reason names the lock file when it is a folder or a link) or taken over from a
  //! holder that ended (the reason names it, who owns it and who may remove it, see
  //! `WriterLock::take`). A project whose folder does not exist holds nothing (no writer
  //! can be writing it; the write itself then fails with its own message).
  ProjectLock(const std::string& project_file, const std::string& holder);
  //! Releases the lock.
  ~ProjectLock();
  ProjectLock(const ProjectLock&) = delete;
  ProjectLock& operator=(const ProjectLock&) = delete;

  //! The lock file of `project_file`.
  static std::string lock_file(const std::string& project_file);

 private:
  std::unique_ptr<WriterLock> lock_;
};

}  // namespace zorvane
