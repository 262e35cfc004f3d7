#pragma once

#include <string>

namespace zorvane {

//! An exclusive lock that a writer takes at once, never waiting: the lock of a project
//! (`ProjectLock`, on a hidden lock file) and those of the folders a set of files is
//! written into (`StagedFiles`, on the folder itself). A lock file holds one line naming
//! its holder (a short description, the host and the process id), only for the messages
//! of refused writers.
//!
//! What each mode promises:
//! - Where the file system keeps locks, the lock is an exclusive `flock` on the file (or
//!   the folder). It goes with the process: a writer killed at any moment leaves no lock
//!   behind (a lock file may stay; the next writer takes it over). A file that may be read but not written
//!   (another user's killed writer left it) is locked all the same. On a network file
//!   system the lock holds between hosts only as far as the file system's locks do (on
//!   NFS, while its lock service runs).
//! - Where `flock` fails because the file system keeps no locks (ENOLCK, EOPNOTSUPP,
//!   ENOSYS: a network share without a lock service), the lock is the file itself (for
//!   a folder, a lock file in it), created exclusively with the holder's line, the way
//!   version-control tools lock their index; one warning says so. It holds between the hosts of the share as far as
//!   exclusive creation does. A writer that ends removes it; one that is killed leaves it
//!   held. A later writer on the same host sees that the process ended and takes the file
//!   over (two writers that both find it dead at the same moment may both take it); one
//!   on another host cannot tell and is refused with the host named and how to release
//!   the lock: remove the file once that process no longer runs there.
//!
//! Not for sharing between threads.
class WriterLock {
 public:
  //! Who holds a lock that was refused.
  struct Holder {
    //! The holder's description as its line gives it, "" when the file holds no line a
    //! writer writes (or that of a process of this host that has ended).
    std::string holder;
    //! "process <pid> on <host>" from the same line, or "".
    std::string process;
    std::string host;
    //! True for a lock file without locks that this host cannot check (another host's,
    //! or one without a holder line): removing the file by hand is the only release.
    bool unchecked = false;
    //! "<holder>, <process>", or "" when the line names no holder.
    std::string described() const { return holder.empty() ? "" : holder + ", " + process; }
  };

  enum class Outcome {
    Taken,
    //! Another writer holds it (see `Holder`).
    Held,
    //! The lock file's folder does not exist: nothing is taken (no writer can be writing
    //! there; the write itself fails with its own message).
    NoFolder,
  };

  WriterLock() = default;
  //! Releases the lock.
  ~WriterLock();
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  //! Takes the lock of the lock file `path` for `holder` at once. Throws
  //! std::runtime_error with the reason when the lock file cannot be made or locked: the
  //! system's, or "<path> is a folder, not a lock file; remove it, then try again" (also
  //! for "a symbolic link").
  Outcome take(const std::string& path, const std::string& holder, Holder& held);

  //! Takes the lock of the folder `folder` for `holder` at once: a lock on the folder
  //! itself, which leaves nothing in it, or where the file system keeps no locks the
  //! lock file `lock_file` in it. Held gives a `held` without a holder unless the lock
  //! file names one. Throws std::runtime_error with the system's reason.
  Outcome take_folder(const std::string& folder, const std::string& lock_file, const std::string& holder,
                      Holder& held);

  //! Releases the lock (the file goes with it); nothing when none is held.
  void release();

  //! ". This file system keeps no locks: if ..., remove <path>, then try again" for a
  //! lock of `held` that this host cannot check, else "": what a refusal adds to say how
  //! the project is released when its holder is gone.
  static std::string release_advice(const Holder& held, const std::string& path);

 private:
  Outcome take_without_locks(const std::string& path, const std::string& line, Holder& held, int reason);
  //! Holds the lock file `path` this writer made exclusively (open at `fd`).
  Outcome hold_lock_file(int fd, const std::string& path, const std::string& line);

  //! The lock file to remove at the release ("" for the lock of a folder itself).
  std::string path_;
  int fd_ = -1;
  //! The lock is the file itself (the mode without locks).
  bool file_is_lock_ = false;
};

}  // namespace zorvane
