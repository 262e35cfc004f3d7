#include "Analyze/ShapeFileWrites.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>

#include "Common/Logging.h"
#include "Utils/DataRefusal.h"

namespace zorvane {

namespace {

//! What a user is told of a failed write of `name`, given `error` (errno as the writer
//! left it) and the number of bytes it had to write: the file system's reason where it
//! gives one (the writers' own messages do not say why), else the writer's text.
std::string write_failure(const std::string& name, const std::exception& e, int error, size_t bytes) {
  std::string reason = dataRefusal(error);
  if (reason.empty()) {
    const size_t slash = name.find_last_of('/');
    reason = folderDataRefusal(slash == std::string::npos ? "." : name.substr(0, std::max<size_t>(slash, 1)), bytes);
  }
  return reason.empty() ? std::string(e.what()) : "Unable to write " + name + ": " + reason;
}

}  // namespace

void ShapeFileWrites::add(std::string name, size_t bytes, bool logged, std::function<void(StagedFiles&)> write) {
  files_.push_back({std::move(name), bytes, logged, std::move(write)});
}

bool ShapeFileWrites::write(StagedFiles& files, std::string* failure) const {
  for (const auto& file : files_) {
    errno = 0;
    try {
      file.write(files);
    } catch (const std::exception& e) {
      const int error = errno;
      if (file.logged) {
        ZV_LOG_ERROR("{}", e.what());
      }
      if (failure) {
        *failure = write_failure(file.name, e, error, file.bytes);
      }
      return false;
    }
  }
  return true;
}

}  // namespace zorvane
