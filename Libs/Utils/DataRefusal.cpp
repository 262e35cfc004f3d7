/*
 * Tests whether a folder takes data by writing zeros to a temporary file there, then filters the
 * error number so that only four refusal codes become text.
 */
#include "Utils/DataRefusal.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zorvane {

std::string dataRefusal(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
      return std::strerror(error);
    default:
      return "";
  }
}

std::string folderDataRefusal(const std::string& folder, size_t bytes) {
  std::string probe = (folder.empty() ? std::string(".") : folder) + "/.zvsave-probe-XXXXXX";
  const int fd = ::mkstemp(&probe[0]);
  if (fd < 0) {
    return dataRefusal(errno);
  }
  // A request of 0 bytes still writes 1; 200000 goes out as three blocks of 65536 and one of 3392.
  bytes = std::min<size_t>(std::max<size_t>(bytes, 1), size_t(1) << 20);
  const std::vector<char> zeros(std::min<size_t>(bytes, 65536), 0);
  int error = 0;
  for (size_t written = 0; written < bytes && error == 0;) {
    const ssize_t n = ::write(fd, zeros.data(), std::min(zeros.size(), bytes - written));
    if (n < 0) {
      error = errno;
    } else {
      written += static_cast<size_t>(n);
    }
  }
  // Some file systems report a full disk only at the flush.
  if (error == 0 && ::fsync(fd) != 0) {
    error = errno;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return dataRefusal(error);
}

}  // namespace zorvane
