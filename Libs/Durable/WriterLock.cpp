#include "Durable/WriterLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "Common/Logging.h"
#include "Durable/FileLock.h"
#include "Durable/HiddenNames.h"
#include "Durable/OwnerProcess.h"
#include "Durable/PathJoin.h"
#include "Durable/ShownText.h"
#include "Durable/SystemError.h"

namespace zorvane {

namespace {

//! How often a writer tries again when the lock file changes under it (released, taken
//! over or replaced by another writer meanwhile) before it says so.
constexpr int kAttempts = 100;

//! How long a writer waits for the holder line of a lock file of the mode without locks
//! that it finds empty: its writer made it exclusively an instant ago and writes its line
//! next. Only a writer killed in that instant leaves one empty for longer.
constexpr std::chrono::milliseconds kLineWait{2000};

//! What a writer leaves in a lock file of the mode without locks that it took over but
//! may not remove (another user's, in a sticky folder): the lock is free.
const char* const kReleased = "released\n";

//! Throws the message for a lock name that is no lock file, when `st` says so.
void refuseOtherKind(const std::string& path, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) {
    throw std::runtime_error(path + " is a symbolic link, not a lock file; remove it, then try again");
  }
  if (S_ISDIR(st.st_mode)) {
    throw std::runtime_error(path + " is a folder, not a lock file; remove it, then try again");
  }
  if (!S_ISREG(st.st_mode)) {
    throw std::runtime_error(path + " is not a lock file; remove it, then try again");
  }
}

struct Line {
  std::string holder, host, pid;
  //! From the line after it, which builds that wrote none leave empty.
  ProcessStart start;
  bool valid = false;
  //! The file holds `kReleased`.
  bool released = false;
};

bool printable(const std::string& field, size_t limit) {
  return !field.empty() && field.size() <= limit &&
         std::all_of(field.begin(), field.end(), [](unsigned char c) { return c >= 0x20 && c != 0x7f; });
}

bool madeOf(const std::string& field, size_t limit, const char* characters) {
  return !field.empty() && field.size() <= limit && field.find_first_not_of(characters) == std::string::npos;
}

//! "process started <ticks> after boot <boot id>" ("?" for a part this host did not
//! say), the line after the holder's, and "pid namespace <number>" after it where this
//! host says (earlier builds read the first two lines only): what shows that a process of
//! this host with the holder's id is the holder.
std::string startLine(const ProcessStart& start) {
  return "process started " + (start.ticks.empty() ? std::string("?") : start.ticks) + " after boot " +
         (start.boot.empty() ? std::string("?") : start.boot) + "\n" +
         (start.pid_namespace.empty() ? std::string() : "pid namespace " + start.pid_namespace + "\n");
}

//! The PID namespace that the line "pid namespace <number>" names, "" for another line.
std::string parseNamespace(const std::string& line) {
  const std::string head = "pid namespace ";
  if (line.rfind(head, 0) != 0) return "";
  const std::string number = line.substr(head.size());
  return madeOf(number, 20, "0123456789") ? number : "";
}

ProcessStart parseStart(const std::string& line) {
  ProcessStart start;
  const std::string head = "process started ", middle = " after boot ";
  const size_t at = line.find(middle);
  if (line.rfind(head, 0) != 0 || at == std::string::npos || at < head.size()) return start;
  const std::string ticks = line.substr(head.size(), at - head.size());
  const std::string boot = line.substr(at + middle.size());
  if (madeOf(ticks, 20, "0123456789")) start.ticks = ticks;
  if (madeOf(boot, 64, "0123456789abcdef-")) start.boot = boot;
  return start;
}

//! The holder line "<holder>\t<host>\t<pid>" of the lock file open at `fd`, and the lines
//! after it saying when that process started and in which PID namespace (this build's;
//! an earlier build wrote the first line only, or the first two, and reads only those).
//! The file may come with a folder received from elsewhere: only lines as a writer writes
//! them count (printable fields, a numeric process id), never control characters or a
//! cut line.
Line readLine(int fd) {
  Line line;
  char buffer[8192];
  const ssize_t n = ::pread(fd, buffer, sizeof(buffer) - 1, 0);
  if (n <= 0) return line;
  const std::string text(buffer, static_cast<size_t>(n));
  if (text == kReleased) {
    line.released = true;
    return line;
  }
  const size_t first = text.find('\t');
  const size_t second = first == std::string::npos ? std::string::npos : text.find('\t', first + 1);
  const size_t end = text.find('\n');
  if (second == std::string::npos || end == std::string::npos || end < second) return line;
  line.holder = text.substr(0, first);
  line.host = text.substr(first + 1, second - first - 1);
  line.pid = text.substr(second + 1, end - second - 1);
  const bool digits = madeOf(line.pid, 10, "0123456789");
  line.valid = printable(line.holder, 4096) && printable(line.host, 255) && digits;
  const size_t next = text.find('\n', end + 1);
  if (line.valid && next != std::string::npos) {
    line.start = parseStart(text.substr(end + 1, next - end - 1));
    const size_t last = text.find('\n', next + 1);
    if (last != std::string::npos) line.start.pid_namespace = parseNamespace(text.substr(next + 1, last - next - 1));
  }
  return line;
}

ProcessState stateOf(const Line& line) {
  if (line.released) return ProcessState::Ended;
  if (!line.valid) return ProcessState::Unknown;
  return processState(line.host, std::stol(line.pid), line.start);
}

bool ended(const Line& line) { return line.valid && stateOf(line) == ProcessState::Ended; }

WriterLock::Holder holderOf(const Line& line) {
  WriterLock::Holder held;
  // A line of a process of this host that has ended is a killed writer's, left in a file
  // that its next holder could not write: not the holder.
  if (!line.valid || ended(line)) return held;
  held.holder = line.holder;
  held.host = line.host;
  held.process = "process " + line.pid + " on " + line.host;
  held.other_namespace = line.host == hostName() && !line.start.pid_namespace.empty() &&
                         line.start.pid_namespace != pidNamespace();
  return held;
}

//! The holder line of the lock file of the mode without locks open at `fd` (under the name
//! `path`): one found empty is waited for a moment (`kLineWait`) while it is still the file
//! under that name, since its writer writes the line right after it made the file.
Line awaitLine(int fd, const std::string& path) {
  Line line = readLine(fd);
  const auto until = std::chrono::steady_clock::now() + kLineWait;
  struct stat st {};
  while (!line.valid && !line.released && ::fstat(fd, &st) == 0 && st.st_size == 0 && stillNamed(fd, path) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    line = readLine(fd);
  }
  return line;
}

bool openForWriting(int fd) {
  const int mode = ::fcntl(fd, F_GETFL);
  return mode >= 0 && (mode & O_ACCMODE) != O_RDONLY;
}

//! Lets those who may write the folder of the lock file `path` (open at `fd`, just
//! made) read and write it: a writer killed while it held the file must not leave one
//! that the folder's other writers cannot lock (a lock needs the file open for writing)
//! nor, in a sticky folder, replace. They could remove and make it again in any other
//! folder. Best effort: some file systems keep no modes.
void shareWithFolderWriters(int fd, const std::string& path) {
  struct stat file {}, folder {};
  if (::fstat(fd, &file) != 0 || ::stat(folderOf(path).c_str(), &folder) != 0) return;
  mode_t mode = file.st_mode & 07777;
  if ((folder.st_mode & S_IWGRP) && file.st_gid == folder.st_gid) mode |= S_IRGRP | S_IWGRP;
  if (folder.st_mode & S_IWOTH) mode |= S_IROTH | S_IWOTH;
  if (mode != (file.st_mode & 07777)) (void)::fchmod(fd, mode);
}

//! Creates the file `path` exclusively for a writer, open for reading and writing.
int createExclusively(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd >= 0) shareWithFolderWriters(fd, path);
  return fd;
}

//! "remove <name>", or where this user may not remove the file `path`, who may: its
//! owner, and the folder's owner in a sticky folder, or anyone who may write a folder
//! that this user may not.
std::string removeStep(const std::string& path, const std::string& name) {
  const std::string folder = folderOf(path);
  struct stat file {}, parent {};
  if (::geteuid() == 0 || ::lstat(path.c_str(), &file) != 0 || ::stat(folder.c_str(), &parent) != 0) {
    return "remove " + name;
  }
  const bool writable = ::access(folder.c_str(), W_OK | X_OK) == 0;
  if (writable && (!(parent.st_mode & S_ISVTX) || file.st_uid == ::geteuid() || parent.st_uid == ::geteuid())) {
    return "remove " + name;
  }
  const std::string shown = shownText(folder);
  if (!writable) return "a user who may write " + shown + " can remove " + name;
  return userName(file.st_uid) + ", who owns it, can remove " + name + " (in " + shown + " only the owner of a file" +
         (parent.st_uid == 0 ? std::string() : ", the folder's owner (" + userName(parent.st_uid) + ")") +
         " or root may remove it)";
}

//! Why a lock file this writer found free (its holder ended) cannot be taken over:
//! this user may neither replace nor write it (`error` from the removal).
std::runtime_error cannotTakeOver(const std::string& path, const Line& found, int error) {
  const std::string shown = shownText(path);
  if (error == EACCES || error == EPERM) {
    const std::string holder =
        found.valid ? " (" + found.holder + ", process " + found.pid + " on " + found.host + ")" : std::string();
    return std::runtime_error(shown + ", left by a run or save that has ended" + holder +
                              ", cannot be taken over by this user: " + removeStep(path, "it") + ", then try again");
  }
  return std::runtime_error(shown + " cannot be taken over: " + std::strerror(error));
}

//! "<lock>.break", the file that the one writer taking over the dead lock file `path` of
//! the mode without locks makes (kept within the file name limit, as the lock's own name).
std::string breakName(const std::string& path) {
  const boost::filesystem::path lock(path);
  std::string name = lock.filename().string();
  const std::string prefix = ".zvlock.";
  if (name.rfind(prefix, 0) == 0) name = name.substr(prefix.size());
  return (lock.parent_path() / hiddenName(prefix, name + ".break")).string();
}

//! A name beside `path` (a file of the lock's, ".zvlock." and the rest) that only this
//! writer uses, within the file name limit.
std::string asideName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const boost::filesystem::path named(path);
  std::string name = named.filename().string();
  const std::string prefix = ".zvlock.";
  if (name.rfind(prefix, 0) == 0) name = name.substr(prefix.size());
  char tag[32];
  std::snprintf(tag, sizeof(tag), ".gone-%x-%x", static_cast<unsigned>(::getpid()), counter++);
  return (named.parent_path() / hiddenName(prefix, name + tag)).string();
}

//! Removes the file under `path` only when it is the file open at `fd`. Checking first and
//! removing after would be two steps, between which another writer may put a file of its
//! own under the name; a rename is one: the name's file is moved aside, and a file that
//! turns out to be another one is put back (never over one that took the name since).
//! 0 when the file open at `fd` is no longer under the name (removed here, or before),
//! else the error of the rename.
int removeIfStill(int fd, const std::string& path) {
  const std::string aside = asideName(path);
  if (::rename(path.c_str(), aside.c_str()) != 0) return errno == ENOENT ? 0 : errno;
  if (stillNamed(fd, aside)) {
    ::unlink(aside.c_str());
    return 0;
  }
  if (::link(aside.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    struct stat st {};
    // A file system without hard links: put back by a rename, where the name is free.
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT && ::rename(aside.c_str(), path.c_str()) == 0) return 0;
  }
  ::unlink(aside.c_str());
  return 0;
}

std::runtime_error keptChanging(const std::string& path) {
  // A writer killed while it took over a dead lock file left the file that keeps others
  // from doing so; one that runs is still taking it over (held up by a busy machine).
  const std::string breaker = breakName(path);
  struct stat st {};
  const int other = ::open(breaker.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (other >= 0) {
    const Line breaking = readLine(other);
    ::close(other);
    if (breaking.valid && stateOf(breaking) == ProcessState::Running) {
      return std::runtime_error(shownText(path) + " is being taken over by another run or save (" +
                                shownText(breaking.holder) + ", process " + breaking.pid + " on " +
                                shownText(breaking.host) + "); try again when it ends");
    }
  }
  if (::lstat(breaker.c_str(), &st) == 0) {
    return std::runtime_error(shownText(path) + " cannot be taken over while " + shownText(breaker) +
                              " exists: if no run or save is going, " + removeStep(breaker, "it") +
                              ", then try again");
  }
  return std::runtime_error(shownText(path) + " kept changing while this writer tried to take it (other writers " +
                            "took and released it meanwhile); try again");
}

//! Says once per process that locks are lock files here.
void warnWithoutLocks(const std::string& path, int reason) {
  static std::atomic<bool> warned{false};
  if (!warned.exchange(true)) {
    Logging::Instance().log_warning(
        "The file system of " + shownText(boost::filesystem::path(path).parent_path().string()) +
            " keeps no locks (" + std::strerror(reason) +
            "): runs and saves are kept apart by lock files instead, which a run killed on another computer leaves "
            "behind until they are removed",
        __LINE__, __FILE__);
  }
}

std::string holderLine(const std::string& holder) {
  return shownText(holder) + "\t" + hostName() + "\t" + std::to_string(::getpid()) + "\n" +
         startLine(processStart(::getpid()));
}

void writeLine(int fd, const std::string& line) {
  // Only for the message of a refused writer (where locks are kept): a failure here does
  // not weaken the lock.
  if (::ftruncate(fd, 0) == 0) {
    (void)::pwrite(fd, line.data(), line.size(), 0);
  }
}

//! Closes a descriptor when it goes, unless it was handed on.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int opened) : fd(opened) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    const int kept = fd;
    fd = -1;
    return kept;
  }
};

}  // namespace

WriterLock::~WriterLock() { release(); }

WriterLock::Outcome WriterLock::take(const std::string& path, const std::string& holder, Holder& held) {
  return take_file(path, holder, held, false);
}

WriterLock::Outcome WriterLock::take_file(const std::string& path, const std::string& holder, Holder& held,
                                          bool of_folder) {
  release();
  const std::string line = holderLine(holder);
  // A writer that releases the lock removes its file: one that opened that file just
  // before holds a lock nobody else sees, so it checks that its file is still the one
  // under the name, and else starts again.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) refuseOtherKind(path, st);
    int fd = createExclusively(path);
    const bool created = fd >= 0;
    if (!created) {
      const int error = errno;
      if (error == ENOENT) return Outcome::NoFolder;
      if (error != EEXIST) {
        // A folder this user may not write (or a read-only file system): none of its
        // writes there can succeed, so there is nothing to keep apart; they fail with
        // their own messages.
        if (of_folder && (error == EACCES || error == EPERM || error == EROFS)) return Outcome::Taken;
        if (::lstat(path.c_str(), &st) == 0) refuseOtherKind(path, st);
        throwSystemError(error);
      }
      // A lock file that exists but may not be written (left by a writer of another
      // user, or of an earlier build) is opened for reading only.
      fd = openLockable(path, O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (fd < 0) {
        if (errno == ENOENT) continue;  // released meanwhile
        throwSystemError(errno);
      }
    }
    Descriptor opened(fd);
    int error = 0;
    bool flocked = false;
    // Both halves: builds before open-file-description locks hold `flock` alone.
    const FileLockResult result = lockOpenFile(fd, error, &flocked);
    if (result == FileLockResult::Held) {
      held = holderOf(readLine(fd));
      return Outcome::Held;
    }
    if (result == FileLockResult::Failed) throwSystemError(error);
    if (result == FileLockResult::NotKept) {
      if (created) {
        // Made exclusively just now: the lock file of the mode without locks already.
        warnWithoutLocks(path, error);
        return hold_lock_file(opened.release(), path, line);
      }
      // Closed first: its `flock` half would keep this writer itself out.
      ::close(opened.release());
      return take_without_locks(path, line, held, error, of_folder);
    }
    if (!stillNamed(fd, path)) continue;
    if (openForWriting(fd)) {
      fd_ = opened.release();
      path_ = path;
      file_is_lock_ = false;
      writeLine(fd_, line);
      return Outcome::Taken;
    }
    // Open for reading only, the file holds a shared lock, which keeps out every writer
    // that opens it for writing; `flock` keeps out the others that, like this one, may
    // only read it (where it works on such a file: on NFS it needs one open for writing).
    if (flocked) {
      fd_ = opened.release();
      path_ = path;
      file_is_lock_ = false;
      return Outcome::Taken;
    }
    // Nobody holds it (the shared lock says so, and keeps it so): replaced by a file of
    // this writer's, which it can lock.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) continue;
    const int removal = errno;
    if (removal == EROFS) {
      // Nothing can be written there: the shared lock is all there is to hold.
      fd_ = opened.release();
      path_.clear();
      file_is_lock_ = false;
      return Outcome::Taken;
    }
    throw cannotTakeOver(path, readLine(fd), removal);
  }
  throw keptChanging(path);
}

WriterLock::Outcome WriterLock::take_folder(const std::string& folder, const std::string& lock_file,
                                            const std::string& holder, Holder& held) {
  release();
  // The `flock` half, on the folder itself, as builds before lock files in folders locked
  // it. Where the folder cannot be opened, or `flock` does not work on it (NFS), the lock
  // file stands alone.
  Descriptor folder_lock(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (folder_lock.fd < 0 && errno == ENOENT) return Outcome::NoFolder;
  if (folder_lock.fd >= 0 && flockOpenFile(folder_lock.fd) == FileLockResult::Held) {
    // Names no holder: the other set's record in the folder does (see `StagedFiles`).
    held = Holder();
    return Outcome::Held;
  }
  const Outcome outcome = take_file(lock_file, holder, held, true);
  if (outcome == Outcome::Taken) folder_fd_ = folder_lock.release();
  return outcome;
}

WriterLock::Outcome WriterLock::take_without_locks(const std::string& path, const std::string& line, Holder& held,
                                                   int reason, bool of_folder) {
  warnWithoutLocks(path, reason);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int fd = createExclusively(path);
    if (fd >= 0) return hold_lock_file(fd, path, line);
    const int error = errno;
    if (error == ENOENT) return Outcome::NoFolder;
    if (of_folder && (error == EACCES || error == EPERM || error == EROFS)) return Outcome::Taken;  // as in `take`
    if (error != EEXIST) throwSystemError(error);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;  // released meanwhile
    refuseOtherKind(path, st);
    const int other = openLockable(path, O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (other < 0) {
      if (errno == ENOENT) continue;
      throwSystemError(errno);
    }
    Descriptor opened(other);
    // A writer of a build before open-file-description locks that holds `flock` on it.
    int ignored = 0;
    if (lockOpenFile(other, ignored) == FileLockResult::Held) {
      held = holderOf(readLine(other));
      return Outcome::Held;
    }
    const Line found = awaitLine(other, path);
    if (!stillNamed(other, path)) continue;  // released or taken over meanwhile
    const ProcessState state = stateOf(found);
    if (state == ProcessState::Ended) {
      // Left by a writer of this host that has ended (or let go by one that could not
      // remove it): taken over, unless another writer did so first.
      if (break_stale(opened.fd, path, line)) {
        opened.release();
        return Outcome::Taken;
      }
      continue;
    }
    held = holderOf(found);
    held.unchecked = state == ProcessState::Unknown;
    return Outcome::Held;
  }
  throw keptChanging(path);
}

bool WriterLock::break_stale(int fd, const std::string& path, const std::string& line) {
  // Two writers that find the same dead lock file must not both take it over: the one
  // that makes "<lock>.break" exclusively does, after it checked that the name still
  // leads to the file found dead (the other may have taken it over before).
  const std::string breaker = breakName(path);
  const int held = createExclusively(breaker);
  if (held < 0) {
    const int error = errno;
    if (error != EEXIST) throw cannotTakeOver(path, Line(), error);
    const int other = ::open(breaker.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (other >= 0) {
      Descriptor opened(other);
      const Line breaking = readLine(other);
      if (ended(breaking)) {
        // Its writer ended while it took the lock over. Another writer may be removing it
        // too and have made one of its own since: only the file found dead goes.
        if (const int error = removeIfStill(other, breaker)) throw cannotTakeOver(breaker, breaking, error);
      } else {
        // Another writer is taking it over: it has done so in a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return false;
  }
  writeLine(held, line);
  bool taken = false;
  try {
    // Still this writer's break file (no writer that took it for a dead one moved it
    // aside meanwhile), and still the dead lock file under the lock's name.
    if (stillNamed(held, breaker) && stillNamed(fd, path) && stateOf(readLine(fd)) == ProcessState::Ended) {
      if (::unlink(path.c_str()) != 0) {
        const int error = errno;
        // Another user's file in a sticky folder: taken over in place where this user may
        // write it (`shareWithFolderWriters`), else its owner has to remove it.
        if ((error != EACCES && error != EPERM) || !openForWriting(fd)) {
          throw cannotTakeOver(path, readLine(fd), error);
        }
        writeLine(fd, line);
        (void)::fsync(fd);
        fd_ = fd;
        path_ = path;
        file_is_lock_ = true;
        taken = true;
      }
    }
  } catch (...) {
    (void)removeIfStill(held, breaker);
    ::close(held);
    throw;
  }
  (void)removeIfStill(held, breaker);
  ::close(held);
  return taken;
}

WriterLock::Outcome WriterLock::hold_lock_file(int fd, const std::string& path, const std::string& line) {
  // Where `flock` works, builds before open-file-description locks see the file held.
  (void)flockOpenFile(fd);
  writeLine(fd, line);
  (void)::fsync(fd);
  fd_ = fd;
  path_ = path;
  file_is_lock_ = true;
  return Outcome::Taken;
}

void WriterLock::release() {
  release_file();
  // After the lock file: the folder is free once both are.
  if (folder_fd_ >= 0) ::close(folder_fd_);
  folder_fd_ = -1;
}

void WriterLock::release_file() {
  if (fd_ < 0) return;
  if (file_is_lock_) {
    // Only the file this writer holds: a lock file it no longer holds stays. One it may
    // not remove (another user's, taken over in a sticky folder) says that it is free.
    if (stillNamed(fd_, path_) && ::unlink(path_.c_str()) != 0 && errno != ENOENT) {
      writeLine(fd_, kReleased);
      (void)::fsync(fd_);
    }
  } else if (!path_.empty()) {
    // Removed while still held (see `take`), so no writer ever takes a lock on a file
    // that is about to go. Another user's file in a sticky folder stays.
    ::unlink(path_.c_str());
  }
  ::close(fd_);
  fd_ = -1;
}

std::string WriterLock::release_advice(const Holder& held, const std::string& path) {
  if (!held.unchecked) return "";
  const std::string condition =
      held.host.empty()       ? std::string("no run or save is going")
      : held.other_namespace  ? held.process + ", of another PID namespace (another container of that host), no longer runs"
      : held.host == hostName() ? held.process + " is not that run or save (a later process may have its number)"
                                : held.process + " no longer runs";
  return ". This file system keeps no locks: if " + condition + ", " + removeStep(path, shownText(path)) +
         ", then try again";
}

}  // namespace zorvane
