#pragma once

// The durability subsystem (zorvane_durable): how the program replaces files so that no
// end of a process leaves a mix, how it keeps writers apart, and how it reads what comes
// from outside. Each class says the rest in its own header.
//
// What it guarantees:
// - A file saved through `AtomicSave` is, after a crash, a kill or a full disk at any
//   moment, the old file or the whole new one: written beside the target, flushed,
//   renamed over it. A target that is a link is replaced, never written through.
// - A result of several files (`StagedFiles`: a groom's, an optimizer's, a save's) is one
//   commit: the next open finds every file of the earlier set or every file of the new
//   one, also when the set spans several folders (a Save As into another folder, output
//   folders beside the project's), because each folder keeps a record of its part
//   (`CommitRecord`) and one record is the commit point of the whole set. Writers write
//   the set's hidden names in place (`StagedNames`), and the commit flushes them as one
//   batch: a set takes time in proportion to its files, however full its folders are.
// - Writers are kept apart: one lock per project (`ProjectLock`) and one per folder a set
//   writes (`WriterLock`), taken at once and never waited for, so a second writer is
//   refused with who holds the lock, and two writers can never wait on each other.
// - What readers see: the open of a project first finishes what ended processes left in
//   the folders of every file it names; it refuses (says so instead of reading a mix) a
//   set that a living process is putting in place, and a set that cannot be completed
//   here (a folder that cannot be written, a record this user cannot read, naming who
//   can complete it; a folder of the set that is not there, naming it, until it is back),
//   and a folder whose records it cannot list (a save left there cannot be checked).
// - Input from elsewhere: a record or a lock file of a received folder acts on nothing
//   outside its own folder, and the names it gives are shown without control characters
//   (`ShownText`); outside files are read only as regular files up to a stated size
//   (`RegularFile`); paths are compared by whole components (`PathJoin`), hidden names
//   kept within the file system's name limit (`HiddenNames`).
//
// Where it stops:
// - Power loss: durability rests on flushing files and folders (`FileSync`). A folder
//   flush that fails is reported; a file system or disk that acknowledges a flush it
//   did not do may lose the last commit or keep a record for the next open to finish.
// - Network file systems: the locks hold between hosts only as far as the file system's
//   locks do (on NFS, while its lock service runs; a share mounted "nolock" keeps them
//   per host, and nothing here detects that). Where `flock` is refused (no locks at all)
//   lock files made exclusively stand in: a writer killed on another host leaves its lock
//   file and its records, which this host cannot check; the refusal names the host and
//   says how to release them (remove the lock file; open the project on that host).
// - Readers take no lock: a read that starts before a writer's commit point reads the
//   earlier files whole, but a read still going on while that writer renames its files
//   may see some of each; a reader that opens the project once the commit point is past
//   is refused until the writer ends. Their recovery acts on a record only under its
//   owner's lock; a record that a writer has made and not yet locked (an instant) has no
//   head yet and is told by the process id its name carries, which only this host can
//   check: a reader on another host may remove it in that instant, and that writer then
//   fails before it has written anything.
// - Within one process the locks are not re-entrant, and classes are shared between
//   threads only as their headers say.
