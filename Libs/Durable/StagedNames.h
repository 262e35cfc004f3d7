#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace zorvane {

//! One hidden name that a set of this process (`StagedFiles`) made, and what became of
//! its content. Safe to use from many threads.
class StagedName {
 public:
  enum class State {
    //! No write in place was made (a writer may have filled it by other means).
    Untouched,
    //! A write in place is going.
    Writing,
    //! The last write in place ended well.
    Written,
    //! The last write in place failed: the content is not the set's.
    Failed,
  };

  //! The file `path` (absolute) that the set created, with its device and inode.
  StagedName(std::string path, unsigned long long device, unsigned long long inode);

  const std::string& path() const { return path_; }
  State state() const { return state_.load(); }

  //! Starts a write in place: true, with the file emptied, when no other write of it is
  //! going and the name is still the regular file the set created (not a link, not
  //! another file put there since); false otherwise, and nothing changed.
  bool begin_write();
  //! Ends the write that `begin_write` started. A write that failed (`written` false)
  //! leaves the file empty again, as an unwritten one is.
  void end_write(bool written);

 private:
  //! Opens the name for writing when it is still the set's file; -1 otherwise.
  int open_own() const;

  std::string path_;
  unsigned long long device_ = 0;
  unsigned long long inode_ = 0;
  std::atomic<State> state_{State::Untouched};
};

//! The hidden names that the sets of this process made and have not yet put in place or
//! removed. A writer that saves one of them (`AtomicSave`) writes it in place: the name
//! is the set's own, made exclusively and not yet committed, and no reader takes it for
//! a target, so a write that fails half-way destroys nothing. It needs no temporary file
//! beside it and no flush of its own: the set's commit checks and flushes every file of
//! the set in one batch before it renames them. Safe to use from many threads.
namespace StagedNames {

//! Lists `name` under its path (a set, when it stages a file).
void add(const std::shared_ptr<StagedName>& name);
//! Forgets the name `path` (a set, when the file was put in place, removed or left).
void remove(const std::string& path);
//! The listed name `path`, exactly as the set gave it, with a write in place begun on it
//! (`StagedName::begin_write`); null when it is not listed or cannot be written in place.
std::shared_ptr<StagedName> claim(const std::string& path);
//! Whether `path` has the form of a hidden name that a set stages (".running.", a
//! record's tag, "." and the rest) and no set of this process lists it: a write that
//! finds one (a late write of a set that was discarded or committed meanwhile) must not
//! make it by other means, or it would stay, listed by no record.
bool unlisted(const std::string& path);

}  // namespace StagedNames

}  // namespace zorvane
