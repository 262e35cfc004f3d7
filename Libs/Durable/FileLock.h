#pragma once

// The one lock primitive of the durability subsystem: how a lock file, a commit record or
// any other file is locked, and how a file is opened so that it can be.

#include <string>

namespace zorvane {

enum class FileLockResult {
  Taken,
  //! Another open of the file holds a lock that conflicts with this one.
  Held,
  //! The file system keeps no locks here (see `locksNotKept`).
  NotKept,
  //! The lock call failed otherwise (a descriptor that is not open, say).
  Failed,
};

//! Locks the whole file open at `fd` at once, never waiting, with an open-file-description
//! lock (`F_OFD_SETLK`): exclusive where `fd` is open for writing, shared where it is open
//! for reading only (a shared lock only shows, for as long as it is held, that no writer
//! holds the file). Such a lock belongs to the open file, not to the process: a second
//! open of the file, in this process or another, conflicts with it; it goes when the
//! last descriptor of that open is closed, so a killed process leaves none. Network file
//! systems pass it to their lock service (NFS does), which they do not for `flock` on a
//! file open for reading only or on a folder.
//!
//! The same descriptor is also locked with `flock` (exclusive), the lock that builds
//! before open-file-description locks took on lock files and records (see `Durable.h`):
//! on Linux neither kind sees the other, so a holder counts as gone only when both are
//! free. Held when either is held. Where `flock` does not work on the file (NFS, for a
//! file open for reading only) the first lock stands alone, and `flocked` (when given)
//! says whether the `flock` half is held. The `flock` half is also taken where the first
//! lock is not kept (a lock file of the mode without locks then keeps those builds out).
//!
//! Every outcome but Taken sets `error`: for NotKept the reason (ENOLCK, EOPNOTSUPP,
//! ENOSYS, EBADF where the file system refuses the lock for the way the file is open, or
//! EINVAL where the kernel or an emulation layer does not know open-file-description
//! locks), for Held EWOULDBLOCK or the system's, for Failed the system's error.
FileLockResult lockOpenFile(int fd, int& error, bool* flocked = nullptr);

//! Takes the `flock` half alone (exclusive, at once) on `fd`, for a folder or for a file
//! that is the lock itself: Taken, Held, or NotKept where `flock` does not work there.
FileLockResult flockOpenFile(int fd);

//! Opens `path` for locking with `flags` added (O_CLOEXEC, O_NOFOLLOW, O_NONBLOCK...):
//! for reading and writing, so that `lockOpenFile` takes an exclusive lock, or for
//! reading only where this user may not write the file or its file system is read-only.
//! -1 with errno as the read-only open left it when neither is possible.
int openLockable(const std::string& path, int flags);

//! Whether the file open at `fd` is still the one under the name `path` (not followed
//! when it is a link): a lock taken on a file that another process removed or replaced
//! meanwhile keeps nobody out.
bool stillNamed(int fd, const std::string& path);

}  // namespace zorvane
