#include "Utils/ProjectLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstring>

#include "Utils/CommitRecord.h"
#include "Utils/HiddenNames.h"

namespace zorvane {

namespace fs = boost::filesystem;

namespace {

//! "<holder>, process <pid> on <host>" from the lock file's line "<holder>\t<host>\t<pid>",
//! or "" when it holds none (yet).
std::string describeHolder(int fd) {
  char buffer[1024];
  const ssize_t n = ::pread(fd, buffer, sizeof(buffer) - 1, 0);
  if (n <= 0) return "";
  const std::string text(buffer, static_cast<size_t>(n));
  const size_t first = text.find('\t');
  const size_t second = first == std::string::npos ? std::string::npos : text.find('\t', first + 1);
  const size_t end = text.find('\n');
  if (second == std::string::npos || end == std::string::npos || end < second) return "";
  const std::string holder = text.substr(0, first);
  const std::string host = text.substr(first + 1, second - first - 1);
  const std::string pid = text.substr(second + 1, end - second - 1);
  // The file may come with a folder received from elsewhere: only a line as a writer
  // writes it is shown, never control characters or a cut-off message.
  const auto printable = [](const std::string& field) {
    return !field.empty() && field.size() <= 255 &&
           std::all_of(field.begin(), field.end(), [](unsigned char c) { return c >= 0x20 && c != 0x7f; });
  };
  const bool digits = !pid.empty() && pid.size() <= 10 &&
                      std::all_of(pid.begin(), pid.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
  if (!printable(holder) || !printable(host) || !digits) return "";
  return holder + ", process " + pid + " on " + host;
}

}  // namespace

std::string ProjectLock::lock_file(const std::string& project_file) {
  const fs::path path = fs::absolute(fs::path(project_file));
  boost::system::error_code error;
  fs::path folder = fs::weakly_canonical(path.parent_path(), error);
  if (error) folder = path.parent_path().lexically_normal();
  return (folder / hiddenName(".zvlock.", path.filename().string())).string();
}

ProjectLock::ProjectLock(const std::string& project_file, const std::string& holder)
    : path_(lock_file(project_file)) {
  auto unable = [&](int error) {
    throw std::runtime_error("Unable to write file: " + project_file + " (its lock cannot be taken: " +
                             std::strerror(error) + ")");
  };
  // A writer that releases the lock removes its file: one that opened that file just
  // before holds a lock nobody else sees, so it checks that its file is still the one
  // under the name, and else starts again.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    // A project in a folder that does not exist is nobody's yet: nothing to hold, and the
    // writer reports the missing folder in its own words.
    if (fd < 0 && errno == ENOENT) return;
    if (fd < 0) unable(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error == EWOULDBLOCK) {
        const std::string who = describeHolder(fd);
        ::close(fd);
        throw ProjectBusy("Another run or save of " + project_file + " is going" +
                          (who.empty() ? std::string() : " (" + who + ")") + "; try again when it ends");
      }
      ::close(fd);
      unable(error);
    }
    struct stat opened {}, named {};
    if (::fstat(fd, &opened) != 0 || ::lstat(path_.c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
        opened.st_dev != named.st_dev) {
      ::close(fd);
      continue;
    }
    fd_ = fd;
  }
  if (fd_ < 0) unable(EAGAIN);
  const std::string line = holder + "\t" + hostName() + "\t" + std::to_string(::getpid()) + "\n";
  // Only for the message of a refused writer: a failure here does not weaken the lock.
  if (::ftruncate(fd_, 0) == 0) {
    (void)::pwrite(fd_, line.data(), line.size(), 0);
  }
}

ProjectLock::~ProjectLock() {
  if (fd_ < 0) return;
  // Removed while still held (see the constructor), so no writer ever takes a lock on a
  // file that is about to go.
  ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace zorvane
