#pragma once

// The durability subsystem (zorvane_durable): how the program replaces files so that no
// end of a process leaves a mix, how it keeps writers apart, and how it reads what comes
// from outside. Each class says the rest in its own header.
//
// What it guarantees:
// - A file saved through `AtomicSave` is, after a crash, a kill or a full disk at any
//   moment, the old file or the whole new one: written in a private folder of the save
//   inside the target's folder, flushed, renamed over it. A target that is a link is
//   replaced, never written through.
// - In a folder that other users may write (a lab's shared folder, where any member can
//   rename a link of theirs over a name at any moment), no name another user can replace
//   is opened by name to be written: writers write through the descriptor of a file that
//   was made or checked (`DescriptorStream`), or, where a writer opens its file by name
//   (ITK, VTK), in a private folder (`PrivateFolder`) that they reach through its
//   descriptor. A set commits only the files its writers wrote, told by device and inode:
//   a file another process put at a hidden name is refused, naming the folder.
// - A result of several files (`StagedFiles`: a groom's, an optimizer's, a save's) is one
//   commit: the next open finds every file of the earlier set or every file of the new
//   one, also when the set spans several folders (a Save As into another folder, output
//   folders beside the project's), because each folder keeps a record of its part
//   (`CommitRecord`) and one record is the commit point of the whole set. Writers write
//   the set's hidden names in place (`StagedNames`), and the commit flushes them as one
//   batch: a set takes time in proportion to its files, however full its folders are. A
//   set that replaces an earlier one frees the earlier files after its renames, in
//   parallel (`ReplacedFiles`), not one by one within the renames.
// - Writers are kept apart: one lock per project (`ProjectLock`) and one per folder a set
//   writes (`WriterLock`), taken at once and never waited for, so a second writer is
//   refused with who holds the lock, and two writers can never wait on each other. A
//   lock file that a killed writer left keeps no other writer out, also another user's
//   in a folder they share; where it cannot be taken over, the refusal names it, its
//   owner and what to do. Writers of builds before open-file-description locks, which
//   lock with `flock` alone, are kept out too (see below).
// - What readers see: the open of a project first finishes what ended processes left in
//   the folders of every file it names; it refuses (says so instead of reading a mix, and
//   the project is not reported as loaded) a set that a living process is putting in
//   place, and a set that cannot be completed here (a folder that cannot be written, a
//   record this user cannot read, another user's files in a sticky shared folder, naming
//   who can complete it; a folder of the set that is not there, or a folder under its
//   name that is not the one the set wrote, naming it and how to give it up if it is gone
//   for good, until it is back), and a folder whose records it cannot list (whether a
//   save was interrupted there cannot be checked). A folder this user may enter but not
//   list (a drop folder) is searched by the names that writers keep in it while their
//   sets are open (`OpenSets`: this user's and the folder owner's), so it still serves
//   as an output folder. A folder of a set is known by its
//   record, wherever the folder now lies (moved and linked back), and else by the device
//   and inode the set's records name: an empty mount point or a link that now leads
//   elsewhere is away, not a folder whose part of the set is finished.
// - A set is committed only once every target is known to be replaceable by its writer
//   (not another user's file in a sticky folder, not immutable or append-only, not on a
//   read-only file system): a refusal comes while nothing is replaced.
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
// - Builds before open-file-description locks took `flock` alone: on the project's lock
//   file, on each commit record and on each folder a set writes (its descriptor). On
//   Linux `flock` and open-file-description locks do not see each other, so every lock
//   here is both (`FileLock`): `flock` on the descriptor that holds the other lock, and
//   on the folder's descriptor beside the folder's lock file; a holder counts as gone
//   only when both are free. The `flock` half may go once no writer of those builds can still
//   share a folder with this one (a cluster module or an installed copy of an earlier
//   release); until then it stays, and where `flock` does not work (NFS, on a folder or
//   a file open for reading only) the other lock stands alone.
// - Network file systems: every lock that network file systems keep between hosts is an
//   open-file-description lock on a file, never on a folder (`FileLock`): the project's
//   lock file, the lock file ".zvlock.folder" of each folder a set writes, each commit
//   record, opened for reading and writing for an exclusive lock (a record or lock file
//   this user may only read is locked shared, which shows that no writer holds it). On
//   NFS (version 3 and later) that gives:
//   - Locks hold between hosts while the server's lock service runs. A share mounted
//     "nolock" keeps them per host, and nothing here detects that.
//   - A killed writer's locks go with it, so a record it left is finished at the next
//     open on any host. A host that crashes keeps its locks until the server lets them
//     go (version 4: when the host's lease ends; version 3: when the host boots again):
//     until then its sets are refused as going.
//   - The commit point and the renames are the server's, whole or not done; flushes of
//     files and folders reach the server's disk unless the share is exported "async".
//   - Where locks fail (ENOLCK, EOPNOTSUPP, ENOSYS: no lock service; EBADF: a lock
//     refused for the way the file is open; EINVAL: a kernel or an emulation layer
//     without open-file-description locks) lock files made exclusively (which NFS does
//     on the server) stand in, said once in a warning. A lock file whose writer of this
//     host and PID namespace is shown to have ended (no process has its id, the one that
//     has it started at another time, or the host booted since) is taken over under
//     "<lock>.break" by one writer only; a writer of another PID namespace (a container
//     that shares the host's name) is never taken for an ended one: the refusal says how
//     to release its lock. What a writer on another host left (its lock file, its
//     records) this host cannot check: the refusal names the host and how to release
//     them (remove the lock file; open the project on that host), and who may remove a
//     file that this user may not.
//   - Temporary files of `AtomicSave` carry a hash of their host's name and PID
//     namespace, and their process id: a save going on on another host, or in another
//     container of this host, is never taken for one that a killed process left (hosts
//     that share a folder must not share a name).
//   - A commit record names its owner's host and process id, not its PID namespace:
//     where locks are not kept, a record that a living writer of another container with
//     the same host name is putting in place is judged by that process id here.
// - Readers take no lock: a read that starts before a writer's commit point reads the
//   earlier files whole, but a read still going on while that writer renames its files
//   may see some of each; a reader that opens the project once the commit point is past
//   is refused until the writer ends. Their recovery acts on a record only under its
//   owner's lock; a record that a writer has made and not yet locked (an instant) has no
//   head yet and is told by the process id its name carries, which only this host can
//   check: a reader on another host may remove it in that instant, and the writer, which
//   checks after its lock that the name still leads to its file, then makes its record
//   again under a new name.
// - Within one process the locks are not re-entrant, and classes are shared between
//   threads only as their headers say.
