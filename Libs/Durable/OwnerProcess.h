#pragma once

// What tells whether the writer that left a commit record or a lock file still runs.

#include <string>

namespace zorvane {

//! The name this machine gives itself, or "?" when it gives none: commit records and
//! lock files name the host of their owner by it.
std::string hostName();

//! Whether process `pid` of host `host` has ended, as far as this host can tell: only a
//! process of this host can be looked up (an id that no process has means it ended); a
//! process of another host, or an id that is no process id, counts as running.
bool processEnded(const std::string& host, long pid);

//! Whether `error`, from `flock`, says that the file system keeps no locks at all (a
//! network file system without a lock service, some FUSE ones), rather than that the
//! lock is held or the call failed otherwise.
bool locksNotKept(int error);

}  // namespace zorvane
