#include "Durable/CommitRecord.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "Durable/FileLock.h"
#include "Durable/FileSync.h"
#include "Durable/OpenSets.h"
#include "Durable/OwnerProcess.h"
#include "Durable/PathJoin.h"
#include "Durable/ReplaceableTarget.h"
#include "Durable/SystemError.h"

namespace zorvane {

namespace fs = boost::filesystem;

namespace {

const char* const kPrefix = ".zvcommit-";
const char* const kMaking = ".making";
//! The file a user puts in a folder of a set that is gone for good (made again, empty),
//! followed by the tag of the record that was there: the set goes on without it.
const char* const kGone = ".zvgone-";
//! The format this build writes; versions 1 (staged names without the record's tag) and
//! 2 (one record per set, no records in other folders) are still read, as an earlier
//! build may have left one.
const char* const kHeader = "zorvane commit record 3";
const char* const kHeaderVersion2 = "zorvane commit record 2";
const char* const kHeaderVersion1 = "zorvane commit record 1";
//! A record's tag: 16 random hexadecimal digits and 8 of the process id.
constexpr size_t kRecordTagLength = 24;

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

bool isTag(const std::string& text) {
  return text.size() == kRecordTagLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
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

//! A record of the same set in another folder, as a record names it: its tag and its
//! folder relative to the naming record's folder (links resolved on both sides).
struct Link {
  std::string tag;
  std::string folder;
};

//! A folder by what the file system knows it by, whatever its name: its device and inode,
//! and when it was made where the file system says (a folder removed and made again may
//! get the inode number of the one before).
struct FolderIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  //! "<seconds>.<nanoseconds>", or "-" where the file system keeps no birth time.
  std::string born = "-";
  bool operator==(const FolderIdentity& other) const {
    return device == other.device && inode == other.inode && (born == "-" || other.born == "-" || born == other.born);
  }
};

bool identityOf(const std::string& folder, FolderIdentity& identity) {
  struct statx st {};
  if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_TYPE | STATX_INO | STATX_BTIME, &st) != 0 || !S_ISDIR(st.stx_mode)) {
    return false;
  }
  identity.device = (static_cast<unsigned long long>(st.stx_dev_major) << 32) | st.stx_dev_minor;
  identity.inode = st.stx_ino;
  identity.born = (st.stx_mask & STATX_BTIME) ? std::to_string(st.stx_btime.tv_sec) + "." +
                                                    std::to_string(st.stx_btime.tv_nsec)
                                              : "-";
  return true;
}

//! "folder <tag> <device> <inode> <born>": the folder of the record with `tag` is
//! `folder` ("" when it cannot be told).
std::string identityLine(const std::string& tag, const std::string& folder) {
  FolderIdentity identity;
  if (!identityOf(folder, identity)) return "";
  return "folder " + tag + " " + std::to_string(identity.device) + " " + std::to_string(identity.inode) + " " +
         identity.born + "\n";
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
  //! A record of another folder: the set's own record it names.
  bool has_primary = false;
  Link primary;
  //! The set's own record: the records of other folders it lists.
  std::vector<Link> secondaries;
  //! The folders of the records it names (by their tags) as they were when the set wrote
  //! them: a folder found under the same name later may be another one (a disk that is
  //! not mounted, a link that leads elsewhere). Records of earlier builds name none.
  std::map<std::string, FolderIdentity> folders;
  //! The set's own record: the tags of the records of other folders whose files were put
  //! in place and which were then removed.
  std::set<std::string> finished;
};

//! "<tag>\t<folder>" of a version 3 link line.
bool parseLink(const std::string& rest, Link& link) {
  const size_t tab = rest.find('\t');
  if (tab == std::string::npos || !unescape(rest.substr(tab + 1), link.folder)) return false;
  link.tag = rest.substr(0, tab);
  return isTag(link.tag) && !link.folder.empty() && link.folder[0] != '/' &&
         link.folder.find('\0') == std::string::npos;
}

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
    parsed.version = 3;
  } else if (line == kHeaderVersion2) {
    parsed.version = 2;
  } else if (line == kHeaderVersion1) {
    parsed.version = 1;
  } else {
    return parsed;
  }
  bool commit_line = false;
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
      commit_line = true;
    } else if (parsed.version == 3 && word == "folder") {
      std::istringstream fields(rest);
      std::string tag;
      FolderIdentity identity;
      if (!(fields >> tag >> identity.device >> identity.inode >> identity.born) || !isTag(tag)) {
        parsed.malformed = true;
      } else {
        parsed.folders[tag] = identity;
      }
    } else if (parsed.version == 3 && word == "finished") {
      if (!isTag(rest)) {
        parsed.malformed = true;
      } else {
        parsed.finished.insert(rest);
      }
    } else if (parsed.version == 3 && (word == "primary" || word == "secondary")) {
      // Written only by the records of sets over several folders: one names the set's
      // own record, the other is listed by it before the commit line.
      Link link;
      if (!parseLink(rest, link) || commit_line || (word == "primary" && parsed.has_primary)) {
        parsed.malformed = true;
      } else if (word == "primary") {
        parsed.has_primary = true;
        parsed.primary = link;
      } else {
        parsed.secondaries.push_back(link);
      }
    }
  }
  // A record of another folder is never committed itself, and lists no other records.
  if (parsed.has_primary && (commit_line || !parsed.secondaries.empty())) parsed.malformed = true;
  return parsed;
}

//! Whether the owner of a record may still run.
enum class Owner {
  Gone,
  Living,
  //! Another host's, where locks are not kept: this host cannot tell.
  Unchecked,
};

//! Whether the record open at `fd` may be finished: its owner is gone. The owner's lock
//! says so (`lockOpenFile`: taken, it keeps others out while the record is finished; held
//! also where a writer of an earlier build holds `flock` on it); where locks are not
//! kept, the owner's process id on this host does.
Owner ownerOf(int fd, const Parsed& parsed) {
  int error = 0;
  const FileLockResult lock = lockOpenFile(fd, error);
  if (lock == FileLockResult::Taken) return Owner::Gone;
  if (lock == FileLockResult::Held) return Owner::Living;
  if (parsed.pid <= 0) return Owner::Living;  // its head is not whole yet
  if (parsed.host != hostName()) return lock == FileLockResult::NotKept ? Owner::Unchecked : Owner::Living;
  return processEnded(parsed.host, parsed.pid) ? Owner::Gone : Owner::Living;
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
//! the way.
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

//! A record file open for reading, with what it holds.
struct Opened {
  std::string path;
  std::string tag;
  //! The record's folder, absolute as the caller named it, and with links resolved.
  std::string base;
  std::string root;
  int fd = -1;
  Parsed parsed;
  Opened() = default;
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  ~Opened() {
    if (fd >= 0) ::close(fd);
  }
  //! Still the file under its name: another recovery may have removed it meanwhile.
  bool still_named() const { return stillNamed(fd, path); }
};

//! Whether the process that made a record with `tag` (its last 8 digits) has ended on
//! this host; false for what is no tag.
bool makerEnded(const std::string& tag) {
  if (!isTag(tag)) return false;
  const long pid = std::stol(tag.substr(kRecordTagLength - 8), nullptr, 16);
  return processEnded(hostName(), pid);
}

//! The tag of the record file called `name`.
std::string tagOf(const std::string& name) {
  const bool making = endsWith(name, kMaking);
  return name.substr(std::strlen(kPrefix), name.size() - std::strlen(kPrefix) - (making ? std::strlen(kMaking) : 0));
}

//! Where a linked record was looked for.
enum class Found {
  //! Its folder is there, the record is not.
  Absent,
  //! Its folder cannot be reached (missing, moved, a link whose target is away, or a
  //! folder under its name that is not the one the set wrote): whether the record is
  //! there cannot be told; `why` names the folder and what to do.
  Away,
  Open,
  //! It exists but cannot be read; `why` says so.
  Unreadable,
  //! Its name leads to something that is no record file.
  NotARecord,
};

//! The folders where the record that `from` names `relative` to it may lie: from its
//! folder with links resolved, and from the folder by the name it was reached through (a
//! folder moved elsewhere and linked back finds the others beside the link). Absolute,
//! lexically normal, each once.
std::vector<std::string> linkedFolders(const Opened& from, const std::string& relative) {
  std::vector<std::string> folders{(fs::path(from.root) / relative).lexically_normal().string()};
  const std::string reached = (fs::path(from.base) / relative).lexically_normal().string();
  if (reached != folders.front()) folders.push_back(reached);
  return folders;
}

//! What `findLinked` found besides the record.
struct LinkedFolder {
  //! The folder holds the file that gives up the record's part (`kGone`).
  std::string given_up;
};

//! Looks for the record `link` names, seen from the record `from`: the record under its
//! name, or under the name it had while its head was written, in each folder it may lie
//! in. A folder without it counts as the record's only when it is the folder the set
//! wrote (`from` names its device and inode; records of earlier builds name none) or
//! holds the file that gives the record up.
Found findLinked(const Opened& from, const Link& link, Opened& opened, std::string& why,
                 LinkedFolder* linked = nullptr) {
  const auto known = from.parsed.folders.find(link.tag);
  const std::string named = (fs::path(from.root) / link.folder).lexically_normal().string();
  const std::string gone = kGone + link.tag;
  std::set<std::string> tried;
  bool there = false;
  bool same = false;
  for (const std::string& reached : linkedFolders(from, link.folder)) {
    boost::system::error_code error;
    const fs::path folder = fs::canonical(reached, error);
    if (error) {
      if (error == boost::system::errc::no_such_file_or_directory || error == boost::system::errc::not_a_directory) {
        continue;
      }
      why = reached + " cannot be read (" + error.message() + ")";
      return Found::Unreadable;
    }
    if (!tried.insert(folder.string()).second) continue;
    there = true;
    for (const std::string& name : {kPrefix + link.tag, kPrefix + link.tag + kMaking}) {
      const std::string path = (folder / name).string();
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) continue;
        why = path + " cannot be read (" + std::strerror(errno) + ")";
        return Found::Unreadable;
      }
      opened.path = path;
      if (!S_ISREG(st.st_mode)) return Found::NotARecord;
      // Never waits on what a forged name might lead to (a named pipe put there meanwhile).
      opened.fd = openLockable(path, O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (opened.fd < 0) {
        why = path + " cannot be read (" + std::strerror(errno) + ")";
        return Found::Unreadable;
      }
      if (::fstat(opened.fd, &st) != 0 || !S_ISREG(st.st_mode)) return Found::NotARecord;
      opened.tag = link.tag;
      opened.base = reached;
      opened.root = folder.string();
      opened.parsed = parse(opened.fd);
      return Found::Open;
    }
    FolderIdentity identity;
    if (known == from.parsed.folders.end() || (identityOf(folder.string(), identity) && identity == known->second)) {
      same = true;
    } else {
      struct stat st {};
      if (::lstat((folder / gone).string().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        same = true;
        if (linked) linked->given_up = (folder / gone).string();
      }
    }
  }
  if (same) return Found::Absent;
  const std::string way_out = "mount it or put it back, then open the project again; if it is gone for good, ";
  const std::string lost = " and open the project again (what the save wrote there is lost)";
  why = there ? named + " is not the folder the save wrote (a disk that is not mounted, a link that leads "
                        "elsewhere, a copy put back?): " + way_out + "put an empty file " + gone + " in it" + lost
              : named + " is not there: " + way_out + "make an empty folder of that name holding an empty file " +
                    gone + lost;
  return Found::Away;
}

//! Whether the record `listing` names the record `named` (by its tag and folder) among
//! `links`, seen from any folder `listing` may be reached by.
bool names(const std::vector<Link>& links, const Opened& listing, const Opened& named) {
  for (const auto& link : links) {
    if (link.tag != named.tag) continue;
    for (const std::string& folder : linkedFolders(listing, link.folder)) {
      boost::system::error_code error;
      const fs::path resolved = fs::canonical(folder, error);
      if (!error && resolved.string() == named.root) return true;
    }
  }
  return false;
}

//! Puts the new files in place (`forward`) or removes them; "" or the first failure,
//! whose error number `error` gets.
std::string putInPlace(const std::vector<Resolved>& pairs, bool forward, int& error) {
  std::string failure;
  error = 0;
  const auto failed = [&](const std::string& name, int number) {
    if (!failure.empty()) return;
    failure = name + ": " + std::strerror(number);
    error = number;
  };
  std::set<std::string> folders;
  for (const auto& pair : pairs) {
    struct stat st {};
    if (::lstat(pair.staged.c_str(), &st) != 0) continue;  // renamed already, or never written
    if (forward) {
      if (::rename(pair.staged.c_str(), pair.target.c_str()) != 0) {
        failed(pair.target, errno);
        continue;
      }
      folders.insert(fs::path(pair.target).parent_path().string());
    } else if (::unlink(pair.staged.c_str()) != 0) {
      failed(pair.staged, errno);
    }
  }
  for (const auto& changed : folders) {
    if (const int flushed = syncFolder(changed)) failed(changed, flushed);
  }
  return failure;
}

//! Why this process cannot put every new file of `pairs` in place, checked before any is
//! ("<target>: <reason>"; empty `reason` when nothing stops it): a rename that fails half
//! way would leave the set a mix.
ReplaceBlocker blockedPair(const std::vector<Resolved>& pairs) {
  for (const auto& pair : pairs) {
    struct stat st {};
    if (::lstat(pair.staged.c_str(), &st) != 0) continue;
    // The staged file is moved too: in a sticky folder only its owner may.
    ReplaceBlocker blocker = replaceBlocker(pair.target);
    if (!blocker.blocked()) blocker = targetReplaceBlocker(pair.staged);
    if (blocker.blocked()) {
      blocker.reason = pair.target + ": " + blocker.reason;
      return blocker;
    }
  }
  return {};
}

//! The names of the record files in the folder `base`, oldest first. `unlisted` gets the
//! error of a folder that exists but cannot be listed (0 otherwise; a folder that does
//! not exist holds none). A folder this user may enter but not list is searched by the
//! names its open-sets files give (`OpenSets`), unless `listed_only`. `open_sets_seen`
//! says whether a listed folder holds open-sets files.
std::vector<std::string> recordsIn(const std::string& base, int& unlisted, bool listed_only = false,
                                   bool* open_sets_seen = nullptr) {
  std::vector<std::tuple<long long, long long, std::string>> found;
  unlisted = 0;
  if (open_sets_seen) *open_sets_seen = false;
  const size_t open_sets = std::strlen(kOpenSetsPrefix);
  const auto add = [&](const std::string& name) {
    struct stat st {};
    if (::lstat((base + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      found.emplace_back(static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec), name);
    }
  };
  DIR* dir = ::opendir(base.c_str());
  if (!dir && errno != ENOENT && errno != ENOTDIR) unlisted = errno;
  if (dir) {
    while (true) {
      errno = 0;
      dirent* entry = ::readdir(dir);
      if (!entry) {
        unlisted = errno;
        break;
      }
      const std::string name = entry->d_name;
      if (isRecordName(name)) add(name);
      if (open_sets_seen && name.compare(0, open_sets, kOpenSetsPrefix) == 0) *open_sets_seen = true;
    }
    ::closedir(dir);
  } else if (unlisted == EACCES && !listed_only) {
    std::vector<std::string> tags;
    int error = 0;
    if (openSets(base, tags, error)) {
      unlisted = 0;
      for (const auto& tag : tags) {
        if (!isTag(tag)) continue;
        add(kPrefix + tag);
        add(kPrefix + tag + kMaking);
      }
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (const auto& item : found) names.push_back(std::get<2>(item));
  return names;
}

//! Removes the open-sets files of `folder` once the folder holds no record: listed (not
//! by those files' names) before and after, and the tags of this user's records made
//! meanwhile added again (a writer adds its tag again when it finds the file it wrote
//! gone).
void tidyOpenSets(const std::string& folder) {
  std::vector<std::string> files;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const size_t prefix = std::strlen(kOpenSetsPrefix);
  bool records = false;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, kOpenSetsPrefix, prefix) == 0) {
      files.push_back(folder + "/" + entry->d_name);
    } else if (isRecordName(entry->d_name)) {
      records = true;
    }
  }
  ::closedir(dir);
  if (records || files.empty()) return;
  for (const auto& file : files) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(file.c_str());
  }
  int unlisted = 0;
  for (const auto& name : recordsIn(folder, unlisted, true)) {
    struct stat st {};
    if (::lstat((folder + "/" + name).c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
    const int fd = addOpenSet(folder, tagOf(name));
    if (fd >= 0) ::close(fd);
  }
}

//! Removes a finished record; "" or why it could not be.
std::string removeRecord(const Opened& record) {
  if (::unlink(record.path.c_str()) != 0 && errno != ENOENT) return record.path + ": " + std::strerror(errno);
  (void)syncFolder(record.base);
  tidyOpenSets(record.root);
  return "";
}

//! The owner of a record that cannot be read, by name (or number).
std::string ownerName(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "?";
  return userName(st.st_uid);
}

using Recovery = CommitRecord::Recovery;

Recovery going(const Opened& record, const std::string& anchor, bool unchecked) {
  Recovery done;
  done.record = record.path;
  done.anchor = anchor;
  done.going = true;
  done.owner = "process " + std::to_string(record.parsed.pid) + " on " + record.parsed.host;
  done.owner_host = record.parsed.host;
  done.owner_unchecked = unchecked;
  return done;
}

//! What was done with a set (`completed`: forward or back), with the failure `why` that
//! kept it from being finished, or "".
Recovery failedRecovery(const Opened& record, const std::string& anchor, bool completed, const std::string& why) {
  Recovery done;
  done.record = record.path;
  done.anchor = anchor;
  done.completed = completed;
  done.failure = why;
  return done;
}

Recovery refusedRecovery(const Opened& record, const std::string& anchor, const std::string& why) {
  Recovery done;
  done.record = record.path;
  done.anchor = anchor;
  done.refused = why;
  return done;
}

//! The user whose set `record` is, when it is not this user's and this user was stopped
//! for that (`error`: EPERM or EACCES): that user can finish it.
std::string ownerWhoCan(const Opened& record, int error) {
  if (error != EPERM && error != EACCES) return "";
  struct stat st {};
  if (::fstat(record.fd, &st) != 0 || st.st_uid == ::geteuid()) return "";
  return userName(st.st_uid);
}

//! Appends to the set's own record that the record of another folder, `tag`, is finished,
//! before that record goes: a later recovery that finds it gone knows why. Only where the
//! recovery may write the record; without the line a later open says less, nothing more.
void markFinished(const Opened& record, const std::string& tag) {
  if (record.fd < 0 || ::lseek(record.fd, 0, SEEK_END) < 0) return;
  (void)writeAll(record.fd, "finished " + tag + "\n");
}

//! Puts the pairs of `record` in place (`forward`) or removes them, then removes the
//! record; "" or the first failure (`owned_by` gets who can finish what this user may
//! not). A forward set that this user cannot put in place whole is not begun. Its set's
//! own record `set_record`, where it was found, is told that this one is finished.
std::string finishPairs(const Opened& record, const std::vector<Resolved>& pairs, bool forward,
                        std::string& owned_by, const Opened* set_record) {
  int error = 0;
  std::string failure;
  if (forward) {
    const ReplaceBlocker blocker = blockedPair(pairs);
    if (blocker.blocked()) {
      if (!blocker.owner.empty() && owned_by.empty()) owned_by = ownerWhoCan(record, EPERM);
      return blocker.reason;
    }
  }
  failure = putInPlace(pairs, forward, error);
  if (!failure.empty()) {
    if (owned_by.empty()) owned_by = ownerWhoCan(record, error);
    return failure;
  }
  if (forward && set_record) markFinished(*set_record, record.tag);
  return removeRecord(record);
}

//! Finishes a record of another folder, whose owner is gone: forward when the set's own
//! record is committed, back when it is gone from the folder the set wrote or not
//! committed with its owner gone. Not finished (nothing in the result, `false`) while
//! the set's record has a living owner and is not committed. The set's record is looked
//! for from this folder as it is now and from the name it was reached by (a folder moved
//! and linked back); while it cannot be found, the staged files stay.
bool finishSecondary(const Opened& record, const std::string& anchor, const CommitRecord::PairCheck& check,
                     Recovery& done) {
  Opened primary;
  std::string why;
  bool committed = false;
  std::string named_anchor = anchor;
  switch (findLinked(record, record.parsed.primary, primary, why)) {
    case Found::Absent:
      break;
    case Found::Away:
      // Only the set's record gone from its folder rolls this one back: while that folder
      // is away, the set may be committed.
    case Found::Unreadable:
      // Whether the set is committed cannot be told: it is a set to complete.
      done = failedRecovery(record, anchor, true, why);
      return true;
    case Found::NotARecord:
      done = refusedRecovery(record, anchor, "it names " + primary.path + " as the record of its set, which is not a commit record");
      return true;
    case Found::Open: {
      const Parsed& set = primary.parsed;
      if (set.version != 3 || set.has_primary || !names(set.secondaries, primary, record)) {
        done = refusedRecovery(record, anchor, "it names " + primary.path + " as the record of its set, which does not list it");
        return true;
      }
      // The set's project file lies beside the record found, wherever that is now.
      if (!set.anchor.empty()) named_anchor = (fs::path(primary.root) / set.anchor).lexically_normal().string();
      const Owner owner = ownerOf(primary.fd, set);
      if (owner != Owner::Gone) {
        if (!set.committed) return false;
        done = going(primary, named_anchor, owner == Owner::Unchecked);
        return true;
      }
      committed = set.committed;
      break;
    }
  }
  std::vector<Resolved> pairs;
  const std::string refused = resolvePairs(record.parsed, record.base, record.tag, check, pairs);
  if (!refused.empty()) {
    done = refusedRecovery(record, named_anchor, refused);
    return true;
  }
  done = failedRecovery(record, named_anchor, committed, "");
  done.failure = finishPairs(record, pairs, committed, done.owned_by, primary.fd >= 0 ? &primary : nullptr);
  return true;
}

//! Finishes a set's own record, whose owner is gone: the records it lists in other
//! folders first, then its own pairs. Not finished (`false`) while a record it lists is
//! held by a living owner (another recovery of that folder) and the set is not committed.
//! A committed set with a listed folder that cannot be reached (or that is there but is
//! not the folder the set wrote) is left as it is (its record stays, so that the folder's
//! record goes forward once it is back); one that is not committed is undone here, and
//! the folder's record, finding this one gone, there. A committed set whose listed
//! folder is the one it wrote but holds no record, which the set's record does not say
//! was finished (a copy put back from a backup), or which was given up, is completed
//! with that folder named as unconfirmed.
bool finishPrimary(const Opened& record, const std::string& anchor, const CommitRecord::PairCheck& check,
                   Recovery& done) {
  std::vector<Resolved> pairs;
  std::string refused = resolvePairs(record.parsed, record.base, record.tag, check, pairs);
  if (!refused.empty()) {
    done = refusedRecovery(record, anchor, refused);
    return true;
  }
  const bool committed = record.parsed.committed;
  // Every record of the set is checked before anything is done: a set is refused whole.
  std::vector<std::unique_ptr<Opened>> others;
  std::vector<std::vector<Resolved>> other_pairs;
  std::vector<std::string> unconfirmed;
  std::vector<std::string> given_up;
  // Each record once, however often (or by however many names) it is listed: a second
  // open of a record this recovery holds would find it held.
  std::set<std::pair<dev_t, ino_t>> listed_files;
  for (const auto& link : record.parsed.secondaries) {
    auto other = std::make_unique<Opened>();
    std::string why;
    LinkedFolder linked;
    const Found found = findLinked(record, link, *other, why, &linked);
    const bool finished = record.parsed.finished.count(link.tag) > 0;
    if (found == Found::Absent || (found == Found::Away && finished)) {
      // Never made, or finished already; a folder of this build's set that holds no
      // record and is not said to be finished may hold anything.
      if (committed && !finished && (!linked.given_up.empty() || record.parsed.folders.count(link.tag) > 0)) {
        unconfirmed.push_back((fs::path(record.root) / link.folder).lexically_normal().string());
      }
      if (!linked.given_up.empty()) given_up.push_back(linked.given_up);
      continue;
    }
    if (found == Found::Away && !committed) continue;
    if (found == Found::Unreadable || found == Found::Away) {
      done = failedRecovery(record, anchor, committed, why);
      return true;
    }
    struct stat st {};
    if (found == Found::Open && ::fstat(other->fd, &st) == 0 && !listed_files.emplace(st.st_dev, st.st_ino).second) {
      continue;
    }
    other->tag = link.tag;
    const Parsed& listed = other->parsed;
    if (found == Found::NotARecord || listed.version != 3 || !listed.has_primary ||
        listed.primary.tag != record.tag || !names({listed.primary}, *other, record)) {
      done = refusedRecovery(record, anchor, "it names " + other->path + ", which is not a record of its set");
      return true;
    }
    const Owner owner = ownerOf(other->fd, listed);
    if (owner != Owner::Gone || !other->still_named()) {
      if (!committed) return false;
      done = going(*other, anchor, owner == Owner::Unchecked);
      return true;
    }
    std::vector<Resolved> listed_pairs;
    refused = resolvePairs(listed, other->base, other->tag, check, listed_pairs);
    if (!refused.empty()) {
      done = refusedRecovery(record, anchor, "its record " + other->path + " was refused: " + refused);
      return true;
    }
    others.push_back(std::move(other));
    other_pairs.push_back(std::move(listed_pairs));
  }
  done = failedRecovery(record, anchor, committed, "");
  if (committed) {
    // Not begun where this user cannot put every file in place: a rename refused half way
    // would leave the set a mix that this user's open then reports as its own failure.
    other_pairs.push_back(pairs);
    for (const auto& set_pairs : other_pairs) {
      const ReplaceBlocker blocker = blockedPair(set_pairs);
      if (blocker.blocked()) {
        done.failure = blocker.reason;
        if (!blocker.owner.empty()) done.owned_by = ownerWhoCan(record, EPERM);
        return true;
      }
    }
    other_pairs.pop_back();
  }
  const auto finish = [&](const Opened& finished, const std::vector<Resolved>& finished_pairs) {
    int error = 0;
    std::string failure = putInPlace(finished_pairs, committed, error);
    if (!failure.empty() && done.owned_by.empty()) done.owned_by = ownerWhoCan(finished, error);
    if (failure.empty()) {
      if (committed && &finished != &record) markFinished(record, finished.tag);
      failure = removeRecord(finished);
    }
    if (done.failure.empty()) done.failure = failure;
  };
  for (size_t i = 0; i < others.size(); ++i) finish(*others[i], other_pairs[i]);
  // The set's own files last (the project file among them): they name the others.
  if (done.failure.empty()) finish(record, pairs);
  if (done.failure.empty()) {
    done.unconfirmed = unconfirmed;
    for (const auto& file : given_up) ::unlink(file.c_str());
  }
  return true;
}

}  // namespace

CommitRecord::~CommitRecord() { close(); }

void CommitRecord::open(const std::string& folder, const std::string& anchor) {
  create(folder, relativeTo(anchor, folder), "", [&](const std::string& tag) { note_open(folder, tag); });
  confirm_open(folder);
}

void CommitRecord::note_open(const std::string& folder, const std::string& tag) {
  if (open_sets_fd_ >= 0) ::close(open_sets_fd_);
  open_sets_tag_ = tag;
  open_sets_fd_ = addOpenSet(folder, tag);
  if (open_sets_fd_ >= 0) return;
  // A folder this user can list finds the record without its tag; one it cannot list
  // would never find it again.
  const int error = errno;
  if (DIR* dir = ::opendir(folder.c_str())) {
    ::closedir(dir);
    return;
  }
  throw std::runtime_error(openSetsFile(folder, ::geteuid()) + " cannot be written (" + std::strerror(error) + ") and " +
                           folder + " cannot be listed: a save interrupted there could not be found again");
}

void CommitRecord::confirm_open(const std::string& folder) {
  if (open_sets_fd_ < 0) return;
  if (!stillOpenSets(open_sets_fd_, folder)) {
    // A recovery that found the folder without records removed the file meanwhile.
    ::close(open_sets_fd_);
    open_sets_fd_ = addOpenSet(folder, open_sets_tag_);
  }
  if (open_sets_fd_ >= 0) ::close(open_sets_fd_);
  open_sets_fd_ = -1;
}

void CommitRecord::open_in_other_folder(const std::string& folder, const std::string& resolved,
                                        const std::string& anchor, CommitRecord& primary,
                                        const std::string& primary_folder) {
  // Both ways between the folders with their links resolved, so that a link on the way
  // to either folder cannot lead the other record's name astray.
  const std::string to_primary = relativeTo(primary_folder, resolved);
  const std::string from_primary = relativeTo(resolved, primary_folder);
  const std::string anchor_from_here = relativeTo(primary_folder + "/" + fs::path(anchor).filename().string(), resolved);
  // Each names the other's folder by its device and inode too: a folder found under the
  // same name later without the other record may be another one (a disk not mounted).
  create(folder, anchor_from_here,
         "primary " + primary.tag() + "\t" + escape(to_primary) + "\n" + identityLine(primary.tag(), primary_folder),
         [&](const std::string& tag) {
           primary.append("secondary " + tag + "\t" + escape(from_primary) + "\n" + identityLine(tag, resolved));
           note_open(folder, tag);
         });
  confirm_open(folder);
}

void CommitRecord::create(const std::string& folder, const std::string& anchor, const std::string& link,
                          const std::function<void(const std::string& tag)>& announce) {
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
    // The set's own record lists this one before it exists, so that an end of the
    // process never leaves it unlisted.
    if (announce) announce(tag);
    fd = ::open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno != EEXIST) throwSystemError(errno);
      continue;
    }
    // A recovery that opened the new file before this lock took it first: it may take
    // the record for one whose owner ended, so the record starts again under a new name.
    // A file system without locks leaves the owner's process id to tell that it lives.
    // Both halves of the lock (`lockOpenFile`): builds before this one's locks recover
    // under `flock` alone.
    int error = 0;
    const FileLockResult lock = lockOpenFile(fd, error);
    if (lock == FileLockResult::Held || lock == FileLockResult::Failed) {
      ::close(fd);
      ::unlink(making.c_str());
      fd = -1;
      if (lock == FileLockResult::Failed && error != EINTR) throwSystemError(error);
    } else if (!stillNamed(fd, making)) {
      // A recovery that took the file first and removed it (one of another host, which
      // cannot check the process id in its name): this lock holds a file nobody sees.
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) throwSystemError(EEXIST);
  const std::string head = std::string(kHeader) + "\nanchor " + escape(anchor) + "\nowner " +
                           hostName() + " " + std::to_string(::getpid()) + "\n" + link;
  // Written under a name that recovery leaves to a living owner, and renamed once whole
  // (the lock goes with the file): no reader ever sees a record without its head.
  if (!writeAll(fd, head) || ::rename(making.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(making.c_str());
    path_.clear();
    throwSystemError(error);
  }
  fd_ = fd;
  folder_ = folder;
  tag_ = tag;
  count_ = 0;
}

void CommitRecord::append(const std::string& line) {
  if (!writeAll(fd_, line)) throwSystemError(errno);
}

void CommitRecord::add(const std::string& staged, const std::string& target) {
  append("stage " + escape(relativeTo(staged, folder_)) + "\t" + escape(relativeTo(target, folder_)) + "\n");
  ++count_;
}

void CommitRecord::flush() {
  if (::fsync(fd_) != 0) throwSystemError(errno);
  if (const int error = syncFolder(folder_)) throwSystemError(error);
}

void CommitRecord::mark_committed(size_t count) {
  // The entries reach the disk before the line that makes them count, and the line
  // before the first rename.
  if (::fsync(fd_) != 0) throwSystemError(errno);
  append("commit " + std::to_string(count) + "\n");
  if (::fsync(fd_) != 0) throwSystemError(errno);
  if (const int error = syncFolder(folder_)) throwSystemError(error);
}

void CommitRecord::mark_finished(const CommitRecord& other) {
  // Not flushed: without the line a later recovery only says less about that folder.
  try {
    append("finished " + other.tag() + "\n");
  } catch (const std::runtime_error&) {
  }
}

int CommitRecord::remove() {
  if (fd_ < 0) return 0;
  ::unlink(path_.c_str());
  const int error = syncFolder(folder_);
  close();
  tidyOpenSets(folder_);
  return error;
}

void CommitRecord::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

//! The folder `folder` names, absolute.
std::string absoluteFolder(const std::string& folder) {
  fs::path path = fs::absolute(fs::path(folder.empty() ? "." : folder)).lexically_normal();
  // "/a/." stays so in the normal form: the names made from it would show "/a/./".
  while (path.filename() == "." && path.has_parent_path()) path = path.parent_path();
  return path.string();
}

}  // namespace

bool CommitRecord::living_writer(const std::string& folder, Writer& writer, const std::string& except) {
  const std::string base = absoluteFolder(folder);
  int unlisted = 0;
  for (const auto& name : recordsIn(base, unlisted)) {
    if (tagOf(name) == except) continue;
    const std::string path = base + "/" + name;
    const int fd = openLockable(path, O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    const Parsed parsed = parse(fd);
    const bool living = parsed.version != 0 && ownerOf(fd, parsed) != Owner::Gone;
    ::close(fd);
    if (living) {
      writer.anchor = parsed.anchor.empty() ? "" : (fs::path(base) / parsed.anchor).lexically_normal().string();
      writer.owner = "process " + std::to_string(parsed.pid) + " on " + parsed.host;
      return true;
    }
  }
  return false;
}

std::vector<CommitRecord::Recovery> CommitRecord::recover(const std::string& folder, const PairCheck& check) {
  const std::string base = absoluteFolder(folder);
  // Oldest first: when two records name the same target, the later one wins.
  int unlisted = 0;
  bool open_sets = false;
  const std::vector<std::string> found = recordsIn(base, unlisted, false, &open_sets);
  boost::system::error_code error;
  const fs::path root = fs::canonical(base, error);

  std::vector<Recovery> done;
  if (unlisted != 0) {
    // Whether an ended process left a set half in place there cannot be told: a reader
    // would take a mix for a result, a writer would be completed over later.
    Recovery unchecked;
    unchecked.record = base;
    unchecked.unlisted = true;
    unchecked.failure = base + " cannot be listed (" + std::strerror(unlisted) + ")";
    const std::string owner = ownerName(base);
    if (owner != "?") unchecked.unread_by = owner;
    done.push_back(unchecked);
    return done;
  }
  for (const auto& name : found) {
    Opened record;
    record.path = base + "/" + name;
    record.tag = tagOf(name);
    record.base = base;
    record.root = error ? base : root.string();
    // Finishing a record needs no write to the record itself, and a folder that cannot be
    // written must still be read (and its unfinished records reported): opened for
    // writing only where it may be, for its lock (`openLockable`).
    record.fd = openLockable(record.path, O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (record.fd < 0) {
      if (errno == ENOENT) continue;  // finished meanwhile
      // A record that cannot be read is a save that cannot be completed here: its owner
      // (who can read it) has to open the project.
      Recovery unread;
      unread.record = record.path;
      unread.failure = record.path + " cannot be read (" + std::strerror(errno) + ")";
      unread.unread_by = ownerName(record.path);
      done.push_back(unread);
      continue;
    }
    record.parsed = parse(record.fd);
    const Parsed& parsed = record.parsed;
    // The record of another folder names the anchor from that folder with its links
    // resolved.
    const std::string anchor =
        parsed.anchor.empty()
            ? std::string()
            : (fs::path(parsed.has_primary ? record.root : base) / parsed.anchor).lexically_normal().string();
    const Owner owner = ownerOf(record.fd, parsed);
    if (owner != Owner::Gone) {
      if (parsed.version == 0) continue;
      bool committed = parsed.committed;
      if (parsed.has_primary) {
        // Its commit point is the set's own record's.
        Opened primary;
        std::string why;
        committed = findLinked(record, parsed.primary, primary, why) == Found::Open && primary.parsed.committed;
      }
      if (committed) done.push_back(going(record, anchor, owner == Owner::Unchecked));
      continue;
    }
    if (!record.still_named()) continue;
    if (parsed.version == 0) {
      if (endsWith(name, kMaking)) {
        // Its owner ended before its head was whole: it never listed anything. Unlocked
        // without a head is also how a writer's new record is between its exclusive
        // creation and its lock: one whose writer (the process its tag names) still runs
        // here is left to it.
        if (makerEnded(record.tag)) ::unlink(record.path.c_str());
      } else {
        done.push_back(refusedRecovery(record, "", "it is not a commit record this version can read"));
      }
      continue;
    }
    Recovery recovery;
    const bool finished = parsed.has_primary ? finishSecondary(record, anchor, check, recovery)
                                             : finishPrimary(record, anchor, check, recovery);
    if (finished) done.push_back(recovery);
  }
  // A folder left without records needs no open-sets file.
  if (found.empty() && open_sets && !error) tidyOpenSets(root.string());
  return done;
}

}  // namespace zorvane
