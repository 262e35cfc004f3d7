#include "Durable/ReplacedFiles.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <map>

#include "Common/ParallelFor.h"
#include "Durable/PathJoin.h"

namespace zorvane {

namespace {

//! Whether the file system of `folder` frees a replaced file when its last descriptor
//! closes (the local ones this system is used on), rather than keeping it aside.
bool freesOnLastClose(const std::string& folder) {
  struct statfs fs {};
  if (::statfs(folder.empty() ? "." : folder.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // XFS
    case 0x9123683EUL:  // Btrfs
    case 0xF2F52010UL:  // F2FS
      return true;
    default:
      return false;
  }
}

//! How many descriptors a set may hold: half of what the process may still open, less a
//! margin, so that other threads' files never fail for want of one.
size_t descriptorBudget() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  const auto open = static_cast<rlim_t>(512);
  return limit.rlim_cur > open ? static_cast<size_t>((limit.rlim_cur - open) / 2) : 0;
}

}  // namespace

ReplacedFiles::~ReplacedFiles() { release(); }

void ReplacedFiles::hold(const std::vector<std::string>& targets) {
  release();
  std::map<std::string, bool> helps;
  std::vector<const std::string*> held;
  const size_t budget = descriptorBudget();
  for (const auto& target : targets) {
    if (held.size() >= budget) break;
    const std::string folder = folderOf(target);
    auto known = helps.find(folder);
    if (known == helps.end()) known = helps.emplace(folder, freesOnLastClose(folder)).first;
    if (known->second) held.push_back(&target);
  }
  fds_.assign(held.size(), -1);
  parallelForIsolated(tbb::blocked_range<size_t>(0, held.size()), [&](const tbb::blocked_range<size_t>& range) {
    for (size_t i = range.begin(); i != range.end(); ++i) {
      // A target that does not exist yet has nothing to free.
      fds_[i] = ::open(held[i]->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
  });
}

void ReplacedFiles::release() {
  parallelForIsolated(tbb::blocked_range<size_t>(0, fds_.size()), [&](const tbb::blocked_range<size_t>& range) {
    for (size_t i = range.begin(); i != range.end(); ++i) {
      if (fds_[i] >= 0) ::close(fds_[i]);
    }
  });
  fds_.clear();
}

}  // namespace zorvane
