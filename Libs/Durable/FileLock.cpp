#include "Durable/FileLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Durable/OwnerProcess.h"

namespace zorvane {

namespace {

struct flock wholeFile(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 0;  // to the end, however far the file grows
  range.l_pid = 0;  // required by open-file-description locks
  return range;
}

}  // namespace

FileLockResult lockOpenFile(int fd, int& error) {
  error = 0;
  const int mode = ::fcntl(fd, F_GETFL);
  if (mode < 0) {
    error = errno;
    return FileLockResult::Failed;
  }
  struct flock range = wholeFile((mode & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK);
  int result = 0;
  do {
    result = ::fcntl(fd, F_OFD_SETLK, &range);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return FileLockResult::Taken;
  error = errno;
  if (error == EAGAIN || error == EACCES) return FileLockResult::Held;
  return locksNotKept(error) ? FileLockResult::NotKept : FileLockResult::Failed;
}

int openLockable(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDWR | flags);
  if (fd >= 0 || (errno != EACCES && errno != EPERM && errno != EROFS)) return fd;
  return ::open(path.c_str(), O_RDONLY | flags);
}

bool stillNamed(int fd, const std::string& path) {
  struct stat opened {}, named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_ino == named.st_ino &&
         opened.st_dev == named.st_dev;
}

}  // namespace zorvane
