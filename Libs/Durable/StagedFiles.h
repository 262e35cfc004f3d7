#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zorvane {

class CommitRecord;
class StagedName;
class WriterLock;

//! Replaces a set of files as one commit: each new file is written under a hidden name
//! beside its target, and `commit` puts them all in place only once every one was
//! written. A write that fails half-way through the set (a full disk, a folder that
//! cannot be written) leaves every target as it was, and so does a process that ends
//! before the commit; one that ends during the commit's renames leaves a commit record
//! (`CommitRecord`) from which the next open (`recover`) completes the set. Either way
//! the files that are read next are all of the earlier set or all of the new one, never
//! a mix of two runs.
//!
//! The hidden name is ".running.", the tag of the set's record, "." and the target's
//! file name, in the target's folder (the same filesystem, so the final renames cannot
//! fail for lack of space, and writers that choose their format by the extension write
//! the same format); a name that would pass the folder's file name limit keeps its end
//! and a hash (`hiddenName`). Each set thus has names of its own: it creates them
//! exclusively when it stages them, and recovery acts only on the names the record's own
//! set made, never on another writer's files of the same targets. Targets are taken as
//! absolute names when staged, so the current folder may change before the commit. A
//! target that is a symbolic link is replaced by the new file, never written through.
//!
//! The set belongs to an anchor, a file whose folder holds the set's own commit record
//! and which the recovery messages name: the project file the set goes with (every open
//! of a project recovers its folder); without one, the first target. Targets may lie in
//! any folder: each folder the set writes keeps a record of its own pairs, and the set's
//! own record is its one commit point (see `CommitRecord`), so a save that writes beside
//! the project and into a sibling folder (after a Save As there, or an output folder
//! "../groomed") is all-or-nothing in every folder.
//!
//! Two writers of one project must not stage at once: they take the project's lock
//! (`ProjectLock`) first, then recover, then compare and stage. Two writers of different
//! projects that write the same folder (two project files in one folder share their
//! output folders) are kept apart by the lock of each folder written (a `WriterLock` on
//! the lock file ".zvlock.folder" in it), which the set takes when it first stages into
//! the folder and holds until it is committed or discarded; a second writer is refused at
//! once, never waiting, so two writers can never wait on each other.
//!
//! A writer that saves a hidden name through `AtomicSave` writes it in place (see
//! `StagedNames`), and the commit flushes the set's files as one batch, each folder once,
//! and looks for leftovers in each folder once: a set is written in a time in proportion
//! to its number of files, however many the folders hold.
//!
//! Staged files that are never committed are removed by `discard` and by the destructor.
//! `stage`, `write` and `write_as` may be called from many threads at once; `commit` and
//! `discard` from one, after the writes.
class StagedFiles {
 public:
  //! What `recover` found in a folder.
  struct Recovered {
    //! How many sets it finished (completed or undone).
    int finished = 0;
    //! The warning of the first set that could not be completed: its targets are a mix
    //! of its earlier and its new files until a later open completes it.
    std::string incomplete;
    //! The message of the first set whose living owner is putting its new files in
    //! place: the files are a mix until it ends (nothing was done with it).
    std::string going;
  };

  StagedFiles();
  //! A set belonging to `anchor` (see above).
  explicit StagedFiles(const std::string& anchor);
  ~StagedFiles();
  //! A copy starts empty: staged files belong to the set that staged them, which alone
  //! commits or removes them (an object holding a set can still be copied).
  StagedFiles(const StagedFiles& other);
  StagedFiles& operator=(const StagedFiles&) = delete;

  //! Sets the anchor of a set that has nothing staged yet (ignored otherwise).
  void set_anchor(const std::string& anchor);

  //! The hidden name that the new content of `target` is written to by the set whose
  //! record has `tag`.
  static std::string staged_name(const std::string& target, const std::string& tag);

  //! Adds `target` to the set (once, however often it is staged), creates its hidden name
  //! (empty, exclusively) and returns it, to write the new content to. The first file of
  //! a set first completes what an ended process left in the anchor's folder, and the
  //! first file staged into each folder takes that folder's lock and completes what was
  //! left there. Throws std::runtime_error "Unable to write file: <target> (<reason>)"
  //! before anything is written when the target's name passes its folder's limit ("File
  //! name too long"), when an earlier interrupted save there could not be completed, when
  //! the target's folder does not exist outside the anchor's, and when the folder's lock,
  //! a record or the hidden file cannot be made; ProjectBusy ("Another run or save of
  //! <anchor> is writing into <folder> (process <pid> on <host>); try again when it ends")
  //! when another set holds the folder.
  std::string stage(const std::string& target);

  //! Stages `target` and has `write` fill its hidden name. A failure passes with its
  //! message naming `target` where it named the hidden file (`write_as`).
  void write(const std::string& target, const std::function<void(const std::string& staged)>& write);

  //! Runs `write` on the hidden name of `target`, staged beforehand (for writes in
  //! parallel loops). An exception from `write` passes as the same standard type
  //! (std::invalid_argument, std::runtime_error, else std::runtime_error) with the
  //! hidden name replaced by `target` in its message. Throws std::runtime_error
  //! "Unable to write file: <target> (it was not staged)" for a target of no stage call.
  void write_as(const std::string& target, const std::function<void(const std::string& staged)>& write) const;

  //! Puts every staged file in place of its target, in staging order, and empties the
  //! set. Every target is checked first, so that a target that cannot be replaced (a
  //! folder stands in its place, a staged file is missing or was never written, or holds
  //! a file that the set's writers did not write: another process put it there, "another
  //! process put a file of its own at its staged name <staged>; make sure that nobody else
  //! writes into <folder> and save again"; another user's file in a sticky folder, an
  //! immutable or append-only file or folder, a read-only file system) fails before any
  //! file was replaced; the staged files are then kept for the caller to discard. Every
  //! staged file (checked as it is flushed, by device and inode, and given the mode the
  //! umask gave it), its folder and the record are flushed to disk before the first
  //! rename, the folders after the last. Throws std::runtime_error "Unable to write
  //! file: <target> (<reason>)"; a rename that fails after the first (which the checks
  //! make all but impossible) stops the renames and leaves the record for the next open
  //! to complete. Temporary files that writers ended by a kill left beside staged names
  //! in the targets' folders are removed.
  void commit();

  //! Removes the staged files that exist and empties the set; the targets are untouched.
  void discard();

  bool empty() const;

  //! Completes or undoes what ended processes left in `folder` (see `CommitRecord`) and
  //! says so: a warning naming the set's anchor and whether its new files are in place
  //! or its earlier files were kept, that it could not be completed, or naming a record
  //! that was refused (it names files no save of the folder makes). A set whose owner
  //! still puts its files in place is only reported in the result.
  static Recovered recover(const std::string& folder);

  //! Test hook: `stop(point)` is called at each point of a commit where a process could
  //! end: 0 after the checks and before the commit point, k = 1..n before the k-th of n
  //! renames (in every folder, in staging order), n + 1 after the last rename and before
  //! the records are removed, n + 1 + j after the j-th of the m records of other folders
  //! is removed and before the set's own record goes. A hook that
  //! throws stands for the end of the process there: the set is left on disk as an ended
  //! process leaves it (the exception passes). Null removes the hook. The tests of the
  //! real program install one from a library they preload (Testing/Support).
  static void set_stop_hook(std::function<void(size_t point)> stop);

 private:
  //! A folder the set writes, with its links resolved: its lock, and the record that
  //! lists its pairs.
  struct Folder {
    std::string resolved;
    std::unique_ptr<WriterLock> lock;
    //! The record of this folder when it is not the anchor's (else the set's own).
    std::unique_ptr<CommitRecord> own_record;
    CommitRecord* record = nullptr;
    Folder();
    ~Folder();
  };

  //! The longest file name `folder` takes.
  size_t name_limit(const std::string& folder);
  //! The folder of the absolute target `absolute` (named `target`), locked, recovered and
  //! given its record at its first stage.
  Folder& folder_of_target(const std::string& absolute, const std::string& target);
  //! Removes the records (those of other folders first) and lets the folders go.
  void remove_records();
  //! Forgets the set without touching the disk (the records are closed and stay; the
  //! folders' locks go, as with an end of the process).
  void abandon();
  //! Empties the list of staged files, whose names writers no longer write in place.
  void forget_files();

  mutable std::mutex mutex_;
  std::string anchor_;
  //! The set's own record, in the anchor's folder.
  std::unique_ptr<CommitRecord> record_;
  //! The anchor (absolute) and its folder with links resolved, once the record exists.
  std::string record_anchor_;
  std::string root_;
  //! In the order of their first stage.
  std::vector<std::unique_ptr<Folder>> folders_;
  //! Each folder of `folders_` under every name (absolute, links unresolved) staged into.
  std::unordered_map<std::string, Folder*> folder_names_;
  //! The longest file name each folder staged into takes (asked once per folder).
  std::unordered_map<std::string, size_t> name_limits_;
  struct Entry {
    std::string staged;  // absolute
    std::string target;  // absolute
    std::string named;   // the target as it was given, for messages
    // The file `stage` created and what became of it (null where it could not create it).
    std::shared_ptr<StagedName> name;
  };
  //! Whether the staged file opened as `fd` is the one `entry`'s writers wrote (and gives
  //! it its mode): 0, else a number of its own (see `syncFiles`). Called from many threads.
  static int holdsItsFile(const Entry& entry, int fd);
  //! In staging order.
  std::vector<Entry> files_;
  //! The index in `files_` of each absolute target.
  std::unordered_map<std::string, size_t> by_target_;
};

}  // namespace zorvane
