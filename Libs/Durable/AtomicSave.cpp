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
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "Common/Logging.h"
#include "Durable/FileSync.h"
#include "Durable/HiddenNames.h"
#include "Durable/OwnerProcess.h"
#include "Durable/DescriptorStream.h"
#include "Durable/PrivateFolder.h"
#include "Durable/StagedNames.h"

namespace zorvane {

namespace {

std::string errnoText(int error) { return std::strerror(error); }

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
    // Saves of this build leave their private folder; earlier builds left a file.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      ::unlink(path.c_str());
    } else if (S_ISDIR(st.st_mode)) {
      PrivateFolder::remove_left(path);
    }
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

//! A save that cannot be made, with its reason apart, so that `writeStream` can give the
//! reason of a write in place after its caller's own text.
class SaveFailure : public std::runtime_error {
 public:
  SaveFailure(const std::string& target, const std::string& reason, bool in_place = false)
      : std::runtime_error("Unable to write " + target + ": " + reason), reason_(reason), in_place_(in_place) {}
  const std::string& reason() const { return reason_; }
  //! Whether the target is a set's hidden name that could not be written in place.
  bool in_place() const { return in_place_; }

 private:
  std::string reason_;
  bool in_place_;
};

[[noreturn]] void throwSaveFailure(const std::string& target, int error) { throw SaveFailure(target, errnoText(error)); }

//! Why a hidden name of a set cannot be written in place (`StagedNames::claim`'s errno).
[[noreturn]] void throwStagedRefused(const std::string& staged, int error) {
  if (error == ESTALE) {
    const std::string folder = boost::filesystem::path(staged).parent_path().string();
    throw SaveFailure(staged,
                      "another process put a file of its own at the name its save made; make sure that nobody "
                      "else writes into " + folder + " and write it again",
                      true);
  }
  throw SaveFailure(staged, error == EBUSY ? "another write of it is going" : errnoText(error), true);
}

//! Makes the private folder of a save of `name` in `folder` (a name no other save has).
void makePrivateFolder(PrivateFolder& made, const std::string& folder, const std::string& name,
                       const std::string& target) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int error = made.make(folder, temporaryName(name));
    if (error == 0) return;
    if (error != EEXIST) throwSaveFailure(target, error);
  }
  throwSaveFailure(target, EEXIST);
}

//! Creates `entry` in `folder`, exclusively, open for writing, and gives the mode the
//! process's umask makes of 0666 in `mode`. The owner may write and read it meanwhile
//! whatever that mode is: a writer that opens it by name, or reads it back, must not fail
//! where the file's own descriptor could write it.
int createEntry(const PrivateFolder& folder, const std::string& entry, unsigned& mode) {
  const int fd = ::openat(folder.descriptor(), entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0666);
  if (fd < 0) return -1;
  struct stat st {};
  mode = ::fstat(fd, &st) == 0 ? (st.st_mode & 07777) : 0600;
  if ((mode & 0600) != 0600) (void)::fchmod(fd, mode | 0600);
  return fd;
}

}  // namespace

AtomicSave::AtomicSave(const std::string& target) : target_(target) {
  namespace fs = boost::filesystem;
  if (target.empty()) throwSaveFailure(target_, ENOENT);
  int claimed = -1;
  staged_ = StagedNames::claim(target_, claimed);
  if (staged_) {
    if (claimed < 0) throwStagedRefused(target_, errno);
    fd_ = claimed;
    temporary_ = target_;
    return;
  }
  // A hidden name of a set that is no longer listed (a write that ends after its set was
  // discarded): put there by a rename, it would stay, a file no record lists.
  if (StagedNames::unlisted(target_)) throwSaveFailure(target_, ECANCELED);
  fs::path path(target_);
  const std::string folder = path.parent_path().string();

  // An existing file this process may not write stays as it is, as it would with a
  // write in place; the rename alone would replace it regardless of its permissions.
  // A symbolic link is no such file: it is replaced, whatever it leads to.
  struct stat old {};
  const bool replacesFile = ::lstat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (replacesFile && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
    throwSaveFailure(target_, errno);
  }
  removeLeftoversOfName(folder, path.filename().string());

  // The new file is made in a private folder inside the target's folder, under the
  // target's own name (the extension stays): another user of a shared folder can put
  // nothing at that name, so neither a writer that opens it by name nor the rename into
  // place can be led elsewhere.
  private_ = std::make_unique<PrivateFolder>();
  makePrivateFolder(*private_, folder, path.filename().string(), target_);
  entry_ = path.filename().string();
  unsigned created = 0;
  fd_ = createEntry(*private_, entry_, created);
  if (fd_ < 0) throwSaveFailure(target_, errno);
  // The saved file keeps the old one's permissions; a new one has those of any new file.
  mode_ = replacesFile ? (old.st_mode & 07777) : created;
  temporary_ = private_->entry_path(entry_);
}

AtomicSave::~AtomicSave() {
  if (staged_ && !committed_ && fd_ >= 0) (void)::ftruncate(fd_, 0);
  if (fd_ >= 0) ::close(fd_);
  if (staged_ && !committed_) staged_->end_write(false);
  // The private folder goes with what is left in it.
}

const std::string& AtomicSave::temporaryPath() {
  by_name_ = true;
  if (staged_ && !private_) {
    // A writer that opens its file by name writes a file of its own in a private folder
    // beside the staged name, which the commit renames over it.
    namespace fs = boost::filesystem;
    const fs::path path(target_);
    private_ = std::make_unique<PrivateFolder>();
    makePrivateFolder(*private_, path.parent_path().string(), path.filename().string(), target_);
    entry_ = path.filename().string();
    unsigned created = 0;
    const int fd = createEntry(*private_, entry_, created);
    if (fd < 0) throwSaveFailure(target_, errno);
    ::close(fd);
    temporary_ = private_->entry_path(entry_);
  }
  return temporary_;
}

void AtomicSave::commit() {
  if (committed_) return;
  if (staged_) {
    if (private_) {
      // The set's file is now the writer's own: the set's commit checks and flushes that
      // one (and gives it the set's mode).
      struct stat st {};
      if (::fstatat(private_->descriptor(), entry_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        throwSaveFailure(target_, errno);
      }
      if (!S_ISREG(st.st_mode)) throwSaveFailure(target_, EINVAL);
      if (::renameat(private_->descriptor(), entry_.c_str(), AT_FDCWD, target_.c_str()) != 0) {
        throwSaveFailure(target_, errno);
      }
      staged_->replaced(static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
      private_.reset();
    }
    ::close(fd_);
    fd_ = -1;
    staged_->end_write(true);
    committed_ = true;
    return;
  }
  // A writer that wrote by name may have made the file anew: the name in the private
  // folder is the file to flush.
  int reopened = -1;
  if (by_name_) {
    reopened = ::openat(private_->descriptor(), entry_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (reopened < 0) throwSaveFailure(target_, errno);
  }
  const int file = by_name_ ? reopened : fd_;
  struct stat st {};
  // Best effort: some file systems (FAT, some network mounts) do not keep modes, and a
  // save must not fail for that.
  if (::fstat(file, &st) == 0 && (st.st_mode & 07777) != mode_) (void)::fchmod(file, mode_);
  const int flushed = ::fsync(file) == 0 ? 0 : errno;
  if (reopened >= 0) ::close(reopened);
  if (flushed != 0) throwSaveFailure(target_, flushed);
  if (::renameat(private_->descriptor(), entry_.c_str(), AT_FDCWD, target_.c_str()) != 0) {
    throwSaveFailure(target_, errno);
  }
  committed_ = true;
  private_.reset();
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
                             const std::string& openFailure, const std::string& writeFailure, bool) {
  // A write in place says why it failed after the caller's text: the caller's set then
  // fails, and its user needs the reason (a full disk, a file replaced by another user).
  std::unique_ptr<AtomicSave> save;
  try {
    save = std::make_unique<AtomicSave>(target);
  } catch (const SaveFailure& e) {
    throw std::runtime_error(e.in_place() ? openFailure + " (" + e.reason() + ")" : openFailure);
  } catch (const std::runtime_error&) {
    throw std::runtime_error(openFailure);
  }
  const bool in_place = save->staged_ != nullptr;
  {
    // Through the descriptor of the file that was made or checked, never by name.
    DescriptorStream out(save->descriptor());
    write(out);
    out.flush();
    if (out.fail()) {
      const int error = out.error();
      throw std::runtime_error(in_place && error != 0 ? writeFailure + " (" + errnoText(error) + ")" : writeFailure);
    }
  }
  try {
    save->commit();
  } catch (const SaveFailure& e) {
    throw std::runtime_error(in_place ? writeFailure + " (" + e.reason() + ")" : writeFailure);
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
