#pragma once

// What tells whether the writer that left a commit record or a lock file still runs.

#include <sys/types.h>

#include <string>

namespace zorvane {

//! The name this machine gives itself, or "?" when it gives none: commit records and
//! lock files name the host of their owner by it.
std::string hostName();

//! Whether process `pid` of host `host` has ended, as far as this host can tell: only a
//! process of this host can be looked up (an id that no process has means it ended); a
//! process of another host, or an id that is no process id, counts as running.
bool processEnded(const std::string& host, long pid);

//! What tells a process of this host from a later one that got the same id (after a
//! reboot, or once the ids wrapped around): when it started, in clock ticks after the
//! boot (/proc/<pid>/stat), and the id of that boot (/proc/sys/kernel/random/boot_id).
//! Each is "" where this host does not say.
struct ProcessStart {
  std::string ticks;
  std::string boot;
};

//! When process `pid` of this host started, and the boot id of this host.
ProcessStart processStart(long pid);

enum class ProcessState {
  Running,
  Ended,
  //! This host cannot tell: a process of another host, or a process of this host with
  //! that id runs but cannot be shown to be the one that started at `start` (nothing was
  //! recorded, or this user may not see when it started).
  Unknown,
};

//! Whether process `pid` of host `host`, which started at `start` (empty parts where the
//! line naming it said nothing), still runs: it ended when this host booted since, when
//! no process has its id, or when the process with its id started at another time.
ProcessState processState(const std::string& host, long pid, const ProcessStart& start);

//! The name of the user `uid`, or its number where it has none.
std::string userName(uid_t uid);

//! Whether `error`, from a lock call (`flock`, `fcntl`), says that the file system keeps
//! no locks (a network file system without a lock service, some FUSE ones), or none for
//! the way the file is open (EBADF: NFS emulates `flock` by locks that need a file open
//! for writing), rather than that the lock is held or the call failed otherwise.
bool locksNotKept(int error);

}  // namespace zorvane
