/*
 * Replaces a group of files in two phases: new contents go to hidden names beside their targets,
 * then commit syncs them, marks the commit record and renames each over its target. Staging comes
 * first; its first call finishes what an ended process left in the anchor's folder and opens the
 * record there. Until the mark, a failure leaves the targets untouched; after it, the record stays
 * on disk so that a later recovery can finish the renames. One mutex guards the anchor, the
 * entries and the record.
 */
#include "Utils/StagedFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <utility>

#include "Common/Logging.h"
#include "Utils/CommitRecord.h"
#include "Utils/FileSync.h"
#include "Utils/HiddenNames.h"
#include "Utils/StringUtils.h"

namespace zorvane {

namespace fs = boost::filesystem;

namespace {

[[noreturn]] void unable_to_write(const std::string& target, const std::string& reason) {
  throw std::runtime_error("Unable to write file: " + target + " (" + reason + ")");
}

// Entries and records hold absolute names, so they stay valid if the working directory changes or
// another process reads them. Normalising is textual: "a/../b" matches "b", but links are not
// resolved.
std::string absolute_name(const std::string& name) { return fs::absolute(fs::path(name)).lexically_normal().string(); }

std::string folder_of(const std::string& absolute) { return fs::path(absolute).parent_path().string(); }

std::function<void(size_t)>& stop_hook() {
  static std::function<void(size_t)> hook;
  return hook;
}

//! The test hook at `point`: the installed function, else the environment's stop.
void stop_at(size_t point) {
  // For a set of two files the points are 0 (before any sync), 1 and 2 (before each rename) and 3
  // (after the target folders are synced).
  if (stop_hook()) {
    stop_hook()(point);
    return;
  }
  if (const char* wanted = std::getenv("ZV_TEST_STOP_IN_COMMIT")) {
    if (std::to_string(point) == wanted) {
      ::raise(SIGSTOP);
    }
  }
}

}  // namespace

StagedFiles::StagedFiles() = default;

StagedFiles::StagedFiles(const std::string& anchor) : anchor_(anchor) {}

// Only the anchor is copied. Entries and record stay with the source, so two sets never commit or
// remove the same staged files.
StagedFiles::StagedFiles(const StagedFiles& other) {
  std::lock_guard<std::mutex> lock(other.mutex_);
  anchor_ = other.anchor_;
}

StagedFiles::~StagedFiles() { discard(); }

void StagedFiles::set_anchor(const std::string& anchor) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ignored once a file is staged or a record is open, because the record already lies in the old
  // anchor's folder.
  if (files_.empty() && !record_) {
    anchor_ = anchor;
  }
}

std::string StagedFiles::staged_name(const std::string& target) {
  const fs::path path(target);
  return (path.parent_path() / hiddenName(".running.", path.filename().string())).string();
}

std::string StagedFiles::stage(const std::string& target) {
  const std::string staged = staged_name(target);
  const std::string absolute_target = absolute_name(target);
  const std::string absolute_staged = absolute_name(staged);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& entry : files_) {
    // Staging a target again adds no second entry, which commit would find missing after the first
    // rename.
    if (entry.staged == absolute_staged) {
      return staged;
    }
  }
  try {
    if (!record_) {
      const std::string anchor = anchor_.empty() ? absolute_target : absolute_name(anchor_);
      // What an ended process left there is finished first: its staged files may have
      // the names this set is about to write.
      recover(folder_of(anchor));
      // Kept in a local until open succeeds, so a failed open leaves no record behind and the next
      // call tries again.
      auto record = std::make_unique<CommitRecord>();
      record->open(folder_of(anchor), anchor);
      record_ = std::move(record);
    }
    // Recorded before the caller learns the name, so a staged file is already listed when its
    // writing starts.
    record_->add(absolute_staged, absolute_target);
  } catch (const std::runtime_error& e) {
    unable_to_write(target, std::string("its commit record cannot be written: ") + e.what());
  }
  files_.push_back({absolute_staged, absolute_target, target});
  return staged;
}

void StagedFiles::write(const std::string& target, const std::function<void(const std::string& staged)>& write) {
  stage(target);
  write_as(target, write);
}

// The target must have been staged already. Messages name the target instead of the hidden file;
// std::invalid_argument keeps its type, other standard exceptions become std::runtime_error.
void StagedFiles::write_as(const std::string& target, const std::function<void(const std::string& staged)>& write) {
  const std::string staged = staged_name(target);
  try {
    write(staged);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(StringUtils::replace_string(e.what(), staged, target));
  } catch (const std::exception& e) {
    throw std::runtime_error(StringUtils::replace_string(e.what(), staged, target));
  }
}

// Forgets the set but leaves its staged files and record on disk for recovery; a later discard or
// the destructor then finds nothing to remove. The caller holds the mutex, so it is not locked
// here.
void StagedFiles::abandon() {
  if (record_) record_->close();
  record_.reset();
  files_.clear();
}

void StagedFiles::commit() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked before the first rename: once files are replaced, a failure would leave the
  // set half old and half new.
  for (const auto& entry : files_) {
    boost::system::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(entry.staged, error))) {
      unable_to_write(entry.named, "its new content was not written");
    }
    // The link itself is examined, not what it points to: a link to a folder passes, and the
    // rename replaces the link.
    if (fs::is_directory(fs::symlink_status(entry.target, error))) {
      unable_to_write(entry.named, "a folder has that name");
    }
  }
  if (files_.empty()) {
    // A record without entries remains when adding the first pair to it failed.
    if (record_) record_->remove();
    record_.reset();
    return;
  }
  const size_t count = files_.size();
  try {
    stop_at(0);
  } catch (...) {
    abandon();
    throw;
  }
  // The new files are on disk, with their names, before the commit point; a failure
  // up to here keeps the staged files for the caller to discard.
  std::set<std::string> staged_folders;
  for (const auto& entry : files_) {
    if (const int error = syncPath(entry.staged, O_RDONLY)) {
      unable_to_write(entry.named, std::strerror(error));
    }
    staged_folders.insert(folder_of(entry.staged));
  }
  for (const auto& folder : staged_folders) {
    syncPath(folder, O_RDONLY | O_DIRECTORY);
  }
  try {
    // The commit point: before it, failed syncs leave the set for discard; after it, the set is
    // only finished or abandoned.
    record_->mark_committed(count);
  } catch (const std::runtime_error& e) {
    unable_to_write(files_.front().named, std::string("its commit record cannot be written: ") + e.what());
  }

  // From here the set is the new one: a failure leaves the record for the next open.
  const Entry* failed = nullptr;
  std::string failure;
  std::set<std::string> target_folders;
  try {
    for (size_t k = 0; k < count; ++k) {
      stop_at(k + 1);
      const Entry& entry = files_[k];
      // After a failed rename the loop still tries the remaining files, since the set is already
      // committed; only the first failure is reported.
      if (std::rename(entry.staged.c_str(), entry.target.c_str()) != 0 && !failed) {
        failed = &entry;
        failure = std::strerror(errno);
      }
      target_folders.insert(folder_of(entry.target));
    }
    for (const auto& folder : target_folders) {
      syncPath(folder, O_RDONLY | O_DIRECTORY);
    }
    stop_at(count + 1);
  } catch (...) {
    abandon();
    throw;
  }
  if (failed) {
    // Copied first, because abandon clears the entries that the pointer refers to.
    const std::string named = failed->named;
    abandon();
    unable_to_write(named, failure);
  }
  record_->remove();
  record_.reset();
  files_.clear();
}

void StagedFiles::discard() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& entry : files_) {
    boost::system::error_code error;
    if (fs::is_regular_file(fs::symlink_status(entry.staged, error))) {
      fs::remove(entry.staged, error);
    }
  }
  files_.clear();
  if (record_) record_->remove();
  record_.reset();
}

bool StagedFiles::empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return files_.empty();
}

// Takes no lock, as stage calls it while holding the mutex. Returns how many interrupted saves
// were completed or undone without a failure.
int StagedFiles::recover(const std::string& folder) {
  // Only the pairs this class writes are acted on: a target's own hidden staged name
  // beside it.
  const auto done = CommitRecord::recover(
      folder, [](const std::string& staged, const std::string& target) { return staged == staged_name(target); });
  int finished = 0;
  for (const auto& recovery : done) {
    std::string text = "Recovered an interrupted save of " + recovery.anchor;
    if (!recovery.failure.empty()) {
      text = "An interrupted save of " + recovery.anchor + " could not be completed: " + recovery.failure;
    } else if (recovery.completed) {
      text += ": its new files are all in place";
    } else {
      text += ": it was undone, the earlier files are all kept";
    }
    finished += recovery.failure.empty() ? 1 : 0;
    Logging::Instance().log_warning(text, __LINE__, __FILE__);
  }
  return finished;
}

void StagedFiles::set_stop_hook(std::function<void(size_t point)> stop) { stop_hook() = std::move(stop); }

}  // namespace zorvane
