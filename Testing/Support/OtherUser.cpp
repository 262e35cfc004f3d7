/*
 * Runs a function as the user nobody in a forked child, and holds file flags set for the life of a
 * guard object. The child's text comes back over a pipe that the parent reads to its end before
 * collecting the child. The guard's constructor and destructor share one helper that reads,
 * changes and writes back the flags.
 */
#include "Support/OtherUser.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace zorvane {
namespace test {

std::string asNobody(const std::function<std::string()>& body) {
  int report[2];
  if (::pipe(report) != 0) return "";
  const pid_t child = ::fork();
  if (child < 0) return "";
  if (child == 0) {
    ::close(report[0]);
    const struct passwd* nobody = ::getpwnam("nobody");
    // Groups go first and the user last: after setuid the process has lost the right to change its
    // groups.
    if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
      ::_exit(2);
    }
    std::string said;
    try {
      said = body();
    } catch (const std::exception& e) {
      said = std::string("exception: ") + e.what();
    }
    (void)::write(report[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string said;
  char buffer[1024];
  // Reading before waitpid matters: a child whose text overfills the pipe would block in write
  // while the parent waited for it.
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof(buffer))) > 0;) said.append(buffer, static_cast<size_t>(n));
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  return said;
}

namespace {

//! Changes the flags of `path` by `change`; 0 or the error.
int changeFlags(const std::string& path, const std::function<long(long)>& change) {
  // Read-only, since an immutable file cannot be opened for writing when its flags are to be
  // cleared.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  long flags = 0;
  int error = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    error = errno;
  } else {
    flags = change(flags);
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error = errno;
  }
  ::close(fd);
  return error;
}

}  // namespace

FileFlags::FileFlags(const std::string& path, long flags) : path_(path), flags_(flags) {
  const int error = changeFlags(path_, [&](long old) { return old | flags_; });
  set_ = error == 0;
  if (!set_) why_ = "the flags of " + path_ + " cannot be set here (" + std::strerror(error) + ")";
}

FileFlags::~FileFlags() {
  if (set_) (void)changeFlags(path_, [&](long old) { return old & ~flags_; });
}

}  // namespace test
}  // namespace zorvane
