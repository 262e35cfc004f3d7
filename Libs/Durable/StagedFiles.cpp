#include "Durable/StagedFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>
#include <utility>

#include "Common/Logging.h"
#include "Durable/AtomicSave.h"
#include "Durable/CommitRecord.h"
#include "Durable/FileSync.h"
#include "Durable/HiddenNames.h"
#include "Durable/PathJoin.h"
#include "Durable/ProjectLock.h"
#include "Durable/ReplaceableTarget.h"
#include "Durable/ReplacedFiles.h"
#include "Durable/ShownText.h"
#include "Durable/StagedNames.h"
#include "Durable/WriterLock.h"

namespace zorvane {

namespace fs = boost::filesystem;

namespace {

const char* const kStagedPrefix = ".running.";

//! What `holdsItsFile` finds wrong with a staged file (numbers no system error has).
constexpr int kReplaced = -1;
constexpr int kUnwritten = -2;

[[noreturn]] void unableToWrite(const std::string& target, const std::string& reason) {
  throw std::runtime_error("Unable to write file: " + target + " (" + reason + ")");
}

std::string absoluteName(const std::string& name) {
  // An absolute name needs no current folder (which costs a system call to ask).
  const fs::path path(name);
  return (path.is_absolute() ? path : fs::absolute(path)).lexically_normal().string();
}

//! The longest file name `folder` takes (the usual limit where it cannot tell).
size_t nameLimit(const std::string& folder) {
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : kFileNameLimit;
}

//! `folder` with its links resolved (the part that exists); throws for the target
//! `named` when it cannot be.
std::string resolvedFolder(const std::string& folder, const std::string& named) {
  boost::system::error_code error;
  const fs::path canonical = fs::weakly_canonical(folder, error);
  if (error) unableToWrite(named, error.message());
  return canonical.string();
}

//! Names no save ever gives a target: the hidden files of the saves themselves. A record
//! listing one (a record installing a second record, say) is not a save's.
bool reservedName(const std::string& name) {
  for (const char* prefix : {kStagedPrefix, ".zvcommit-", ".zvcommit.", ".zvgone-", ".zvsave-", ".zvlock."}) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

//! Whether (`staged`, `target`), absolute names in one folder, is a pair that the set
//! of the record with `tag` made: the target's hidden name with that tag (version 1
//! records of earlier builds: without a tag).
bool madeByASave(const std::string& staged, const std::string& target, const std::string& tag, int version) {
  const fs::path path(target);
  const std::string name = path.filename().string();
  if (name.empty() || reservedName(name)) return false;
  const std::string prefix = version == 1 ? std::string(kStagedPrefix) : kStagedPrefix + tag + ".";
  if (version != 1 && tag.empty()) return false;
  const std::string folder = path.parent_path().string();
  // The limit of the folder where the set was written may differ from this one's (a
  // project copied to another file system): either shortened form is the set's.
  for (const size_t limit : {nameLimit(folder), kFileNameLimit}) {
    if (staged == (path.parent_path() / hiddenName(prefix, name, limit)).string()) return true;
  }
  return false;
}

//! The lock file of a folder that sets write into (a folder itself cannot be locked on
//! every file system): a name no project's lock has (those end with the project file's
//! name).
const char* const kFolderLock = ".zvlock.folder";

//! `text` with every `staged` replaced by `target`: a writer's message names the file the
//! user asked for, not its hidden name.
std::string withTarget(std::string text, const std::string& staged, const std::string& target) {
  for (size_t at = text.find(staged); at != std::string::npos; at = text.find(staged, at + target.size())) {
    text.replace(at, staged.size(), target);
  }
  return text;
}

std::function<void(size_t)>& stopHook() {
  static std::function<void(size_t)> hook;
  return hook;
}

void stopAt(size_t point) {
  if (stopHook()) stopHook()(point);
}

}  // namespace

StagedFiles::Folder::Folder() = default;
StagedFiles::Folder::~Folder() = default;

StagedFiles::StagedFiles() = default;

StagedFiles::StagedFiles(const std::string& anchor) : anchor_(anchor) {}

StagedFiles::StagedFiles(const StagedFiles& other) {
  std::lock_guard<std::mutex> lock(other.mutex_);
  anchor_ = other.anchor_;
}

StagedFiles::~StagedFiles() { discard(); }

void StagedFiles::set_anchor(const std::string& anchor) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (files_.empty() && !record_) {
    anchor_ = anchor;
  }
}

namespace {

//! The hidden name of `target` for the set of the record with `tag`, in a folder whose
//! names take at most `limit` bytes.
std::string stagedName(const std::string& target, const std::string& tag, size_t limit) {
  const fs::path path(target);
  return (path.parent_path() / hiddenName(kStagedPrefix + tag + ".", path.filename().string(), limit)).string();
}

}  // namespace

std::string StagedFiles::staged_name(const std::string& target, const std::string& tag) {
  return stagedName(target, tag, nameLimit(fs::path(target).parent_path().string()));
}

namespace {

//! Refuses to go on over what `recover` found: a set that could not be completed would
//! be completed later over this one, and one that a living owner puts in place is a mix.
void refuseUnfinished(const StagedFiles::Recovered& earlier, const std::string& target) {
  if (!earlier.incomplete.empty() || !earlier.going.empty()) {
    unableToWrite(target, earlier.incomplete.empty() ? earlier.going : earlier.incomplete);
  }
}

}  // namespace

size_t StagedFiles::name_limit(const std::string& folder) {
  const auto known = name_limits_.find(folder);
  if (known != name_limits_.end()) return known->second;
  return name_limits_[folder] = nameLimit(folder);
}

StagedFiles::Folder& StagedFiles::folder_of_target(const std::string& absolute, const std::string& target) {
  const std::string folder = folderOf(absolute);
  // Resolved once for each name of a folder: a set stages thousands of files into few.
  const auto named = folder_names_.find(folder);
  if (named != folder_names_.end()) return *named->second;
  const std::string resolved = resolvedFolder(folder, target);
  for (const auto& known : folders_) {
    if (known->resolved == resolved) {
      folder_names_[folder] = known.get();
      return *known;
    }
  }
  auto added = std::make_unique<Folder>();
  added->resolved = resolved;
  // Another set writing into the folder (a project beside this one with the same output
  // folder) would leave a mix of both: the first to write holds it until its end.
  added->lock = std::make_unique<WriterLock>();
  WriterLock::Holder held;
  const std::string lock_file = (fs::path(resolved) / kFolderLock).string();
  WriterLock::Outcome outcome = WriterLock::Outcome::Taken;
  try {
    outcome = added->lock->take_folder(resolved, lock_file, record_anchor_, held);
  } catch (const std::runtime_error& e) {
    unableToWrite(target, e.what());
  }
  const bool exists = outcome != WriterLock::Outcome::NoFolder;
  if (outcome == WriterLock::Outcome::Held) {
    // A lock file whose holder could not write its line names none: the other set's
    // record there does (in the anchor's folder this set's own record lies beside it).
    CommitRecord::Writer writer;
    if (held.holder.empty() && CommitRecord::living_writer(resolved, writer, record_->tag())) {
      held.holder = writer.anchor;
      held.process = writer.owner;
    }
    throw ProjectBusy(shownText("Another run or save" + (held.holder.empty() ? std::string() : " of " + held.holder) +
                                " is writing into " + resolved +
                                (held.process.empty() ? "" : " (" + held.process + ")") + "; try again when it ends" +
                                WriterLock::release_advice(held, lock_file)));
  }
  // What an ended process left in the folder is finished first, under its lock.
  if (exists) refuseUnfinished(recover(folder), target);
  if (resolved == root_) {
    added->record = record_.get();
  } else if (exists) {
    added->own_record = std::make_unique<CommitRecord>();
    try {
      added->own_record->open_in_other_folder(folder, resolved, record_anchor_, *record_, root_);
    } catch (const std::runtime_error& e) {
      unableToWrite(target, e.what());
    }
    added->record = added->own_record.get();
  } else if (pathInside(resolved, root_)) {
    // A folder that does not exist is left to the writer, which reports it in its own
    // words; listed in the set's own record, which acts on pairs below its folder.
    added->record = record_.get();
  } else {
    unableToWrite(target, std::strerror(ENOENT));
  }
  folders_.push_back(std::move(added));
  folder_names_[folder] = folders_.back().get();
  return *folders_.back();
}

std::string StagedFiles::stage(const std::string& target) {
  const std::string absolute_target = absoluteName(target);
  const std::string folder = folderOf(absolute_target);
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked before anything is written: a name the folder cannot take would fail only
  // at its rename, after the commit point, with the set half in place.
  const size_t limit = name_limit(folder);
  if (fs::path(absolute_target).filename().string().size() > limit) {
    unableToWrite(target, std::strerror(ENAMETOOLONG));
  }
  const auto known = by_target_.find(absolute_target);
  if (known != by_target_.end()) {
    return files_[known->second].staged;
  }
  if (!record_) {
    const std::string anchor = anchor_.empty() ? absolute_target : absoluteName(anchor_);
    // What an ended process left there is finished first: a set that could not be
    // completed would otherwise be completed later over this one.
    refuseUnfinished(recover(folderOf(anchor)), target);
    const std::string root = resolvedFolder(folderOf(anchor), target);
    auto record = std::make_unique<CommitRecord>();
    try {
      record->open(folderOf(anchor), anchor);
    } catch (const std::runtime_error& e) {
      unableToWrite(target, std::string("its commit record cannot be written: ") + e.what());
    }
    record_ = std::move(record);
    record_anchor_ = anchor;
    root_ = root;
  }
  Folder* written = nullptr;
  try {
    written = &folder_of_target(absolute_target, target);
  } catch (...) {
    // Nothing of the set yet: its record goes (a set that staged files keeps it for
    // `discard`).
    if (files_.empty()) remove_records();
    throw;
  }
  const std::string staged = stagedName(absolute_target, written->record->tag(), limit);
  // Listed before it exists, so that an end of the process never leaves it unlisted.
  try {
    written->record->add(staged, absolute_target);
  } catch (const std::runtime_error& e) {
    unableToWrite(target, std::string("its commit record cannot be written: ") + e.what());
  }
  // Made exclusively: a name that exists is no name of this set's. A folder that does not
  // exist is left to the writer, which reports it in its own words.
  struct stat st {};
  const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 && errno != ENOENT) unableToWrite(target, std::strerror(errno));
  std::shared_ptr<StagedName> name;
  if (fd >= 0) {
    ::fstat(fd, &st);
    // The file keeps the mode the umask gives it (as `cp` makes one), but its owner may
    // write it until the commit: under a umask such as 0277 a writer that opens it by
    // name would be refused a file that its own descriptor could write.
    const unsigned mode = st.st_mode & 07777;
    if ((mode & 0600) != 0600) (void)::fchmod(fd, mode | 0600);
    ::close(fd);
    name = std::make_shared<StagedName>(staged, static_cast<unsigned long long>(st.st_dev),
                                        static_cast<unsigned long long>(st.st_ino), mode);
    StagedNames::add(name);
  }
  by_target_.emplace(absolute_target, files_.size());
  files_.push_back({staged, absolute_target, target, std::move(name)});
  return staged;
}

void StagedFiles::write(const std::string& target, const std::function<void(const std::string& staged)>& write) {
  stage(target);
  write_as(target, write);
}

void StagedFiles::write_as(const std::string& target,
                           const std::function<void(const std::string& staged)>& write) const {
  const std::string absolute_target = absoluteName(target);
  std::string staged;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto known = by_target_.find(absolute_target);
    if (known != by_target_.end()) staged = files_[known->second].staged;
  }
  if (staged.empty()) unableToWrite(target, "it was not staged");
  try {
    write(staged);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(withTarget(e.what(), staged, target));
  } catch (const std::exception& e) {
    throw std::runtime_error(withTarget(e.what(), staged, target));
  }
}

void StagedFiles::abandon() {
  for (auto& folder : folders_) {
    if (folder->own_record) folder->own_record->close();
  }
  folders_.clear();
  folder_names_.clear();
  if (record_) record_->close();
  record_.reset();
  forget_files();
}

void StagedFiles::forget_files() {
  for (const auto& entry : files_) {
    if (entry.name) StagedNames::remove(entry.staged);
  }
  files_.clear();
  by_target_.clear();
}

void StagedFiles::remove_records() {
  // Those of the other folders first: one left without the set's own record is undone
  // by the next open of its folder, which with every file in place has nothing to undo.
  for (auto& folder : folders_) {
    if (folder->own_record) folder->own_record->remove();
  }
  folders_.clear();
  folder_names_.clear();
  if (record_) record_->remove();
  record_.reset();
}

int StagedFiles::holdsItsFile(const Entry& entry, int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return kReplaced;
  const auto device = static_cast<unsigned long long>(st.st_dev);
  const auto inode = static_cast<unsigned long long>(st.st_ino);
  if (!entry.name) {
    // Not made by the stage (its folder did not exist then): what the writer left.
    return 0;
  }
  // Only the file the stage made, or the one a write in place put there, is the set's:
  // another file renamed over the name since is no content of this set, however it reads.
  if (!entry.name->holds(device, inode)) return kReplaced;
  // Filled by other means than a write in place (written there by name): empty is unwritten.
  if (entry.name->state() == StagedName::State::Untouched && st.st_size == 0) return kUnwritten;
  if ((st.st_mode & 07777) != entry.name->mode()) (void)::fchmod(fd, entry.name->mode());
  return 0;
}

void StagedFiles::commit() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked before the first rename: once files are replaced, a failure would leave the
  // set half old and half new. What each staged name holds is checked as it is flushed.
  std::set<std::string> checked_folders;
  for (const auto& entry : files_) {
    const StagedName::State state = entry.name ? entry.name->state() : StagedName::State::Untouched;
    if (state == StagedName::State::Failed || state == StagedName::State::Writing) {
      // A write in place that failed or has not ended (also one of empty content).
      unableToWrite(entry.named, "its new content was not written");
    }
    boost::system::error_code error;
    if (fs::is_directory(fs::symlink_status(entry.target, error))) {
      unableToWrite(entry.named, "a folder has that name");
    }
    // A rename that this writer may not do (another user's file in a sticky folder, an
    // immutable or append-only file or folder, a read-only file system) would fail only
    // past the commit point, with the set half replaced and its record blocking others.
    const std::string folder = folderOf(entry.target);
    const ReplaceBlocker blocker =
        checked_folders.insert(folder).second ? replaceBlocker(entry.target) : targetReplaceBlocker(entry.target);
    if (blocker.blocked()) unableToWrite(entry.named, blocker.reason);
  }
  if (files_.empty()) {
    remove_records();
    return;
  }
  const size_t count = files_.size();
  try {
    stopAt(0);
  } catch (...) {
    abandon();
    throw;
  }
  // The files of an earlier set are freed after the renames, in parallel, not within
  // each rename.
  ReplacedFiles replaced;
  {
    std::vector<std::string> targets;
    targets.reserve(count);
    for (const auto& entry : files_) targets.push_back(entry.target);
    replaced.hold(targets);
  }
  // The new files are on disk, with their names, before the commit point; a failure
  // up to here keeps the staged files for the caller to discard.
  {
    std::vector<std::string> staged;
    staged.reserve(count);
    for (const auto& entry : files_) staged.push_back(entry.staged);
    size_t failed = 0;
    if (const int error = syncFiles(staged, failed, [&](size_t index, int fd) { return holdsItsFile(files_[index], fd); })) {
      const Entry& entry = files_[failed];
      if (error == kUnwritten || error == ENOENT) unableToWrite(entry.named, "its new content was not written");
      if (error == kReplaced || error == ELOOP || error == ENXIO) {
        unableToWrite(entry.named, "another process put a file of its own at its staged name " + entry.staged +
                                       "; make sure that nobody else writes into " + folderOf(entry.staged) +
                                       " and save again");
      }
      unableToWrite(entry.named, std::strerror(error));
    }
  }
  std::set<std::string> staged_folders;
  for (const auto& entry : files_) {
    if (staged_folders.insert(folderOf(entry.staged)).second) {
      if (const int error = syncFolder(folderOf(entry.staged))) {
        unableToWrite(entry.named, std::string("its folder cannot be flushed to disk: ") + std::strerror(error));
      }
    }
  }
  // So are the records of the other folders, which the commit line makes count too.
  for (const auto& folder : folders_) {
    if (!folder->own_record) continue;
    try {
      folder->own_record->flush();
    } catch (const std::runtime_error& e) {
      unableToWrite(files_.front().named, std::string("its commit record cannot be written: ") + e.what());
    }
  }
  try {
    record_->mark_committed(record_->count());
  } catch (const std::runtime_error& e) {
    unableToWrite(files_.front().named, std::string("its commit record cannot be written: ") + e.what());
  }

  // From here the set is the new one: a failure leaves the records for the next open.
  // A rename that fails stops the renames: the ones after it would put in place files
  // (the project file last) that name what is not there.
  const Entry* failed = nullptr;
  std::string failure;
  std::set<std::string> target_folders;
  std::string unflushed;
  try {
    for (size_t k = 0; k < count && !failed; ++k) {
      stopAt(k + 1);
      const Entry& entry = files_[k];
      if (std::rename(entry.staged.c_str(), entry.target.c_str()) != 0) {
        failed = &entry;
        failure = std::strerror(errno);
      }
      target_folders.insert(folderOf(entry.target));
    }
    replaced.release();
    for (const auto& folder : target_folders) {
      if (const int error = syncFolder(folder)) {
        if (unflushed.empty()) unflushed = folder + " could not be flushed to disk (" + std::strerror(error) + ")";
      }
    }
    if (!failed) stopAt(count + 1);
  } catch (...) {
    abandon();
    throw;
  }
  if (failed) {
    const std::string named = failed->named;
    abandon();
    unableToWrite(named, failure);
  }
  for (const auto& folder : target_folders) {
    AtomicSave::removeLeftovers(folder, kStagedPrefix);
  }
  const std::string anchor = record_anchor_;
  if (!unflushed.empty()) {
    // The renames may not last a power loss: the records stay, so that the next open
    // completes the set again.
    abandon();
    Logging::Instance().log_warning(
        "The new files of " + anchor + " are in place, but " + unflushed + "; the next open completes the save again",
        __LINE__, __FILE__);
    return;
  }
  std::string record_unflushed;
  try {
    size_t removed = 0;
    for (const auto& folder : folders_) {
      if (!folder->own_record) continue;
      const std::string record_folder = folderOf(folder->own_record->path());
      record_->mark_finished(*folder->own_record);
      if (const int error = folder->own_record->remove()) {
        if (record_unflushed.empty()) {
          record_unflushed = record_folder + " could not be flushed to disk (" + std::strerror(error) + ")";
        }
      }
      stopAt(count + 1 + ++removed);
    }
  } catch (...) {
    abandon();
    throw;
  }
  const std::string record_folder = folderOf(record_->path());
  if (const int error = record_->remove()) {
    if (record_unflushed.empty()) {
      record_unflushed = record_folder + " could not be flushed to disk (" + std::strerror(error) + ")";
    }
  }
  if (!record_unflushed.empty()) {
    Logging::Instance().log_warning("The save of " + anchor + " is complete, but " + record_unflushed, __LINE__,
                                    __FILE__);
  }
  record_.reset();
  folders_.clear();
  folder_names_.clear();
  forget_files();
}

void StagedFiles::discard() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& entry : files_) {
    struct stat st {};
    if (::lstat(entry.staged.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      ::unlink(entry.staged.c_str());
    }
  }
  forget_files();
  remove_records();
}

bool StagedFiles::empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return files_.empty();
}

StagedFiles::Recovered StagedFiles::recover(const std::string& folder) {
  Recovered result;
  for (const auto& recovery : CommitRecord::recover(folder, madeByASave)) {
    const std::string& anchor = recovery.anchor;
    std::string text;
    bool incomplete = false;
    if (!recovery.refused.empty()) {
      text = "The commit record " + recovery.record + " was left alone, nothing was changed: " + recovery.refused;
    } else if (recovery.going) {
      if (result.going.empty()) {
        result.going = shownText("A save of " + anchor + " is putting its new files in place (" + recovery.owner +
                                 "); open the project again when it ends" +
                                 (recovery.owner_unchecked
                                      ? " (this file system keeps no locks: if that process no longer runs, opening "
                                        "the project on " + recovery.owner_host + " completes the save)"
                                      : ""));
      }
      continue;
    } else if (recovery.unlisted) {
      // Nothing is known to have been interrupted: only that it cannot be checked.
      text = "Whether a save was interrupted in " + recovery.record + " cannot be checked: " + recovery.failure +
             "; open the project as a user who may list it" +
             (recovery.unread_by.empty() ? std::string() : " (" + recovery.unread_by + " owns it)");
      incomplete = true;
    } else if (!recovery.unread_by.empty()) {
      text = "An interrupted save could not be completed: " + recovery.failure + "; " + recovery.unread_by +
             ", who owns it, can complete it by opening the project";
      incomplete = true;
    } else if (!recovery.failure.empty()) {
      if (recovery.completed) {
        text = "An interrupted save of " + anchor + " could not be completed: " + recovery.failure +
               (recovery.owned_by.empty() ? std::string()
                                          : "; the save is " + recovery.owned_by + "'s: " + recovery.owned_by +
                                                " can complete it by opening the project");
        incomplete = true;
      } else {
        text = "An interrupted save of " + anchor + " could not be undone: " + recovery.failure +
               "; the earlier files are all kept";
      }
    } else if (!recovery.unconfirmed.empty()) {
      // Only the folders that held the save's records are known to hold its new files.
      std::string folders;
      for (const auto& folder : recovery.unconfirmed) folders += (folders.empty() ? "" : ", ") + folder;
      text = "Recovered an interrupted save of " + anchor + ": its new files are in place where its records were, but " +
             folders + (recovery.unconfirmed.size() == 1 ? " no longer held its record" : " no longer held their records") +
             " (put back from a backup, or given up): whether the files there are the new ones cannot be told";
      ++result.finished;
    } else {
      text = "Recovered an interrupted save of " + anchor +
             (recovery.completed ? ": its new files are all in place"
                                 : ": it was undone, the earlier files are all kept");
      ++result.finished;
    }
    // The names come from the records, which a received folder may have forged: shown
    // without control characters, so that none can add a line of its own to the log.
    const std::string shown = shownText(text);
    if (incomplete && result.incomplete.empty()) result.incomplete = shown;
    Logging::Instance().log_warning(shown, __LINE__, __FILE__);
  }
  return result;
}

void StagedFiles::set_stop_hook(std::function<void(size_t point)> stop) { stopHook() = std::move(stop); }

}  // namespace zorvane
