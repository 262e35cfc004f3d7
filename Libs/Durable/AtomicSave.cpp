#include "Durable/AtomicSave.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/filesystem.hpp>
#include <cctype>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "Common/Logging.h"
#include "Durable/FileSync.h"
#include "Durable/HiddenNames.h"
#include "Durable/OwnerProcess.h"
#include "Durable/StagedNames.h"

namespace zorvane {

namespace {

std::string errnoText(int error) { return std::strerror(error); }

[[noreturn]] void throwUnableToWrite(const std::string& target, int error) {
  throw std::runtime_error("Unable to write " + target + ": " + errnoText(error));
}

//! Length of the tag that makes a temporary name unique: ".zvsave-", 26 hexadecimal
//! digits (random, counter, process id, host) and "-".
constexpr size_t kSaveTagLength = 35;

//! The end of every temporary name of a file called `name`: the name itself, or its
//! shortened form when it is too long to take the tag.
std::string temporarySuffix(const std::string& name) {
  return hiddenName(std::string(kSaveTagLength, '-'), name).substr(kSaveTagLength);
}

//! Name of a temporary file for `name`: hidden, unique, and ending with `name` so the
//! extension stays (`hiddenName` shortens one too long to take the additions).
std::string temporaryName(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937 random{std::random_device{}()};
  char tag[32];
  std::snprintf(tag, sizeof(tag), "%08x%04x%06x", static_cast<unsigned>(random()),
                static_cast<unsigned>(counter++ & 0xffffu), static_cast<unsigned>(::getpid()) & 0xffffffu);
  return ".zvsave-" + std::string(tag) + hostTag() + "-" + temporarySuffix(name);
}

bool isHex(const std::string& text, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

//! Whether the temporary name `candidate` is one of a save by a process of this host and
//! PID namespace (whose tag is `host`) that ended (one of a process that still runs, this
//! one included, belongs to a save that is going). Names without a host (of earlier
//! builds) and those of other hosts or namespaces are never taken for leftovers: a save
//! may be going there.
bool isLeftover(const std::string& candidate, const std::string& host) {
  if (candidate.size() <= kSaveTagLength || candidate.compare(0, 8, ".zvsave-") != 0 || !isHex(candidate, 8, 26) ||
      candidate[kSaveTagLength - 1] != '-' || candidate.compare(26, 8, host) != 0) {
    return false;
  }
  const unsigned self = static_cast<unsigned>(::getpid()) & 0xffffffu;
  const unsigned owner = static_cast<unsigned>(std::stoul(candidate.substr(20, 6), nullptr, 16));
  return !(owner == self || owner == 0 || ::kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH);
}

//! Removes the temporary files in `folder` whose names `matches` accepts and that saves
//! of ended processes left.
template <typename Matches>
void removeLeftoversIf(const std::string& folder, const Matches& matches) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  std::vector<std::string> leftovers;
  const std::string host = hostTag();
  while (dirent* entry = ::readdir(dir)) {
    // Most entries are other files: told apart without a copy of their name.
    if (std::strncmp(entry->d_name, ".zvsave-", 8) != 0) continue;
    const std::string candidate = entry->d_name;
    if (matches(candidate) && isLeftover(candidate, host)) leftovers.push_back(candidate);
  }
  ::closedir(dir);
  for (const auto& leftover : leftovers) {
    const std::string path = (folder.empty() ? std::string() : folder + "/") + leftover;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
}

//! Removes the temporary files that saves of `name` in `folder` left when their process
//! ended before the rename.
void removeLeftoversOfName(const std::string& folder, const std::string& name) {
  const std::string suffix = temporarySuffix(name);
  removeLeftoversIf(folder, [&](const std::string& candidate) {
    return candidate.size() == kSaveTagLength + suffix.size() &&
           candidate.compare(kSaveTagLength, std::string::npos, suffix) == 0;
  });
}

}  // namespace

AtomicSave::AtomicSave(const std::string& target) : target_(target) {
  namespace fs = boost::filesystem;
  if (target.empty()) throwUnableToWrite(target_, ENOENT);
  staged_ = StagedNames::claim(target_);
  if (staged_) {
    temporary_ = target_;
    return;
  }
  // A hidden name of a set that is no longer listed (a write that ends after its set was
  // discarded): put there by a rename, it would stay, a file no record lists.
  if (StagedNames::unlisted(target_)) throwUnableToWrite(target_, ECANCELED);
  fs::path path(target_);
  const std::string folder = path.parent_path().string();

  // An existing file this process may not write stays as it is, as it would with a
  // write in place; the rename alone would replace it regardless of its permissions.
  // A symbolic link is no such file: it is replaced, whatever it leads to.
  struct stat old {};
  const bool replacesFile = ::lstat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (replacesFile && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
    throwUnableToWrite(target_, errno);
  }
  removeLeftoversOfName(folder, path.filename().string());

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
  if (staged_) {
    if (!committed_) staged_->end_write(false);
    return;
  }
  if (!committed_ && !temporary_.empty()) {
    std::remove(temporary_.c_str());
  }
}

void AtomicSave::commit() {
  if (committed_) return;
  if (staged_) {
    staged_->end_write(true);
    committed_ = true;
    return;
  }
  if (const int error = syncPath(temporary_, O_RDONLY)) {
    throwUnableToWrite(target_, error);
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    throwUnableToWrite(target_, errno);
  }
  committed_ = true;
  // Make the rename itself durable. The file is saved either way; a folder that cannot
  // be flushed is said (a file system that offers no folder flush, EINVAL, is silent).
  boost::filesystem::path folder = boost::filesystem::path(target_).parent_path();
  if (const int error = syncFolder(folder.string())) {
    Logging::Instance().log_warning(target_ + " was saved, but its folder could not be flushed to disk (" +
                                        errnoText(error) + ")",
                                    __LINE__, __FILE__);
  }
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

void AtomicSave::removeLeftovers(const std::string& folder, const std::string& prefix) {
  removeLeftoversIf(folder, [&](const std::string& candidate) {
    return candidate.size() > kSaveTagLength && candidate.compare(kSaveTagLength, prefix.size(), prefix) == 0;
  });
}

}  // namespace zorvane
