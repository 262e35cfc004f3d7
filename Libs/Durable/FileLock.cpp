/*
 * Takes two kinds of lock on one descriptor without waiting, and reports them as one result. The
 * open-file-description lock comes first and decides between Taken and NotKept; the flock half can
 * still turn either into Held. A caller that locks by path opens with openLockable, locks, then
 * asks stillNamed whether the name still leads to the locked file.
 */
#include "Durable/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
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

int setOfdLock(int fd, short type) {
  struct flock range = wholeFile(type);
  int result = 0;
  do {
    result = ::fcntl(fd, F_OFD_SETLK, &range);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

FileLockResult flockOpenFile(int fd) {
  int result = 0;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return FileLockResult::Taken;
  return errno == EWOULDBLOCK ? FileLockResult::Held : FileLockResult::NotKept;
}

FileLockResult lockOpenFile(int fd, int& error, bool* flocked) {
  error = 0;
  if (flocked) *flocked = false;
  const int mode = ::fcntl(fd, F_GETFL);
  if (mode < 0) {
    error = errno;
    return FileLockResult::Failed;
  }
  // A write lock needs a descriptor open for writing, so a read-only one asks for a shared lock
  // instead of failing with EBADF.
  const short type = (mode & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
  FileLockResult result = FileLockResult::Taken;
  if (setOfdLock(fd, type) != 0) {
    error = errno;
    if (error == EAGAIN || error == EACCES) return FileLockResult::Held;
    // EINVAL: a kernel before open-file-description locks, or a layer that emulates the
    // system calls without them (some sandboxes): as good as a file system without locks.
    if (!locksNotKept(error) && error != EINVAL) return FileLockResult::Failed;
    result = FileLockResult::NotKept;
  }
  const FileLockResult half = flockOpenFile(fd);
  if (half == FileLockResult::Held) {
    // The first lock would otherwise stay with the open file and keep others out, though the
    // caller is told it holds nothing.
    if (result == FileLockResult::Taken) (void)setOfdLock(fd, F_UNLCK);
    error = EWOULDBLOCK;
    return FileLockResult::Held;
  }
  if (flocked) *flocked = half == FileLockResult::Taken;
  return result;
}

int openLockable(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDWR | flags);
  // Only a refusal to write leads to the read-only try; other errors, such as ENOENT, go back with
  // errno untouched.
  if (fd >= 0 || (errno != EACCES && errno != EPERM && errno != EROFS)) return fd;
  return ::open(path.c_str(), O_RDONLY | flags);
}

bool stillNamed(int fd, const std::string& path) {
  struct stat opened {}, named {};
  // Inode numbers repeat across file systems, so the device must match too.
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_ino == named.st_ino &&
         opened.st_dev == named.st_dev;
}

}  // namespace zorvane
