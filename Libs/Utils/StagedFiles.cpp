#include "Utils/StagedFiles.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <stdexcept>

namespace zorvane {

namespace fs = boost::filesystem;

namespace {

[[noreturn]] void unable_to_write(const std::string& target, const std::string& reason) {
  throw std::runtime_error("Unable to write file: " + target + " (" + reason + ")");
}

}  // namespace

StagedFiles::~StagedFiles() { discard(); }

std::string StagedFiles::staged_name(const std::string& target) {
  const fs::path path(target);
  return (path.parent_path() / (".running." + path.filename().string())).string();
}

std::string StagedFiles::stage(const std::string& target) {
  const auto entry = std::make_pair(staged_name(target), target);
  if (std::find(files_.begin(), files_.end(), entry) == files_.end()) {
    files_.push_back(entry);
  }
  return entry.first;
}

void StagedFiles::commit() {
  // Checked before the first rename: once files are replaced, a failure would leave the
  // set half old and half new.
  for (const auto& [staged, target] : files_) {
    boost::system::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(staged, error))) {
      unable_to_write(target, "its new content was not written");
    }
    if (fs::is_directory(fs::status(target, error))) {
      unable_to_write(target, "a folder has that name");
    }
  }
  for (const auto& [staged, target] : files_) {
    boost::system::error_code error;
    fs::rename(staged, target, error);
    if (error) {
      unable_to_write(target, error.message());
    }
  }
  files_.clear();
}

void StagedFiles::discard() {
  for (const auto& entry : files_) {
    boost::system::error_code error;
    if (fs::is_regular_file(fs::symlink_status(entry.first, error))) {
      fs::remove(entry.first, error);
    }
  }
  files_.clear();
}

}  // namespace zorvane
