#include "Durable/StagedNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace zorvane {

StagedName::StagedName(std::string path, unsigned long long device, unsigned long long inode)
    : path_(std::move(path)), device_(device), inode_(inode) {}

int StagedName::open_own() const {
  // Never through a link, and never blocking on something else put at the name.
  const int fd = ::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_dev) != device_ ||
      static_cast<unsigned long long>(st.st_ino) != inode_) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool StagedName::begin_write() {
  State before = state_.load();
  do {
    if (before == State::Writing) return false;
  } while (!state_.compare_exchange_weak(before, State::Writing));
  const int fd = open_own();
  const bool emptied = fd >= 0 && ::ftruncate(fd, 0) == 0;
  if (fd >= 0) ::close(fd);
  if (!emptied) state_ = before;
  return emptied;
}

void StagedName::end_write(bool written) {
  if (!written) {
    // What a failed writer left (a part of the content) is no content of the set's, and
    // would keep the room a full disk lacks.
    const int fd = open_own();
    if (fd >= 0) {
      (void)::ftruncate(fd, 0);
      ::close(fd);
    }
  }
  state_ = written ? State::Written : State::Failed;
}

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

std::shared_ptr<StagedName> claim(const std::string& path) {
  std::shared_ptr<StagedName> name;
  {
    Listed& all = listed();
    std::lock_guard<std::mutex> lock(all.mutex);
    const auto found = all.names.find(path);
    if (found == all.names.end()) return nullptr;
    name = found->second;
  }
  return name->begin_write() ? name : nullptr;
}

bool unlisted(const std::string& path) {
  // ".running." and the 24 hexadecimal digits of a record's tag (see `StagedFiles`).
  static const std::string prefix = ".running.";
  constexpr size_t kTagLength = 24;
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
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
