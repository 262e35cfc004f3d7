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
#include "Utils/PathJoin.h"

namespace zorvane {

namespace fs = boost::filesystem;

namespace {

const char* const kPrefix = ".zvcommit-";
const char* const kMaking = ".making";
//! The format this build writes; version 1 (staged names without the record's tag) is
//! still read, as an earlier build may have left one.
const char* const kHeader = "zorvane commit record 2";
const char* const kHeaderVersion1 = "zorvane commit record 1";

[[noreturn]] void unable(int error) { throw std::runtime_error(std::strerror(error != 0 ? error : EIO)); }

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

//! The text `escape` wrote; false for any other escape (a "\/" would hide a '/').
bool unescape(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 1 >= text.size()) return false;
    const char next = text[++i];
    if (next == 'n') {
      out += '\n';
    } else if (next == 't') {
      out += '\t';
    } else if (next == '\\') {
      out += '\\';
    } else {
      return false;
    }
  }
  return true;
}

//! `path` relative to `folder` (both absolute), without resolving links.
std::string relativeTo(const std::string& path, const std::string& folder) {
  return fs::path(path).lexically_normal().lexically_relative(fs::path(folder).lexically_normal()).string();
}

//! Whether `name` (a file name, no folder) is that of a record or of one being made.
bool isRecordName(const std::string& name) { return name.rfind(kPrefix, 0) == 0; }

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), std::string::npos, end) == 0;
}

//! 0, or the error of a flush that failed; a file system that offers no flush of a
//! folder (EINVAL) is no failure.
int syncFolder(const std::string& folder) {
  const int error = syncPath(folder, O_RDONLY | O_DIRECTORY);
  return error == EINVAL ? 0 : error;
}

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

//! A record as read back: only complete lines count (a power loss may cut the last).
//! Names stay as listed, relative to the record's folder.
struct Parsed {
  int version = 0;  // 0: not a record this build can read
  bool malformed = false;
  std::string anchor;
  std::string host;
  long pid = 0;
  std::vector<std::pair<std::string, std::string>> entries;
  bool committed = false;
};

Parsed parse(int fd) {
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
  if (!std::getline(lines, line)) return parsed;
  if (line == kHeader) {
    parsed.version = 2;
  } else if (line == kHeaderVersion1) {
    parsed.version = 1;
  } else {
    return parsed;
  }
  while (std::getline(lines, line)) {
    const size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (word == "anchor") {
      if (!unescape(rest, parsed.anchor)) parsed.malformed = true;
    } else if (word == "owner") {
      std::istringstream owner(rest);
      owner >> parsed.host >> parsed.pid;
    } else if (word == "stage") {
      const size_t tab = rest.find('\t');
      std::string staged, target;
      if (tab == std::string::npos || !unescape(rest.substr(0, tab), staged) ||
          !unescape(rest.substr(tab + 1), target)) {
        parsed.malformed = true;
        continue;
      }
      parsed.entries.emplace_back(staged, target);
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

//! A name relative to the record's folder made of plain components only: not absolute,
//! no empty, "." or ".." component, no NUL.
bool plainRelative(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos) return false;
  size_t start = 0;
  while (true) {
    const size_t slash = name.find('/', start);
    const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

//! A listed pair checked and resolved: the names the recovery acts on, with no link on
//! the way, or why the record is refused.
struct Resolved {
  std::string staged;
  std::string target;
};

std::string resolvePairs(const Parsed& parsed, const std::string& base, const std::string& tag,
                         const CommitRecord::PairCheck& check, std::vector<Resolved>& resolved) {
  if (parsed.malformed) return "it holds a line that no save writes";
  boost::system::error_code error;
  const fs::path root = fs::canonical(base, error);
  if (error) return "its folder cannot be resolved (" + error.message() + ")";
  for (const auto& [staged, target] : parsed.entries) {
    for (const std::string* name : {&staged, &target}) {
      if (!plainRelative(*name)) return "it names " + *name + ", which is not inside its folder";
    }
    const fs::path staged_path(staged), target_path(target);
    if (staged_path.parent_path() != target_path.parent_path()) {
      return "it names " + staged + " and " + target + ", which are not in one folder";
    }
    const fs::path folder = fs::canonical(fs::path(base) / target_path.parent_path(), error);
    if (error || !pathInside(folder.string(), root.string())) {
      return "it names " + target + ", which is not inside its folder";
    }
    Resolved pair{(folder / staged_path.filename()).string(), (folder / target_path.filename()).string()};
    if (!check(pair.staged, pair.target, tag, parsed.version)) {
      return "it names " + staged + " and " + target + ", which are not files a save makes";
    }
    struct stat st {};
    if (::lstat(pair.staged.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      return "it names " + staged + ", which is not a file a save writes";
    }
    resolved.push_back(pair);
  }
  return "";
}

}  // namespace

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof(name) - 1) != 0) return "?";
  return name;
}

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
  tag_ = tag;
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
  if (const int error = syncFolder(folder_)) unable(error);
}

int CommitRecord::remove() {
  if (fd_ < 0) return 0;
  ::unlink(path_.c_str());
  const int error = syncFolder(folder_);
  close();
  return error;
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
    // Read only: finishing a record needs no write to the record itself, and a folder
    // that cannot be written must still be read (and its unfinished records reported).
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      done.push_back({path, "", false, "", false, "", std::string("it cannot be read (") + std::strerror(errno) + ")"});
      continue;
    }
    struct FdCloser {
      int fd;
      ~FdCloser() { ::close(fd); }
    } closer{fd};
    const Parsed parsed = parse(fd);
    const bool making = endsWith(name, kMaking);
    const std::string tag =
        name.substr(std::strlen(kPrefix), name.size() - std::strlen(kPrefix) - (making ? std::strlen(kMaking) : 0));
    const std::string anchor =
        parsed.anchor.empty() ? std::string() : (fs::path(base) / parsed.anchor).lexically_normal().string();
    if (!ownerGone(fd, parsed)) {
      if (parsed.version != 0 && parsed.committed) {
        done.push_back({path, anchor, false, "", true,
                        "process " + std::to_string(parsed.pid) + " on " + parsed.host, ""});
      }
      continue;
    }
    // Still the file that was opened: another recovery may have removed it meanwhile.
    struct stat opened {}, current {};
    if (::fstat(fd, &opened) != 0 || ::lstat(path.c_str(), &current) != 0 || opened.st_ino != current.st_ino ||
        opened.st_dev != current.st_dev) {
      continue;
    }
    if (parsed.version == 0) {
      if (making) {
        // Its owner ended before its head was whole: it never listed anything.
        ::unlink(path.c_str());
      } else {
        done.push_back({path, "", false, "", false, "", "it is not a commit record this version can read"});
      }
      continue;
    }
    std::vector<Resolved> pairs;
    const std::string refused = resolvePairs(parsed, base, tag, check, pairs);
    if (!refused.empty()) {
      done.push_back({path, anchor, false, "", false, "", refused});
      continue;
    }
    std::string failure;
    std::set<std::string> folders;
    for (const auto& pair : pairs) {
      struct stat st {};
      if (::lstat(pair.staged.c_str(), &st) != 0) continue;  // renamed already, or never written
      if (parsed.committed) {
        if (::rename(pair.staged.c_str(), pair.target.c_str()) != 0) {
          if (failure.empty()) failure = pair.target + ": " + std::strerror(errno);
          continue;
        }
        folders.insert(fs::path(pair.target).parent_path().string());
      } else if (::unlink(pair.staged.c_str()) != 0 && failure.empty()) {
        failure = pair.staged + ": " + std::strerror(errno);
      }
    }
    for (const auto& changed : folders) {
      if (const int error = syncFolder(changed)) {
        if (failure.empty()) failure = changed + ": " + std::strerror(error);
      }
    }
    if (failure.empty()) {
      ::unlink(path.c_str());
      (void)syncFolder(base);
    }
    done.push_back({path, anchor, parsed.committed, failure, false, "", ""});
  }
  return done;
}

}  // namespace zorvane
