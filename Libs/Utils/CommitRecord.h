#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zorvane {

//! The name this machine gives itself, or "?" when it gives none: commit records and
//! project locks name the host of their owner by it.
std::string hostName();

//! The record on disk that makes the replacement of a set of files one commit, the way a
//! database journal does. `StagedFiles` keeps one while it holds staged files:
//!
//! - it is created (hidden, ".zvcommit-" and a unique tag) in the folder of the file the
//!   set belongs to (its anchor, a project file), before the first staged file is written,
//!   and lists every (staged file, target) pair as it is staged; the staged names carry
//!   the record's tag, so that each set has names of its own;
//! - `mark_committed` appends the commit line once every staged file is complete and on
//!   disk: that line is the commit point;
//! - the renames follow, and the record is removed when they are done.
//!
//! A process that ends in the middle (a kill, a crash, a power loss) leaves the record.
//! `recover` then finishes its work at the next open: without the commit line the staged
//! files are removed and the targets are the whole earlier set; with it every staged
//! file still there is renamed over its target, giving the whole new set.
//!
//! The owner holds an exclusive lock on its record while it lives, so that a second
//! process (or a second set in the same process) never recovers a commit that is still
//! going; where the file system has no locks, the owner's host name and process id
//! decide. Paths are kept relative to the record's folder, so a project folder that was
//! moved as a whole still recovers.
//!
//! A folder received from elsewhere may hold a forged record: `recover` acts only on
//! pairs inside the record's own folder tree once links are resolved, and only on the
//! names `check` accepts; a record naming anything else is refused whole and reported.
//!
//! Not for sharing between threads (`StagedFiles` serialises its use).
class CommitRecord {
 public:
  //! What `recover` did with one record.
  struct Recovery {
    //! The record's file.
    std::string record;
    //! The file the set belonged to, absolute (empty for a refused record).
    std::string anchor;
    //! True: the set was completed (the new files are in place); false: it was undone
    //! (the earlier files are kept).
    bool completed = false;
    //! Not empty when it could not be finished (a rename or a removal failed):
    //! "<file>: <reason>"; the record stays for the next try.
    std::string failure;
    //! True when its owner still runs and is putting the new files in place (past the
    //! commit point): the files are a mix until it ends. Nothing was done.
    bool going = false;
    //! "process <pid> on <host>" of a going record.
    std::string owner;
    //! Not empty when the record was refused and left alone: why.
    std::string refused;
  };

  CommitRecord() = default;
  //! Closes the record and leaves it on disk (see `close`).
  ~CommitRecord();
  CommitRecord(const CommitRecord&) = delete;
  CommitRecord& operator=(const CommitRecord&) = delete;

  const std::string& path() const { return path_; }
  //! The record's unique tag (the end of its name), which its staged names carry.
  const std::string& tag() const { return tag_; }

  //! Creates a new record in `folder` for a set belonging to `anchor` (absolute names).
  //! This and the other writes throw std::runtime_error holding the system's reason.
  void open(const std::string& folder, const std::string& anchor);
  //! Lists the pair (`staged`, `target`), absolute names, in the record.
  void add(const std::string& staged, const std::string& target);
  //! Makes the pairs listed so far a commit, durably (the record and its folder are
  //! flushed to disk before and after the commit line).
  void mark_committed(size_t count);
  //! Removes the record from disk and closes it. Returns 0, or the error number of a
  //! failed flush of its folder (the removal may then not last a power loss).
  int remove();
  //! Closes the record, leaving it on disk for `recover` (also its lock goes).
  void close();

  //! Whether a listed pair (absolute staged name, absolute target, both in one folder
  //! inside the record's) is one that the record's writer makes: `tag` is the record's
  //! tag, `version` the version of its format (1: records of earlier builds, whose
  //! staged names carry no tag).
  using PairCheck =
      std::function<bool(const std::string& staged, const std::string& target, const std::string& tag, int version)>;

  //! Finishes the records that ended processes left in `folder` (none that a living owner
  //! holds), oldest first, and says what was done with each. A record that cannot be
  //! finished stays for the next try. Records are only read here: on a folder that
  //! cannot be written the renames fail and say so.
  static std::vector<Recovery> recover(const std::string& folder, const PairCheck& check);

 private:
  void append(const std::string& line);

  int fd_ = -1;
  std::string path_;
  std::string folder_;
  std::string tag_;
};

}  // namespace zorvane
