// The counting shim of the tests of what a process costs a folder: preloaded with
// LD_PRELOAD (see countFolderCalls in TestSupport.h), it counts, in the whole process,
// the scans of the folder ZV_TEST_COUNT_IN (`opendir` of it), the flushes of the folder
// itself and the flushes of the files in it (`fsync` and `fdatasync`), and writes them
// to the file ZV_TEST_COUNT_TO when the process ends:
//   scans <n>
//   folder_flushes <n>
//   file_flushes <n>
// Every call goes on to the C library. Built for the tests only.

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::atomic<long> scans{0};
std::atomic<long> folder_flushes{0};
std::atomic<long> file_flushes{0};

//! The counted folder with its links resolved, or "" (while it does not exist yet).
std::string counted() {
  const char* folder = std::getenv("ZV_TEST_COUNT_IN");
  char resolved[PATH_MAX];
  return folder && ::realpath(folder, resolved) ? std::string(resolved) : std::string();
}

std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

void countFlush(int fd) {
  const std::string folder = counted();
  if (folder.empty()) return;
  char link[64];
  std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  char target[PATH_MAX + 1] = {};
  const ssize_t n = ::readlink(link, target, PATH_MAX);
  if (n <= 0) return;
  const std::string path(target, static_cast<size_t>(n));
  if (path == folder) {
    ++folder_flushes;
  } else if (parentOf(path) == folder) {
    ++file_flushes;
  }
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

struct Report {
  ~Report() {
    const char* to = std::getenv("ZV_TEST_COUNT_TO");
    if (!to) return;
    if (FILE* out = std::fopen(to, "w")) {
      std::fprintf(out, "scans %ld\nfolder_flushes %ld\nfile_flushes %ld\n", scans.load(), folder_flushes.load(),
                   file_flushes.load());
      std::fclose(out);
    }
  }
} report;

}  // namespace

extern "C" DIR* opendir(const char* name) {
  static const auto next = real<DIR* (*)(const char*)>("opendir");
  const std::string folder = counted();
  char resolved[PATH_MAX];
  if (!folder.empty() && name && ::realpath(name, resolved) && folder == resolved) ++scans;
  return next(name);
}

extern "C" int fsync(int fd) {
  static const auto next = real<int (*)(int)>("fsync");
  countFlush(fd);
  return next(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto next = real<int (*)(int)>("fdatasync");
  countFlush(fd);
  return next(fd);
}
