#include "Utils/IndependentFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <utility>

#include "Durable/StagedFiles.h"

namespace zorvane {

namespace {

bool folder_at(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

//! Whether a set could stage a file beside `name`: its folder is one this process may
//! write. Where it is not (missing, a file, read-only), staging would fail with the set's
//! own words for what the file's writer says better.
bool folder_takes_files(const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

IndependentFiles::IndependentFiles() : staged_(std::make_unique<StagedFiles>()) {}

IndependentFiles::~IndependentFiles() = default;

bool IndependentFiles::write_file(File& file) {
  try {
    if (folder_at(file.name) || !folder_takes_files(file.name)) {
      file.write(file.name);
    } else {
      staged_->write(file.name, file.write);
      return true;
    }
  } catch (const std::exception& error) {
    file.error = error.what();
  }
  if (file.error.empty()) {
    file.error = "Unable to write " + file.name;
  }
  failed_ = true;
  return false;
}

std::string IndependentFiles::write(const std::string& name, std::function<void(const std::string& file)> write) {
  files_.push_back({name, std::move(write), ""});
  write_file(files_.back());
  return files_.back().error;
}

void IndependentFiles::skip(const std::string& name, std::string error) {
  files_.push_back({name, nullptr, std::move(error)});
}

std::vector<IndependentFiles::Outcome> IndependentFiles::commit() {
  // Each round after a failure leaves out one more file: it ends.
  while (failed_) {
    // The set that holds a failed file cannot be put in place; it goes (and with it the
    // locks of its folders) before the next one stages the same names.
    staged_.reset();
    staged_ = std::make_unique<StagedFiles>();
    failed_ = false;
    for (File& file : files_) {
      if (file.error.empty() && !write_file(file)) {
        break;
      }
    }
  }
  try {
    staged_->commit();
  } catch (const std::exception& error) {
    for (File& file : files_) {
      if (file.error.empty()) {
        file.error = error.what();
      }
    }
  }
  staged_ = std::make_unique<StagedFiles>();
  std::vector<Outcome> outcomes;
  outcomes.reserve(files_.size());
  for (File& file : files_) {
    outcomes.push_back({std::move(file.name), std::move(file.error)});
  }
  files_.clear();
  return outcomes;
}

}  // namespace zorvane
