#include "Image/MincTemporaryFiles.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zorvane {

namespace {

thread_local MincTemporaryFiles* innermost = nullptr;

}  // namespace

MincTemporaryFiles::MincTemporaryFiles() : outer_(innermost) { innermost = this; }

MincTemporaryFiles::~MincTemporaryFiles() {
  innermost = outer_;
  for (const std::string& path : paths_) {
    std::remove(path.c_str());  // the library may have removed it itself
  }
}

void MincTemporaryFiles::made(const std::string& path) {
  if (innermost) {
    innermost->paths_.push_back(path);
  }
}

}  // namespace zorvane

//! The MINC library's own maker of its temporary files, with the same behaviour: an
//! empty file made by mkstemp as "$TMPDIR/minc-XXXXXX" ("/tmp" when TMPDIR is not set),
//! its name returned in memory the caller frees with free(), or null. The library calls
//! it through its dynamic symbol table, so this definition, which the dynamic linker
//! finds first (this library is loaded before the MINC library, which the image readers
//! bring in), takes its place and notes every such file for MincTemporaryFiles.
extern "C" __attribute__((visibility("default"))) char* micreate_tempfile(void) {
  const char* folder = std::getenv("TMPDIR");
  if (!folder) {
    folder = "/tmp";
  }
  static const char pattern[] = "/minc-XXXXXX";
  const size_t length = std::strlen(folder);
  auto* name = static_cast<char*>(std::malloc(length + sizeof(pattern)));
  if (!name) {
    return nullptr;
  }
  std::memcpy(name, folder, length);
  std::memcpy(name + length, pattern, sizeof(pattern));
  const int fd = ::mkstemp(name);
  if (fd < 0) {
    std::free(name);
    return nullptr;
  }
  ::close(fd);
  zorvane::MincTemporaryFiles::made(name);
  return name;
}
