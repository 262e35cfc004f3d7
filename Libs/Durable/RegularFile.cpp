#include "Durable/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorvane {

namespace {

std::string messageFor(RegularFileError::Reason reason, const std::string& path, const std::string& detail) {
  switch (reason) {
    case RegularFileError::Reason::CannotOpen:
      return "Unable to open " + path + ": " + detail;
    case RegularFileError::Reason::NotRegular:
      return path + " is not a regular file (a folder, a named pipe or a device cannot be read)";
    case RegularFileError::Reason::TooLarge:
      return path + " is " + detail;
    case RegularFileError::Reason::ReadFailed:
      break;
  }
  return "Unable to read " + path + ": " + detail;
}

[[noreturn]] void refuse(RegularFileError::Reason reason, const std::string& path, const std::string& detail) {
  throw RegularFileError(reason, path, detail);
}

[[noreturn]] void refuseTooLarge(const std::string& path, std::uint64_t maxBytes) {
  refuse(RegularFileError::Reason::TooLarge, path, "larger than " + byteCountText(maxBytes));
}

//! The checks on a file's status, shared by the check before opening and the one on the
//! opened file.
void checkStatus(const struct stat& status, const std::string& path, std::uint64_t maxBytes) {
  if (!S_ISREG(status.st_mode)) {
    refuse(RegularFileError::Reason::NotRegular, path, "not a regular file");
  }
  if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > maxBytes) {
    refuseTooLarge(path, maxBytes);
  }
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

RegularFileError::RegularFileError(Reason reason, const std::string& path, const std::string& detail)
    : std::runtime_error(messageFor(reason, path, detail)), reason_(reason), path_(path), detail_(detail) {}

std::string byteCountText(std::uint64_t bytes) {
  constexpr std::uint64_t kMebibyte = std::uint64_t(1) << 20;
  if (bytes >= kMebibyte && bytes % kMebibyte == 0) {
    return std::to_string(bytes / kMebibyte) + " MiB";
  }
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::uint64_t checkRegularFile(const std::string& path, std::uint64_t maxBytes) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    refuse(RegularFileError::Reason::CannotOpen, path, std::strerror(errno));
  }
  checkStatus(status, path, maxBytes);
  return static_cast<std::uint64_t>(status.st_size);
}

std::string readRegularFile(const std::string& path, std::uint64_t maxBytes) {
  // Checked by name first, so that a device is never even opened; then again on the
  // opened file, which cannot be swapped for something else any more. The open does not
  // wait for a writer when the name has meanwhile become a named pipe.
  checkRegularFile(path, maxBytes);
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) {
    refuse(RegularFileError::Reason::CannotOpen, path, std::strerror(errno));
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    refuse(RegularFileError::Reason::ReadFailed, path, std::strerror(errno));
  }
  checkStatus(status, path, maxBytes);
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags >= 0) {
    ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  }

  std::string content;
  content.reserve(static_cast<size_t>(status.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof(buffer));
    if (n == 0) {
      break;
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      refuse(RegularFileError::Reason::ReadFailed, path, std::strerror(errno));
    }
    // A file that grew past the limit after the check (or whose size the system does
    // not know) is refused as soon as the limit is passed.
    if (content.size() + static_cast<size_t>(n) > maxBytes) {
      refuseTooLarge(path, maxBytes);
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

}  // namespace zorvane
