#pragma once

#include <string>

namespace zorvane {

//! An exclusive lock that a writer takes at once, never waiting: the lock of a project
//! (`ProjectLock`, on a hidden lock file) and those of the folders a set of files is
//! written into (`StagedFiles`, on the lock file ".zvlock.folder" in the folder, and on
//! the folder itself with `flock`). A lock file holds a line naming its holder (a short
//! description, the host and the process id), one saying when that process started and
//! the boot id of its host, and one naming its PID namespace (earlier builds wrote and
//! read only the first, or the first two). A lock file made here may be read and written
//! by everyone who may write its folder, so that a writer killed while it held one never
//! leaves a file that the folder's other writers cannot lock or take over.
//!
//! What each mode promises:
//! - Where the file system keeps locks, the lock is an open-file-description lock on the
//!   lock file opened for reading and writing, and `flock` on the same descriptor
//!   (`lockOpenFile`): builds before open-file-description locks took `flock` alone, on
//!   the project's lock file and on the folder (see `Durable.h`), and a lock counts as
//!   free only when both are. Network file systems pass the first to their lock service
//!   (NFS does, between hosts, while that service runs). It goes with the process: a
//!   writer killed at any moment leaves no lock behind (a lock file may stay; the next
//!   writer takes it over). A lock file this user may only read (left by another user's
//!   writer of an earlier build) holds a shared lock, which keeps out those that open it
//!   for writing, and a `flock`, which keeps out those that may only read it too; where
//!   `flock` does not work on such a file (NFS), the file is replaced, or where this user
//!   may not remove it the refusal says who may.
//! - Where the lock fails because the file system keeps no locks (ENOLCK, EOPNOTSUPP,
//!   ENOSYS: a network share without a lock service; EBADF: one that refuses the lock for
//!   the way the file is open; EINVAL: a kernel or an emulation layer without
//!   open-file-description locks), the lock is the file itself, created exclusively with
//!   the holder's lines, the way version-control tools lock their index; one warning says
//!   so (`flock` is taken on it too where it works). It holds between the hosts of the
//!   share as far as exclusive creation does. A writer that ends removes it; one that is
//!   killed leaves it held. A later writer on the same host and in the same PID namespace
//!   that can show that the process ended (no process has its id, the process that has it
//!   started at another time, or the host booted since) takes the file over: under
//!   "<lock>.break", made exclusively, and only when the name still leads to the file
//!   found dead, so two writers never both take it; a dead "<lock>.break" goes by a rename
//!   aside, so that of two writers removing it neither removes the one the other made
//!   next; a file of another user in a sticky folder, which it may not remove, it takes
//!   over in place and leaves marked free. Where the holder cannot be shown to have ended
//!   (another host's, another PID namespace's, a line of an earlier build whose process id
//!   is in use, no holder line) the writer is refused with how to release the lock:
//!   remove the file once that process no longer runs there, and who may remove it where
//!   this user may not. A lock file found empty is waited for a moment: its writer made
//!   it an instant ago and writes its line next.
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
    //! one without a holder line, or one whose process of this host cannot be shown to
    //! be its holder): removing the file by hand is the only release.
    bool unchecked = false;
    //! The line names a process of this host's name in another PID namespace than this
    //! process's (another container): its number means nothing here.
    bool other_namespace = false;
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
  //! system's, "<path> is a folder, not a lock file; remove it, then try again" (also
  //! for "a symbolic link"), or for a lock file whose holder ended that this user may not
  //! take over "<path>, left by a run or save that has ended (<holder>, process <pid> on
  //! <host>), cannot be taken over by this user: <owner>, who owns it, can remove it (in
  //! <folder> only the owner of a file, the folder's owner (<name>) or root may remove
  //! it), then try again".
  Outcome take(const std::string& path, const std::string& holder, Holder& held);

  //! Takes the lock of the folder `folder` for `holder` at once: the lock of the lock
  //! file `lock_file` in it, which goes with the lock, and `flock` on the folder itself
  //! (Held, naming no holder, while another open of the folder holds that). A folder this
  //! user may not write holds nothing of the lock file's (Taken: no write of this user's
  //! can go there). Throws as `take`.
  Outcome take_folder(const std::string& folder, const std::string& lock_file, const std::string& holder,
                      Holder& held);

  //! Releases the lock (the file goes with it); nothing when none is held.
  void release();

  //! ". This file system keeps no locks: if ..., remove <path>, then try again" for a
  //! lock of `held` that this host cannot check, else "": what a refusal adds to say how
  //! the project is released when its holder is gone ("<owner>, who owns it, can remove
  //! <path> (...)" where this user may not).
  static std::string release_advice(const Holder& held, const std::string& path);

 private:
  Outcome take_file(const std::string& path, const std::string& holder, Holder& held, bool of_folder);
  Outcome take_without_locks(const std::string& path, const std::string& line, Holder& held, int reason,
                             bool of_folder);
  //! Takes over the lock file `path` of the mode without locks, open at `fd`, whose holder
  //! ended: true when this writer now holds it (at `fd`); false when it was removed for
  //! the next try to make it again, or another writer took it first.
  bool break_stale(int fd, const std::string& path, const std::string& line);
  //! Holds the lock file `path` this writer made exclusively (open at `fd`).
  Outcome hold_lock_file(int fd, const std::string& path, const std::string& line);

  //! Releases the lock file (the folder's `flock` half stays).
  void release_file();

  //! The lock file to remove at the release ("" for the lock of a folder itself).
  std::string path_;
  int fd_ = -1;
  //! The folder that `take_folder` holds `flock` on, or -1.
  int folder_fd_ = -1;
  //! The lock is the file itself (the mode without locks).
  bool file_is_lock_ = false;
};

}  // namespace zorvane
