// The lock shim of the tests of file systems that keep no locks: preloaded with
// LD_PRELOAD (see flockRefused in TestSupport.h), it stands in for `flock` in the whole
// process. ZV_TEST_FLOCK names what it does:
//   ENOLCK, EOPNOTSUPP, ENOSYS   every call fails with that error, as on a network file
//                                system without a lock service;
//   taken-once                   the first lock of a commit record that is being made
//                                (".zvcommit-<tag>.making") finds it taken: another open
//                                of the file takes it first and lets it go right after,
//                                as a recovery that opened the new record before its
//                                owner locked it does.
// Without the variable every call goes to the C library's `flock`. Built for the tests
// only.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using FlockFunction = int (*)(int, int);

FlockFunction realFlock() {
  static const FlockFunction real = reinterpret_cast<FlockFunction>(::dlsym(RTLD_NEXT, "flock"));
  return real;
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

}  // namespace

extern "C" int flock(int fd, int operation) {
  const char* mode = std::getenv("ZV_TEST_FLOCK");
  const std::string wanted = mode ? mode : "";
  if (wanted == "ENOLCK") {
    errno = ENOLCK;
    return -1;
  }
  if (wanted == "EOPNOTSUPP") {
    errno = EOPNOTSUPP;
    return -1;
  }
  if (wanted == "ENOSYS") {
    errno = ENOSYS;
    return -1;
  }
  if (wanted == "taken-once" && (operation & LOCK_EX)) {
    static std::atomic<bool> done{false};
    const std::string path = nameOf(fd);
    if (isRecordInTheMaking(path) && !done.exchange(true)) {
      const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (other >= 0) {
        realFlock()(other, LOCK_EX | LOCK_NB);
        const int result = realFlock()(fd, operation);
        const int error = errno;
        ::close(other);
        errno = error;
        return result;
      }
    }
  }
  return realFlock()(fd, operation);
}
