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

//! The PID namespace of this process (the number /proc/self/ns/pid names), or "" where
//! this host does not say. Containers that share a host name (and its boot) each have
//! their own: a process id means something only within its namespace.
std::string pidNamespace();

//! 8 hexadecimal digits that stand for host `host` and PID namespace `pid_namespace` in
//! temporary names (a hash of both): a save whose name carries another tag is one this
//! process cannot check, however its process id reads here.
std::string hostTag(const std::string& host, const std::string& pid_namespace);
//! The tag of this process's host and PID namespace, taken at each call: a process may be
//! given another name or namespace (a forked child in a container of its own).
std::string hostTag();

//! What tells a process of this host from a later one that got the same id (after a
//! reboot, or once the ids wrapped around) and from one of another PID namespace that has
//! the same number: when it started, in clock ticks after the boot (/proc/<pid>/stat),
//! the id of that boot (/proc/sys/kernel/random/boot_id), and its PID namespace. Each is
//! "" where this host does not say.
struct ProcessStart {
  std::string ticks;
  std::string boot;
  std::string pid_namespace;
};

//! When process `pid` of this host started, the boot id of this host, and the PID
//! namespace of this process (the one `pid` is a number of).
ProcessStart processStart(long pid);

enum class ProcessState {
  Running,
  Ended,
  //! This host cannot tell: a process of another host or of another PID namespace of
  //! this host, or a process of this host with that id runs but cannot be shown to be the
  //! one that started at `start` (nothing was recorded, or this user may not see when it
  //! started).
  Unknown,
};

//! Whether process `pid` of host `host`, which started at `start` (empty parts where the
//! line naming it said nothing), still runs: it ended when this host booted since, when
//! no process has its id, or when the process with its id started at another time. A
//! process of another PID namespace (`start` names one, and it is not this process's)
//! cannot be looked up here, whatever its id reads: Unknown, unless the host booted since.
ProcessState processState(const std::string& host, long pid, const ProcessStart& start);

//! The name of the user `uid`, or its number where it has none.
std::string userName(uid_t uid);

//! Whether `error`, from a lock call (`flock`, `fcntl`), says that the file system keeps
//! no locks (a network file system without a lock service, some FUSE ones), or none for
//! the way the file is open (EBADF: NFS emulates `flock` by locks that need a file open
//! for writing), rather than that the lock is held or the call failed otherwise.
bool locksNotKept(int error);

}  // namespace zorvane
