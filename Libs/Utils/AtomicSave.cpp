#include "Utils/AtomicSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>

namespace zorvane {

namespace {

std::string errnoText(int error) { return std::strerror(error); }

[[noreturn]] void throwUnableToWrite(const std::string& target, int error) {
  throw std::runtime_error("Unable to write " + target + ": " + errnoText(error));
}

//! fsync of a path; false when it cannot be opened or synced.
bool syncPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

//! The file a save of `target` replaces: the target itself or, when it is a symbolic
//! link, the file at the end of its links (which need not exist yet). Renaming over
//! the link itself would turn it into a plain file and leave the linked file stale.
std::string destinationOf(const std::string& target) {
  namespace fs = boost::filesystem;
  fs::path path(target);
  for (int hops = 0; hops < 40; ++hops) {
    boost::system::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) return path.string();
    fs::path next = fs::read_symlink(path, error);
    if (error) return path.string();
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  throwUnableToWrite(target, ELOOP);
}

//! Name of a temporary file for `name`: hidden, unique, and ending with `name` so the
//! extension stays. A name too long to take the additions keeps only its extension.
std::string temporaryName(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937 random{std::random_device{}()};
  std::string suffix = name;
  // 255 bytes is the usual limit for one file name; the additions take 27.
  if (suffix.size() > 200) {
    suffix = boost::filesystem::path(name).extension().string();
    if (suffix.size() > 200) suffix.clear();
  }
  char tag[32];
  std::snprintf(tag, sizeof(tag), "%08x%04x%06x", static_cast<unsigned>(random()),
                static_cast<unsigned>(counter++ & 0xffffu), static_cast<unsigned>(::getpid()) & 0xffffffu);
  return ".zvsave-" + std::string(tag) + "-" + suffix;
}

}  // namespace

AtomicSave::AtomicSave(const std::string& target) : target_(target), destination_(destinationOf(target)) {
  namespace fs = boost::filesystem;
  if (target.empty()) throwUnableToWrite(target_, ENOENT);
  fs::path path(destination_);
  const std::string folder = path.parent_path().string();

  // An existing file this process may not write stays as it is, as it would with a
  // write in place; the rename alone would replace it regardless of its permissions.
  struct stat old {};
  const bool replacesFile = ::stat(destination_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (replacesFile && ::faccessat(AT_FDCWD, destination_.c_str(), W_OK, AT_EACCESS) != 0) {
    throwUnableToWrite(target_, errno);
  }

  int fd = -1;
  std::string candidate;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    candidate = (folder.empty() ? std::string() : folder + "/") + temporaryName(path.filename().string());
    // 0666 and the process's umask give a new file the mode any other new file gets.
    fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) throwUnableToWrite(target_, errno);
  }
  if (fd < 0) throwUnableToWrite(target_, EEXIST);
  if (replacesFile) {
    // The saved file keeps the old one's permissions. Best effort: some filesystems
    // (FAT, some network mounts) do not keep modes, and a save must not fail for that.
    (void)::fchmod(fd, old.st_mode & 07777);
  }
  ::close(fd);
  temporary_ = candidate;
}

AtomicSave::~AtomicSave() {
  if (!committed_ && !temporary_.empty()) {
    std::remove(temporary_.c_str());
  }
}

void AtomicSave::commit() {
  if (committed_) return;
  if (!syncPath(temporary_, O_RDONLY)) {
    throwUnableToWrite(target_, errno);
  }
  if (std::rename(temporary_.c_str(), destination_.c_str()) != 0) {
    throwUnableToWrite(target_, errno);
  }
  committed_ = true;
  // Make the rename itself durable; a folder that cannot be synced is not an error.
  boost::filesystem::path folder = boost::filesystem::path(destination_).parent_path();
  syncPath(folder.empty() ? "." : folder.string(), O_RDONLY | O_DIRECTORY);
}

void AtomicSave::writeStream(const std::string& target, const std::function<void(std::ostream&)>& write,
                             const std::string& openFailure, const std::string& writeFailure, bool binary) {
  std::unique_ptr<AtomicSave> save;
  try {
    save = std::make_unique<AtomicSave>(target);
  } catch (const std::runtime_error&) {
    throw std::runtime_error(openFailure);
  }
  {
    std::ofstream out(save->temporaryPath(), binary ? std::ios::binary | std::ios::trunc : std::ios::trunc);
    if (!out) throw std::runtime_error(openFailure);
    write(out);
    out.flush();
    out.close();
    if (out.fail()) throw std::runtime_error(writeFailure);
  }
  try {
    save->commit();
  } catch (const std::runtime_error&) {
    throw std::runtime_error(writeFailure);
  }
}

}  // namespace zorvane
