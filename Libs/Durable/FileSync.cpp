#include "Durable/FileSync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zorvane {

int syncPath(const std::string& path, int flags) {
  const int fd = ::open(path.empty() ? "." : path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  errno = error;
  return error;
}

}  // namespace zorvane
