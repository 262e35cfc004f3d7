#include "Durable/WriterLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "Common/Logging.h"
#include "Durable/OwnerProcess.h"
#include "Durable/ShownText.h"

namespace zorvane {

namespace {

[[noreturn]] void unable(int error) { throw std::runtime_error(std::strerror(error != 0 ? error : EIO)); }

//! Throws the message for a lock name that is no lock file, when `st` says so.
void refuse_other_kind(const std::string& path, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) {
    throw std::runtime_error(path + " is a symbolic link, not a lock file; remove it, then try again");
  }
  if (S_ISDIR(st.st_mode)) {
    throw std::runtime_error(path + " is a folder, not a lock file; remove it, then try again");
  }
  if (!S_ISREG(st.st_mode)) {
    throw std::runtime_error(path + " is not a lock file; remove it, then try again");
  }
}

struct Line {
  std::string holder, host, pid;
  bool valid = false;
};

//! The holder line "<holder>\t<host>\t<pid>" of the lock file open at `fd`. The file may
//! come with a folder received from elsewhere: only a line as a writer writes it counts
//! (printable fields, a numeric process id), never control characters or a cut line.
Line read_line(int fd) {
  Line line;
  char buffer[8192];
  const ssize_t n = ::pread(fd, buffer, sizeof(buffer) - 1, 0);
  if (n <= 0) return line;
  const std::string text(buffer, static_cast<size_t>(n));
  const size_t first = text.find('\t');
  const size_t second = first == std::string::npos ? std::string::npos : text.find('\t', first + 1);
  const size_t end = text.find('\n');
  if (second == std::string::npos || end == std::string::npos || end < second) return line;
  line.holder = text.substr(0, first);
  line.host = text.substr(first + 1, second - first - 1);
  line.pid = text.substr(second + 1, end - second - 1);
  const auto printable = [](const std::string& field, size_t limit) {
    return !field.empty() && field.size() <= limit &&
           std::all_of(field.begin(), field.end(), [](unsigned char c) { return c >= 0x20 && c != 0x7f; });
  };
  const bool digits = !line.pid.empty() && line.pid.size() <= 10 &&
                      std::all_of(line.pid.begin(), line.pid.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
  line.valid = printable(line.holder, 4096) && printable(line.host, 255) && digits;
  return line;
}

bool ended(const Line& line) { return line.valid && processEnded(line.host, std::stol(line.pid)); }

WriterLock::Holder holder_of(const Line& line) {
  WriterLock::Holder held;
  // A line of a process of this host that has ended is a killed writer's, left in a file
  // that its next holder could not write: not the holder.
  if (!line.valid || ended(line)) return held;
  held.holder = line.holder;
  held.host = line.host;
  held.process = "process " + line.pid + " on " + line.host;
  return held;
}

bool same_file(int fd, const std::string& path) {
  struct stat opened {}, named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_ino == named.st_ino &&
         opened.st_dev == named.st_dev;
}

//! Says once per process that locks are lock files here.
void warn_without_locks(const std::string& path, int reason) {
  static std::atomic<bool> warned{false};
  if (!warned.exchange(true)) {
    Logging::Instance().log_warning(
        "The file system of " + shownText(boost::filesystem::path(path).parent_path().string()) +
            " keeps no locks (" + std::strerror(reason) +
            "): runs and saves are kept apart by lock files instead, which a run killed on another computer leaves "
            "behind until they are removed",
        __LINE__, __FILE__);
  }
}

std::string holder_line(const std::string& holder) {
  return shownText(holder) + "\t" + hostName() + "\t" + std::to_string(::getpid()) + "\n";
}

void write_line(int fd, const std::string& line) {
  // Only for the message of a refused writer: a failure here does not weaken the lock.
  if (::ftruncate(fd, 0) == 0) {
    (void)::pwrite(fd, line.data(), line.size(), 0);
  }
}

}  // namespace

WriterLock::~WriterLock() { release(); }

WriterLock::Outcome WriterLock::take(const std::string& path, const std::string& holder, Holder& held) {
  release();
  const std::string line = holder_line(holder);
  // A writer that releases the lock removes its file: one that opened that file just
  // before holds a lock nobody else sees, so it checks that its file is still the one
  // under the name, and else starts again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) refuse_other_kind(path, st);
    bool writable = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    const bool created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      // A lock file that exists but may not be written is still lockable: `flock` needs
      // no write, and the holder line is only informative.
      const int error = errno;
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      writable = false;
      if (fd < 0) unable(errno == ENOENT ? error : errno);
    }
    if (fd < 0) {
      const int error = errno;
      if (error == ENOENT) return Outcome::NoFolder;
      if (::lstat(path.c_str(), &st) == 0) refuse_other_kind(path, st);
      unable(error);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error == EWOULDBLOCK) {
        held = holder_of(read_line(fd));
        ::close(fd);
        return Outcome::Held;
      }
      if (locksNotKept(error) && created) {
        // Made exclusively just now: the lock file of the mode without locks already.
        warn_without_locks(path, error);
        return hold_lock_file(fd, path, line);
      }
      ::close(fd);
      if (locksNotKept(error)) return take_without_locks(path, line, held, error);
      unable(error);
    }
    if (!same_file(fd, path)) {
      ::close(fd);
      continue;
    }
    fd_ = fd;
    path_ = path;
    file_is_lock_ = false;
    if (writable) write_line(fd_, line);
    return Outcome::Taken;
  }
  unable(EAGAIN);
}

WriterLock::Outcome WriterLock::take_folder(const std::string& folder, const std::string& lock_file,
                                            const std::string& holder, Holder& held) {
  release();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Outcome::NoFolder;
    unable(errno);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return Outcome::Held;
    if (locksNotKept(error)) {
      return take_without_locks(lock_file, holder_line(holder), held, error);
    }
    unable(error);
  }
  fd_ = fd;
  path_.clear();
  file_is_lock_ = false;
  return Outcome::Taken;
}

WriterLock::Outcome WriterLock::take_without_locks(const std::string& path, const std::string& line, Holder& held,
                                                   int reason) {
  warn_without_locks(path, reason);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) return hold_lock_file(fd, path, line);
    const int error = errno;
    if (error == ENOENT) return Outcome::NoFolder;
    if (error != EEXIST) unable(error);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;  // released meanwhile
    refuse_other_kind(path, st);
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (other < 0) {
      if (errno == ENOENT) continue;
      unable(errno);
    }
    const Line found = read_line(other);
    if (ended(found)) {
      // Left by a writer of this host that has ended: taken over, unless another writer
      // did so first (the name then leads to another file).
      if (same_file(other, path)) ::unlink(path.c_str());
      ::close(other);
      continue;
    }
    ::close(other);
    held = holder_of(found);
    held.unchecked = !found.valid || found.host != hostName();
    return Outcome::Held;
  }
  unable(EAGAIN);
}

WriterLock::Outcome WriterLock::hold_lock_file(int fd, const std::string& path, const std::string& line) {
  write_line(fd, line);
  (void)::fsync(fd);
  fd_ = fd;
  path_ = path;
  file_is_lock_ = true;
  return Outcome::Taken;
}

void WriterLock::release() {
  if (fd_ < 0) return;
  if (file_is_lock_) {
    // Only the file this writer made: a lock file it no longer holds stays.
    if (same_file(fd_, path_)) ::unlink(path_.c_str());
  } else if (!path_.empty()) {
    // Removed while still held (see `take`), so no writer ever takes a lock on a file
    // that is about to go.
    ::unlink(path_.c_str());
  }
  ::close(fd_);
  fd_ = -1;
}

std::string WriterLock::release_advice(const Holder& held, const std::string& path) {
  if (!held.unchecked) return "";
  return ". This file system keeps no locks: if " +
         (held.host.empty() ? std::string("no run or save is going") : held.process + " no longer runs") +
         ", remove " + shownText(path) + ", then try again";
}

}  // namespace zorvane
