#pragma once

#include <stdexcept>
#include <string>

namespace zorvane {

//! Thrown when another writer holds the lock of a project: "Another run or save of
//! <project> is going (<holder>, process <pid> on <host>); try again when it ends" (the
//! part in parentheses only when the holder could be read).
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
//! The lock is an exclusive `flock` on a hidden file beside the project file
//! (".zvlock." and the project's file name, in the project's folder with its links
//! resolved, so two names of one folder share a lock). The file holds what took it (the
//! holder's description, the host and the process id), for the refusal's message. The
//! lock goes with the process: a writer killed at any moment leaves no lock behind (the
//! file may stay and is taken over by the next writer).
//!
//! Within one process the lock is not re-entrant: a second `ProjectLock` of the same
//! project is refused like one of another process, so code that runs under a caller's
//! lock must not take it again.
//!
//! What it does not promise: on a network file system the lock is only as good as the
//! file system's locking. On NFS, Linux maps `flock` to the server's byte-range locks,
//! which hold between hosts only when the lock service runs; a share mounted with
//! `nolock` (or a file system without locks, as some FUSE ones) keeps locks local to
//! each host, so two hosts may both take it. Nothing here detects that.
class ProjectLock {
 public:
  //! Takes the lock of `project_file` at once, for `holder` (a short description such as
  //! "zorvane optimize", shown to a refused writer). Throws ProjectBusy when another
  //! writer holds it, and std::runtime_error "Unable to write file: <project_file>
  //! (its lock cannot be taken: <reason>)" when the lock file cannot be made. A project
  //! whose folder does not exist holds nothing (no writer can be writing it; the write
  //! itself then fails with its own message).
  ProjectLock(const std::string& project_file, const std::string& holder);
  //! Releases the lock.
  ~ProjectLock();
  ProjectLock(const ProjectLock&) = delete;
  ProjectLock& operator=(const ProjectLock&) = delete;

  //! The lock file of `project_file`.
  static std::string lock_file(const std::string& project_file);

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace zorvane
