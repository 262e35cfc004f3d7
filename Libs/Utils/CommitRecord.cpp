#include "Utils/CommitRecord.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "Utils/FileSync.h"

namespace zorvane {

namespace fs = boost::filesystem;

namespace {

const char* const kPrefix = ".zvcommit-";
const char* const kMaking = ".making";
const char* const kHeader = "zorvane commit record 1";

[[noreturn]] void unable(int error) { throw std::runtime_error(std::strerror(error != 0 ? error : EIO)); }

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof(name) - 1) != 0) return "?";
  return name;
}

//! Names may hold any byte but '/' and NUL: a tab, a newline and the escape itself are
//! written as escapes so that every entry stays on one line.
std::string escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

//! `path` relative to `folder` (both absolute), without resolving links.
std::string relativeTo(const std::string& path, const std::string& folder) {
  return fs::path(path).lexically_normal().lexically_relative(fs::path(folder).lexically_normal()).string();
}

//! Whether `name` (a file name, no folder) is that of a record or of one being made.
bool isRecordName(const std::string& name) { return name.rfind(kPrefix, 0) == 0; }

void syncFolder(const std::string& folder) { syncPath(folder, O_RDONLY | O_DIRECTORY); }

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

//! A record as read back: only complete lines count (a power loss may cut the last).
struct Parsed {
  bool valid = false;
  std::string anchor;
  std::string host;
  long pid = 0;
  std::vector<std::pair<std::string, std::string>> entries;
  bool committed = false;
};

Parsed parse(int fd, const std::string& folder) {
  std::string text;
  char buffer[65536];
  ssize_t n = 0;
  ::lseek(fd, 0, SEEK_SET);
  while ((n = ::read(fd, buffer, sizeof(buffer))) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
  }
  Parsed parsed;
  const size_t end = text.rfind('\n');
  if (end == std::string::npos) return parsed;
  std::istringstream lines(text.substr(0, end + 1));
  std::string line;
  if (!std::getline(lines, line) || line != kHeader) return parsed;
  parsed.valid = true;
  const fs::path base(folder);
  while (std::getline(lines, line)) {
    const size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (word == "anchor") {
      parsed.anchor = (base / unescape(rest)).lexically_normal().string();
    } else if (word == "owner") {
      std::istringstream owner(rest);
      owner >> parsed.host >> parsed.pid;
    } else if (word == "stage") {
      const size_t tab = rest.find('\t');
      if (tab == std::string::npos) continue;
      parsed.entries.emplace_back((base / unescape(rest.substr(0, tab))).lexically_normal().string(),
                                  (base / unescape(rest.substr(tab + 1))).lexically_normal().string());
    } else if (word == "commit") {
      // The commit line counts only when it closes exactly the entries above it.
      parsed.committed = rest == std::to_string(parsed.entries.size());
    }
  }
  return parsed;
}

//! Whether the record open at `fd` may be finished: its owner is gone. The owner's lock
//! says so; where locks are not kept, the owner's process id on this host does.
bool ownerGone(int fd, const Parsed& parsed) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  if (parsed.host != hostName() || parsed.pid <= 0) return false;
  return ::kill(static_cast<pid_t>(parsed.pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

CommitRecord::~CommitRecord() { close(); }

void CommitRecord::open(const std::string& folder, const std::string& anchor) {
  close();
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char tag[48];
  std::string making;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    std::snprintf(tag, sizeof(tag), "%016llx%08x", static_cast<unsigned long long>(random()),
                  static_cast<unsigned>(::getpid()));
    path_ = (fs::path(folder) / (std::string(kPrefix) + tag)).string();
    making = path_ + kMaking;
    fd = ::open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) unable(errno);
  }
  if (fd < 0) unable(EEXIST);
  // A file system without locks leaves the owner's process id to tell that it lives.
  (void)::flock(fd, LOCK_EX | LOCK_NB);
  const std::string head = std::string(kHeader) + "\nanchor " + escape(relativeTo(anchor, folder)) + "\nowner " +
                           hostName() + " " + std::to_string(::getpid()) + "\n";
  // Written under a name that recovery leaves to a living owner, and renamed once whole
  // (the lock goes with the file): no reader ever sees a record without its head.
  if (!writeAll(fd, head) || ::rename(making.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(making.c_str());
    path_.clear();
    unable(error);
  }
  fd_ = fd;
  folder_ = folder;
}

void CommitRecord::append(const std::string& line) {
  if (!writeAll(fd_, line)) unable(errno);
}

void CommitRecord::add(const std::string& staged, const std::string& target) {
  append("stage " + escape(relativeTo(staged, folder_)) + "\t" + escape(relativeTo(target, folder_)) + "\n");
}

void CommitRecord::mark_committed(size_t count) {
  // The entries reach the disk before the line that makes them count, and the line
  // before the first rename.
  if (::fsync(fd_) != 0) unable(errno);
  append("commit " + std::to_string(count) + "\n");
  if (::fsync(fd_) != 0) unable(errno);
  syncFolder(folder_);
}

void CommitRecord::remove() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  syncFolder(folder_);
  close();
}

void CommitRecord::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::vector<CommitRecord::Recovery> CommitRecord::recover(const std::string& folder, const PairCheck& check) {
  const std::string base = fs::absolute(fs::path(folder.empty() ? "." : folder)).lexically_normal().string();
  // Oldest first: when two records name the same target, the later one wins.
  std::vector<std::tuple<long long, long long, std::string>> found;
  if (DIR* dir = ::opendir(base.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      struct stat st {};
      if (isRecordName(name) && ::lstat((base + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        found.emplace_back(static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec),
                           name);
      }
    }
    ::closedir(dir);
  }
  std::sort(found.begin(), found.end());

  std::vector<Recovery> done;
  for (const auto& item : found) {
    const std::string& name = std::get<2>(item);
    const std::string path = base + "/" + name;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    struct FdCloser {
      int fd;
      ~FdCloser() { ::close(fd); }
    } closer{fd};
    const Parsed parsed = parse(fd, base);
    const bool making = name.size() > std::strlen(kMaking) &&
                        name.compare(name.size() - std::strlen(kMaking), std::string::npos, kMaking) == 0;
    if (!ownerGone(fd, parsed)) continue;
    // Still the file that was opened: another recovery may have removed it meanwhile.
    struct stat opened {}, current {};
    if (::fstat(fd, &opened) != 0 || ::lstat(path.c_str(), &current) != 0 || opened.st_ino != current.st_ino ||
        opened.st_dev != current.st_dev) {
      continue;
    }
    if (making) {
      // Its owner ended before it listed anything.
      ::unlink(path.c_str());
      continue;
    }
    if (!parsed.valid) continue;  // not a record this program can read: left alone
    if (!std::all_of(parsed.entries.begin(), parsed.entries.end(),
                     [&](const auto& entry) { return check(entry.first, entry.second); })) {
      continue;  // not what a save of this program lists: left alone
    }
    std::string failure;
    std::set<std::string> folders;
    for (const auto& [staged, target] : parsed.entries) {
      if (!exists(staged)) continue;  // renamed already, or never written
      if (parsed.committed) {
        if (::rename(staged.c_str(), target.c_str()) != 0) {
          if (failure.empty()) failure = target + ": " + std::strerror(errno);
          continue;
        }
        folders.insert(fs::path(target).parent_path().string());
      } else {
        ::unlink(staged.c_str());
      }
    }
    for (const auto& changed : folders) syncFolder(changed);
    if (failure.empty()) {
      ::unlink(path.c_str());
      syncFolder(base);
    }
    done.push_back({parsed.anchor, parsed.committed, failure});
  }
  return done;
}

}  // namespace zorvane
