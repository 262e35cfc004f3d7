// The lock shim of the tests of file systems that keep no locks: preloaded with
// LD_PRELOAD (see flockRefused in TestSupport.h), it stands in for `flock` and for the
// lock commands of `fcntl` (F_OFD_SETLK and the others that take or test a lock) in the
// whole process. ZV_TEST_FLOCK names what it does:
//   ENOLCK, EOPNOTSUPP, ENOSYS   every lock call fails with that error, as on a network
//                                file system without a lock service;
//   EBADF                        every lock call fails with EBADF, as where a network
//                                file system refuses a lock for the way the file is open
//                                (NFS, which emulates `flock` by locks that need a file
//                                open for writing, on a folder or a file open for reading);
//   nfs                          `flock` of a descriptor not open for writing (a folder,
//                                a file open for reading) fails with EBADF, as NFS's does
//                                (it stands in byte-range locks, which need a file open
//                                for writing for an exclusive one); the rest as it is;
//   ofd-EINVAL                   open-file-description locks (F_OFD_SETLK and the other
//                                F_OFD_ commands) fail with EINVAL, as on a kernel that
//                                does not know them or an emulation layer without them;
//                                `flock` works;
//   taken-once                   the first lock of a commit record that is being made
//                                (".zvcommit-<tag>.making") finds it taken: another open
//                                of the file takes it first and lets it go right after,
//                                as a recovery that opened the new record before its
//                                owner locked it does;
//   removed-once                 the first record being made is removed before its
//                                owner's lock, as a recovery on another host that took
//                                it for an ended writer's would remove it (that host
//                                cannot check the process id its name carries).
// Without the variable every call goes to the C library's. Built for the tests only.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using FlockFunction = int (*)(int, int);
using FcntlFunction = int (*)(int, int, ...);

FlockFunction realFlock() {
  static const FlockFunction real = reinterpret_cast<FlockFunction>(::dlsym(RTLD_NEXT, "flock"));
  return real;
}

FcntlFunction lookUp(const char* name) {
  void* found = ::dlsym(RTLD_NEXT, name);
  if (!found) found = ::dlsym(RTLD_NEXT, "fcntl");
  return reinterpret_cast<FcntlFunction>(found);
}

//! The C library's `fcntl` or `fcntl64`, as `name` says.
FcntlFunction realFcntl(const char* name) {
  static const FcntlFunction plain = lookUp("fcntl");
  static const FcntlFunction wide = lookUp("fcntl64");
  return std::strcmp(name, "fcntl64") == 0 ? wide : plain;
}

std::string wantedMode() {
  const char* mode = std::getenv("ZV_TEST_FLOCK");
  return mode ? mode : "";
}

//! The error every lock call fails with in the mode `wanted`, or 0.
int refusal(const std::string& wanted) {
  if (wanted == "ENOLCK") return ENOLCK;
  if (wanted == "EOPNOTSUPP") return EOPNOTSUPP;
  if (wanted == "ENOSYS") return ENOSYS;
  if (wanted == "EBADF") return EBADF;
  return 0;
}

bool isLockCommand(int command) {
  return command == F_SETLK || command == F_SETLKW || command == F_GETLK || command == F_OFD_SETLK ||
         command == F_OFD_SETLKW || command == F_OFD_GETLK;
}

std::string nameOf(int fd) {
  char link[64];
  std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  char target[PATH_MAX + 1] = {};
  const ssize_t n = ::readlink(link, target, PATH_MAX);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

bool isRecordInTheMaking(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string making = ".making";
  return name.rfind(".zvcommit-", 0) == 0 && name.size() > making.size() &&
         name.compare(name.size() - making.size(), making.size(), making) == 0;
}

//! In the taken-once mode, whether this is the first lock of a record being made: it is
//! then taken by another open of the file around `lock`, which returns the result.
template <typename Lock>
bool takenOnce(int fd, const Lock& lock, int& result) {
  static std::atomic<bool> done{false};
  const std::string path = nameOf(fd);
  if (!isRecordInTheMaking(path) || done.exchange(true)) return false;
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (other < 0) return false;
  // A recovery's lock on a record it opened for reading: a shared one, which keeps out
  // the owner's exclusive one as `flock` would.
  struct flock shared {};
  shared.l_type = F_RDLCK;
  shared.l_whence = SEEK_SET;
  realFcntl("fcntl64")(other, F_OFD_SETLK, &shared);
  realFlock()(other, LOCK_EX | LOCK_NB);
  result = lock();
  const int error = errno;
  ::close(other);
  errno = error;
  return true;
}

//! In the removed-once mode, removes the first record being made that `fd` is open at.
void removedOnce(int fd) {
  static std::atomic<bool> done{false};
  const std::string path = nameOf(fd);
  if (isRecordInTheMaking(path) && !done.exchange(true)) ::unlink(path.c_str());
}

int fcntlShim(const char* name, int fd, int command, void* argument) {
  if (isLockCommand(command)) {
    const std::string wanted = wantedMode();
    if (const int error = refusal(wanted)) {
      errno = error;
      return -1;
    }
    if (wanted == "ofd-EINVAL" && (command == F_OFD_SETLK || command == F_OFD_SETLKW || command == F_OFD_GETLK)) {
      errno = EINVAL;
      return -1;
    }
    if (wanted == "removed-once" && command == F_OFD_SETLK) removedOnce(fd);
    int result = 0;
    const auto lock = [&] { return realFcntl(name)(fd, command, argument); };
    if (wanted == "taken-once" && command == F_OFD_SETLK && takenOnce(fd, lock, result)) return result;
  }
  return realFcntl(name)(fd, command, argument);
}

}  // namespace

extern "C" int flock(int fd, int operation) {
  const std::string wanted = wantedMode();
  if (const int error = refusal(wanted)) {
    errno = error;
    return -1;
  }
  if (wanted == "nfs" && !(operation & LOCK_UN) && (realFcntl("fcntl")(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return -1;
  }
  int result = 0;
  if (wanted == "taken-once" && (operation & LOCK_EX) &&
      takenOnce(fd, [&] { return realFlock()(fd, operation); }, result)) {
    return result;
  }
  return realFlock()(fd, operation);
}

// Every command's argument is passed on as it came: an int or a pointer, both fit the
// register a variadic argument is passed in.
extern "C" int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return fcntlShim("fcntl", fd, command, argument);
}

extern "C" int fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return fcntlShim("fcntl64", fd, command, argument);
}
