#include "Durable/OpenSets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <sstream>

#include "Durable/FileLock.h"

namespace zorvane {

const char* const kOpenSetsPrefix = ".zvcommit.open.";

namespace {

//! Far more than the tags of the sets that are ever open at once in a folder: a file
//! past it is not read (it is no writer's).
constexpr off_t kOpenSetsLimit = 4 << 20;

std::string pathIn(const std::string& folder) { return openSetsFile(folder, ::geteuid()); }

//! Adds the tags of `file` to `tags` (those of `seen` once); false with `error` as
//! `openSets` says.
//! A file not owned by the user it names is no writer's: it counts as unreadable.
bool readOpenSets(const std::string& file, uid_t owner, std::vector<std::string>& tags, std::set<std::string>& seen,
                  int& error) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    error = errno;
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != owner || st.st_size > kOpenSetsLimit) {
    error = !S_ISREG(st.st_mode) ? EINVAL : st.st_uid != owner ? EPERM : EFBIG;
    ::close(fd);
    return false;
  }
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      ::close(fd);
      return false;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && seen.insert(line).second) tags.push_back(line);
  }
  return true;
}

}  // namespace

std::string openSetsFile(const std::string& folder, uid_t uid) {
  return folder + "/" + kOpenSetsPrefix + std::to_string(uid);
}

int addOpenSet(const std::string& folder, const std::string& tag) {
  const int fd = ::open(pathIn(folder).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                        0644);
  if (fd < 0) return -1;
  struct stat st {};
  const std::string line = tag + "\n";
  // One write of a short line to a file open for appending: lines of writers at once
  // never mix.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    const int error = !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ? EPERM : errno != 0 ? errno : EIO;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool stillOpenSets(int fd, const std::string& folder) { return stillNamed(fd, pathIn(folder)); }

bool openSets(const std::string& folder, std::vector<std::string>& tags, int& error) {
  tags.clear();
  error = 0;
  std::set<std::string> seen;
  std::vector<uid_t> users{::geteuid()};
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0 && st.st_uid != users.front()) users.push_back(st.st_uid);
  for (const uid_t user : users) {
    if (!readOpenSets(openSetsFile(folder, user), user, tags, seen, error)) return false;
  }
  return true;
}

}  // namespace zorvane
