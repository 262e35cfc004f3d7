#include "Durable/PrivateFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zorvane {

namespace {

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

//! Removes every entry of the folder `fd` (the writer's files; a folder a writer made in
//! it, one level deep).
void removeEntries(int fd) {
  const int listed = ::dup(fd);
  if (listed < 0) return;
  DIR* dir = ::fdopendir(listed);
  if (!dir) {
    ::close(listed);
    return;
  }
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const auto& name : names) {
    if (::unlinkat(fd, name.c_str(), 0) != 0 && (errno == EISDIR || errno == EPERM)) {
      const int inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner >= 0) {
        removeEntries(inner);
        ::close(inner);
      }
      (void)::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
  }
}

}  // namespace

int PrivateFolder::make(const std::string& folder, const std::string& name) {
  remove();
  const std::string path = (folder.empty() ? std::string() : folder + "/") + name;
  if (::mkdir(path.c_str(), 0700) != 0) return errno;
  // The name may have been replaced between the two calls: the folder opened must be one
  // this user owns, which nobody else can have put there.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    const int error = fd < 0 ? errno : EEXIST;
    if (fd >= 0) ::close(fd);
    return error;
  }
  // A umask such as 0277 leaves the owner no right to create files in it.
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    const int error = errno;
    ::close(fd);
    (void)::rmdir(path.c_str());
    return error;
  }
  fd_ = fd;
  path_ = path;
  struct stat seen {};
  const std::string pinned = "/proc/self/fd/" + std::to_string(fd_);
  pinned_ = ::stat(pinned.c_str(), &seen) == 0 && sameFile(seen, st);
  return 0;
}

PrivateFolder::~PrivateFolder() { remove(); }

std::string PrivateFolder::pinned_path() const { return pinned_ ? "/proc/self/fd/" + std::to_string(fd_) : path_; }

void PrivateFolder::remove() {
  if (fd_ < 0) return;
  struct stat own {};
  struct stat named {};
  const bool ours = ::fstat(fd_, &own) == 0 && ::lstat(path_.c_str(), &named) == 0 && sameFile(own, named);
  // Mostly empty by now (its file was renamed into place): then one call does.
  if (!ours || ::rmdir(path_.c_str()) != 0) {
    removeEntries(fd_);
    if (ours) (void)::rmdir(path_.c_str());
  }
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

void PrivateFolder::remove_left(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) {
    removeEntries(fd);
    (void)::rmdir(path.c_str());
  }
  ::close(fd);
}

}  // namespace zorvane
