#include "Durable/FileSync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Common/ParallelFor.h"

namespace zorvane {

int syncPath(const std::string& path, int flags) {
  const int fd = ::open(path.empty() ? "." : path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  errno = error;
  return error;
}

int syncFolder(const std::string& folder) {
  const int error = syncPath(folder, O_RDONLY | O_DIRECTORY);
  if (error == EACCES) {
    // A folder this user may write but not read (a drop folder, mode 0733) cannot be
    // opened to be flushed: every file system is, instead.
    ::sync();
    return 0;
  }
  return error == EINVAL ? 0 : error;
}

namespace {

//! `path` opened for a flush and accepted by `check`: its descriptor, else -1 with the
//! reason in `error`.
int openToSync(const std::string& path, size_t index, const SyncCheck& check, int& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (check) {
    error = check(index, fd);
    if (error != 0) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace

int syncFiles(const std::vector<std::string>& paths, size_t& failed, const SyncCheck& check) {
  // In parallel: the file system joins flushes that wait at the same time into one
  // commit of its journal. In a context of its own, so that the cancellation of an
  // enclosing parallel job cannot skip a flush.
  const tbb::blocked_range<size_t> all(0, paths.size());
#ifdef SYNC_FILE_RANGE_WRITE
  // Only a hint: a file that cannot be opened here says why at its flush.
  parallelForIsolated(all, [&](const tbb::blocked_range<size_t>& range) {
    for (size_t i = range.begin(); i != range.end(); ++i) {
      int error = 0;
      const int fd = openToSync(paths[i], i, check, error);
      if (fd < 0) continue;
      (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      ::close(fd);
    }
  });
#endif
  std::vector<int> errors(paths.size(), 0);
  parallelForIsolated(all, [&](const tbb::blocked_range<size_t>& range) {
    for (size_t i = range.begin(); i != range.end(); ++i) {
      const int fd = openToSync(paths[i], i, check, errors[i]);
      if (fd < 0) continue;
      if (::fsync(fd) != 0) errors[i] = errno;
      ::close(fd);
    }
  });
  for (size_t i = 0; i < errors.size(); ++i) {
    if (errors[i] != 0) {
      failed = i;
      return errors[i];
    }
  }
  return 0;
}

}  // namespace zorvane
