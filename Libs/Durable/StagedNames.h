#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace zorvane {

//! One hidden name that a set of this process (`StagedFiles`) made, the file it holds as
//! the set's, and what became of its content. Safe to use from many threads.
//!
//! The name lies in the target's folder, which other users may write: another user can
//! rename a file or a link of theirs over it at any moment. So it is never opened by name
//! to be written: a write in place goes through a descriptor whose file was checked to be
//! the set's, and the set's commit takes only the file whose device and inode it knows.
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

  //! The file `path` (absolute) that the set created, with its device and inode, and the
  //! mode it is to have once committed (`mode`; the file may be more open while writers
  //! write it: a umask that leaves the owner no write right must not stop them).
  StagedName(std::string path, unsigned long long device, unsigned long long inode, unsigned mode);

  const std::string& path() const { return path_; }
  State state() const { return state_.load(); }
  unsigned mode() const { return mode_; }
  //! Whether a file of `device` and `inode` is the one the name holds as the set's: the
  //! one the set made, or the one the last write in place put there.
  bool holds(unsigned long long device, unsigned long long inode) const;

  //! Starts a write in place: the descriptor of the set's file, open for writing and
  //! emptied, when no other write of it is going and the name still holds that file; else
  //! -1 with errno EBUSY (another write is going), ESTALE (the name holds another file, a
  //! link or something else put there since) or the system's reason, and nothing changed.
  //! The caller closes the descriptor.
  int begin_write();
  //! The write begun replaced the set's file by one of its own (renamed over the name from
  //! a private folder): that one, of `device` and `inode`, is the set's file from now on.
  void replaced(unsigned long long device, unsigned long long inode);
  //! Ends the write that `begin_write` started. The writer empties the file of a write
  //! that failed (`written` false) through its descriptor: what it got written is no
  //! content of the set's, and would keep the room a full disk lacks.
  void end_write(bool written);

 private:
  //! Opens the name for writing when it still holds the set's file; -1 otherwise (errno
  //! as `begin_write` gives it).
  int open_own() const;

  std::string path_;
  unsigned mode_ = 0;
  mutable std::mutex identity_mutex_;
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
//! (`StagedName::begin_write`), whose descriptor is `fd`; null when it is not listed. A
//! listed name that cannot be written in place is given with `fd` -1 and errno saying why.
std::shared_ptr<StagedName> claim(const std::string& path, int& fd);
//! Whether `path` has the form of a hidden name that a set stages (".running.", a
//! record's tag, "." and the rest) and no set of this process lists it: a write that
//! finds one (a late write of a set that was discarded or committed meanwhile) must not
//! make it by other means, or it would stay, listed by no record.
bool unlisted(const std::string& path);

}  // namespace StagedNames

}  // namespace zorvane
