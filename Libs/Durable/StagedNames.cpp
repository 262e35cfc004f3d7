/*
 * Keeps a process-wide table from path to staged file and lets one writer at a time rewrite such a
 * file in place. `claim` finds the entry and begins the write; its caller writes through the
 * descriptor, calls `replaced` if it renamed another file over the name, and finishes with
 * `end_write`. An atomic state keeps a second writer out, while a mutex in each entry guards the
 * device and inode as a pair.
 */
#include "Durable/StagedNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace zorvane {

StagedName::StagedName(std::string path, unsigned long long device, unsigned long long inode, unsigned mode)
    : path_(std::move(path)), mode_(mode), device_(device), inode_(inode) {}

bool StagedName::holds(unsigned long long device, unsigned long long inode) const {
  std::lock_guard<std::mutex> lock(identity_mutex_);
  return device == device_ && inode == inode_;
}

int StagedName::open_own() const {
  // Never through a link, and never blocking on something else put at the name: what is
  // opened is checked before anything is written to it.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A link gives ELOOP, a FIFO without a reader ENXIO and a folder EISDIR: in each case
    // something else took the name.
    if (errno == ELOOP || errno == ENXIO || errno == EISDIR) errno = ESTALE;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      !holds(static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino))) {
    ::close(fd);
    errno = ESTALE;
    return -1;
  }
  return fd;
}

int StagedName::begin_write() {
  // A failed exchange reloads `before`, so the test for Writing runs again on the fresh value.
  State before = state_.load();
  do {
    if (before == State::Writing) {
      errno = EBUSY;
      return -1;
    }
  } while (!state_.compare_exchange_weak(before, State::Writing));
  const int fd = open_own();
  // Emptied only after the identity check; O_TRUNC in the open would already have cut a foreign
  // file.
  if (fd >= 0 && ::ftruncate(fd, 0) == 0) return fd;
  const int error = errno;
  if (fd >= 0) ::close(fd);
  // Gives back the earlier outcome, so a refused write does not hide a Written or Failed.
  state_ = before;
  errno = error;
  return -1;
}

void StagedName::replaced(unsigned long long device, unsigned long long inode) {
  std::lock_guard<std::mutex> lock(identity_mutex_);
  device_ = device;
  inode_ = inode;
}

void StagedName::end_write(bool written) { state_ = written ? State::Written : State::Failed; }

namespace {

struct Listed {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<StagedName>> names;
};

Listed& listed() {
  static Listed instance;
  return instance;
}

}  // namespace

namespace StagedNames {

void add(const std::shared_ptr<StagedName>& name) {
  Listed& all = listed();
  std::lock_guard<std::mutex> lock(all.mutex);
  all.names[name->path()] = name;
}

void remove(const std::string& path) {
  Listed& all = listed();
  std::lock_guard<std::mutex> lock(all.mutex);
  all.names.erase(path);
}

std::shared_ptr<StagedName> claim(const std::string& path, int& fd) {
  fd = -1;
  std::shared_ptr<StagedName> name;
  {
    Listed& all = listed();
    std::lock_guard<std::mutex> lock(all.mutex);
    const auto found = all.names.find(path);
    if (found == all.names.end()) return nullptr;
    // This copy keeps the entry alive if `remove` erases it once the mutex is released.
    name = found->second;
  }
  fd = name->begin_write();
  return name;
}

bool unlisted(const std::string& path) {
  // ".running." and the 24 hexadecimal digits of a record's tag (see `StagedFiles`).
  static const std::string prefix = ".running.";
  constexpr size_t kTagLength = 24;
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The prefix has 9 characters, so the tag fills 9 to 32, the dot is at 33, and the shortest
  // match has 35.
  if (name.size() <= prefix.size() + kTagLength + 1 || name.compare(0, prefix.size(), prefix) != 0 ||
      name[prefix.size() + kTagLength] != '.') {
    return false;
  }
  for (size_t i = prefix.size(); i < prefix.size() + kTagLength; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  const std::string absolute = boost::filesystem::absolute(path).lexically_normal().string();
  Listed& all = listed();
  std::lock_guard<std::mutex> lock(all.mutex);
  return all.names.find(absolute) == all.names.end() && all.names.find(path) == all.names.end();
}

}  // namespace StagedNames

}  // namespace zorvane
