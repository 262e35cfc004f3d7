#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zorvane {

//! The record on disk that makes the replacement of a set of files one commit, the way a
//! database journal does. `StagedFiles` keeps one per folder its set writes:
//!
//! - the set's own record is created (hidden, ".zvcommit-" and a unique tag) in the folder
//!   of the file the set belongs to (its anchor, a project file) before the first staged
//!   file is written; the record of each other folder the set writes is created there
//!   when the set first writes into it, and names the set's own record (its folder and
//!   tag), which lists it before it exists (the way a database's super-journal lists the
//!   journals of a transaction over several files);
//! - each record lists the (staged file, target) pairs of its folder as they are staged;
//!   the staged names carry the tag of their record, so that each set has names of its
//!   own;
//! - `mark_committed` appends the commit line to the set's own record once every staged
//!   file and every record is complete and on disk: that line is the commit point of the
//!   whole set;
//! - the renames follow, in every folder; then the records of the other folders are
//!   removed, and the set's own record last.
//!
//! A process that ends in the middle (a kill, a crash, a power loss) leaves the records.
//! `recover` then finishes the work at the next open: without the commit line the staged
//! files are removed and the targets are the whole earlier set; with it every staged file
//! still there is renamed over its target, giving the whole new set. The set's own record
//! finishes the records it lists first; the record of another folder found on its own
//! goes forward when the set's record is committed, back when that record is gone from
//! its folder or not committed and its owner ended. While a folder that the set's record
//! lists cannot be reached (not mounted, moved, a link whose target is away), a committed
//! set is left as it is and reported as not completed, its record kept until every record
//! it lists is finished; so is a record of another folder while the folder of its set's
//! record cannot be reached.
//!
//! Records find each other from their folder as it now lies and from the name it was
//! reached by (a folder moved to another disk and linked back). Each names the folders
//! of the others by device and inode as well (a "folder" line, which earlier builds pass
//! over): a folder under the expected name that holds no record counts as the set's only
//! when it is that folder; any other (an empty mount point, a link that leads elsewhere,
//! a copy put back) is away, and a staged file is removed only when its set is known to
//! be undone. The set's own record notes each record of another folder that was finished
//! ("finished <tag>") before that record goes, so that a later recovery tells a finished
//! folder from one that lost its record (put back from a backup), which it names as
//! unconfirmed. A folder gone for good is given up by making it again with an empty file
//! ".zvgone-<tag>" in it (the refusal says so): the set then goes on without it. The
//! set's own recovery removes that file from the folders it lists once it is finished;
//! one in the folder of the set's own record (which several records may name) stays.
//! Nothing is renamed for a set that this user cannot put in place whole (another user's
//! files in a sticky folder: that user is named as the one who can finish it).
//!
//! The owner holds an exclusive lock on each record while it lives, so that a second
//! process (or a second set in the same process) never recovers a commit that is still
//! going; where the file system keeps no locks, the owner's host name and process id
//! decide (a record of another host then counts as living, and is said to be). Paths
//! are kept relative to the record's folder, so a project folder that was moved as a
//! whole (with the other folders its sets write, where they lie beside it) still
//! recovers.
//!
//! A folder received from elsewhere may hold a forged record: `recover` acts only on
//! pairs inside the record's own folder tree once links are resolved, and only on the
//! names `check` accepts; a record naming anything else is refused whole and reported.
//! A record of another folder acts only on its own pairs, and only when the set's record
//! it names lists it in return (or is gone); a set's record acts on the records it lists
//! only when they name it in return.
//!
//! Not for sharing between threads (`StagedFiles` serialises its use).
class CommitRecord {
 public:
  //! What `recover` did with one record.
  struct Recovery {
    //! The record's file.
    std::string record;
    //! The file the set belonged to, absolute (empty for a refused or unread record).
    std::string anchor;
    //! True: the set was completed (the new files are in place); false: it was undone
    //! (the earlier files are kept). With a failure: what was to be done (true also when
    //! that cannot be told, as for a record of the set that cannot be read).
    bool completed = false;
    //! Not empty when it could not be finished (a rename or a removal failed, or a
    //! record of the set cannot be read): "<file>: <reason>"; the record stays for the
    //! next try.
    std::string failure;
    //! True when its owner still runs and is putting the new files in place (past the
    //! commit point): the files are a mix until it ends. Nothing was done.
    bool going = false;
    //! "process <pid> on <host>" of a going record.
    std::string owner;
    //! A going record of another host where the file system keeps no locks: this host
    //! cannot tell whether its owner still runs.
    bool owner_unchecked = false;
    //! The host of `owner`.
    std::string owner_host;
    //! Not empty when the record itself cannot be read: the user who owns the file, who
    //! can finish it (`failure` says why it cannot be read).
    std::string unread_by;
    //! Not empty when the record was refused and left alone: why.
    std::string refused;
    //! Not empty when the set could not be finished because it is another user's (a
    //! sticky folder lets only a file's owner replace it): that user, who can.
    std::string owned_by;
    //! Of a completed set: the folders it wrote that held no record of it and that its
    //! record does not say were finished (a folder put back from a backup, one given up
    //! for good): whether their files are the new ones cannot be told.
    std::vector<std::string> unconfirmed;
    //! True when the folder itself cannot be listed: whether it holds records cannot be
    //! told (`record` is the folder, `failure` says why, `unread_by` names its owner when
    //! that can be told). Nothing was done there.
    bool unlisted = false;
  };

  CommitRecord() = default;
  //! Closes the record and leaves it on disk (see `close`).
  ~CommitRecord();
  CommitRecord(const CommitRecord&) = delete;
  CommitRecord& operator=(const CommitRecord&) = delete;

  const std::string& path() const { return path_; }
  //! The record's unique tag (the end of its name), which its staged names carry.
  const std::string& tag() const { return tag_; }
  //! How many pairs it lists.
  size_t count() const { return count_; }

  //! Creates a new record in `folder` for a set belonging to `anchor` (absolute names).
  //! This and the other writes throw std::runtime_error holding the system's reason.
  void open(const std::string& folder, const std::string& anchor);
  //! Creates the record of another folder of the set whose own record is `primary`:
  //! `folder` as the set writes it, `resolved` the same folder with its links resolved,
  //! `primary_folder` the folder of `primary` resolved. `primary` lists it first.
  void open_in_other_folder(const std::string& folder, const std::string& resolved, const std::string& anchor,
                            CommitRecord& primary, const std::string& primary_folder);
  //! Lists the pair (`staged`, `target`), absolute names, in the record.
  void add(const std::string& staged, const std::string& target);
  //! Makes the record and its folder durable (a record of another folder, before the
  //! commit point).
  void flush();
  //! Makes the pairs listed so far a commit, durably (the record and its folder are
  //! flushed to disk before and after the commit line). `count` is the number of pairs
  //! this record lists.
  void mark_committed(size_t count);
  //! Notes in the set's own record that `other`, the record of another folder, is
  //! finished (its files are in place), before it is removed.
  void mark_finished(const CommitRecord& other);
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
  //! finished stays for the next try. Records are only read here (but for the line that
  //! notes a finished record of another folder): on a folder that cannot be written the
  //! renames fail and say so. A folder that exists but cannot be listed is searched by
  //! the names of its open-sets files (`OpenSets`); where those cannot be read either,
  //! it gives one `unlisted` recovery.
  static std::vector<Recovery> recover(const std::string& folder, const PairCheck& check);

  //! A set whose record in a folder has a living owner.
  struct Writer {
    //! The file the set belongs to, absolute.
    std::string anchor;
    //! "process <pid> on <host>".
    std::string owner;
  };
  //! The first set found in `folder` whose owner still runs, passing over the record with
  //! the tag `except` (the asking set's own, which its owner holds too); false when there
  //! is none.
  static bool living_writer(const std::string& folder, Writer& writer, const std::string& except);

 private:
  //! `anchor` as the record names it (relative to `folder`), `link` its line naming the
  //! set's own record ("" for that record), `announce` lists it there.
  void create(const std::string& folder, const std::string& anchor, const std::string& link,
              const std::function<void(const std::string& tag)>& announce);
  void append(const std::string& line);
  //! Adds `tag` to the open sets of `folder` (`OpenSets`) before the record is made, and
  //! again once it is made when a recovery removed that file meanwhile; throws where the
  //! tag cannot be added and the folder cannot be listed.
  void note_open(const std::string& folder, const std::string& tag);
  void confirm_open(const std::string& folder);

  int fd_ = -1;
  int open_sets_fd_ = -1;
  std::string open_sets_tag_;
  std::string path_;
  std::string folder_;
  std::string tag_;
  size_t count_ = 0;
};

}  // namespace zorvane
