/*
 * Turns set-up text into an interpreter home and module folders, and judges which folders imports
 * may use. The parsers work on strings alone, while the judgement reads owners and modes from the
 * file system at each call. A refusal comes back as a readable reason, so an empty string means
 * acceptance.
 */
#include "Python/PythonSetupFiles.h"

#include <grp.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zorvane {

namespace {

bool owned_by_us(const struct stat& info) { return info.st_uid == 0 || info.st_uid == geteuid(); }

//! Group write of the user's own group without other members is the user's alone.
bool group_is_ours_alone(gid_t group) {
  if (group != getegid()) {
    return false;
  }
  // gr_mem ends with a null pointer, so a null first entry means no listed members; a group
  // without an entry counts as shared.
  const struct group* entry = getgrgid(group);
  return entry && (!entry->gr_mem || !entry->gr_mem[0]);
}

bool others_may_write(const struct stat& info) {
  if (info.st_mode & S_IWOTH) {
    return true;
  }
  return (info.st_mode & S_IWGRP) && !group_is_ours_alone(info.st_gid);
}

std::string parent_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) {
    return "/";
  }
  return path.substr(0, slash);
}

//! The check of path_writable_by_others along the folders of one absolute path.
std::string check_chain(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  struct stat info {};
  // The entry itself, or where it would be made: nobody else may write there.
  while (stat(path.c_str(), &info) != 0) {
    if (path == "/") {
      return "";
    }
    // With only /opt present, /opt/a/b climbs to /opt, and the checks below then judge that
    // folder.
    path = parent_of(path);
  }
  if (!owned_by_us(info)) {
    return path + " belongs to another user";
  }
  if (others_may_write(info)) {
    return "other users can write " + path;
  }
  while (path != "/") {
    path = parent_of(path);
    if (stat(path.c_str(), &info) != 0) {
      return path + " cannot be inspected";
    }
    if (!owned_by_us(info)) {
      return path + " belongs to another user";
    }
    // The sticky bit stops others from renaming or deleting entries they do not own. The starting
    // folder gets no such exemption, because others could still add a module there.
    if (others_may_write(info) && !(info.st_mode & S_ISVTX)) {
      return "other users can write " + path;
    }
  }
  return "";
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

bool parse_python_home(const std::string& content, std::string& home) {
  size_t begin = 0;
  size_t end = content.size();
  while (begin < end && is_blank(content[begin])) {
    begin++;
  }
  while (end > begin && is_blank(content[end - 1])) {
    end--;
  }
  home = content.substr(begin, end - begin);
  // The explicit length keeps the NUL in the search set; without it the string would end at that
  // NUL and be empty.
  if (home.empty() || home.find_first_of(std::string("\0\n\r", 3)) != std::string::npos) {
    home.clear();
    return false;
  }
  return true;
}

std::vector<std::string> parse_python_path(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t newline = content.find('\n', start);
    if (newline == std::string::npos) {
      newline = content.size();
    }
    std::string line = content.substr(start, newline - start);
    if (!line.empty() && line[0] == '/') {
      lines.push_back(std::move(line));
    }
    start = newline + 1;
  }
  return lines;
}

std::string path_writable_by_others(const std::string& path) {
  if (path.empty() || path[0] != '/') {
    return "it is not an absolute path";
  }
  const std::string written = check_chain(path);
  if (!written.empty()) {
    return written;
  }
  char resolved[PATH_MAX];
  // stat follows links, so the first walk judges the target but climbs the folders as written;
  // this one climbs the target's own. A missing path fails realpath and gets only the first walk.
  if (realpath(path.c_str(), resolved) && path != resolved) {
    return check_chain(resolved);
  }
  return "";
}

std::vector<std::string> installed_python_folders(const std::string& application_folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  // The ".." is folded away, so /opt/z/bin gives /opt/z/lib, even when that lib folder does not
  // exist.
  const fs::path lib = fs::weakly_canonical(fs::path(application_folder) / ".." / "lib", error);
  if (error || !fs::is_directory(lib / "zorvane" / "packages", error)) {
    return {};
  }
  return {(lib / "zorvane" / "packages").string(), lib.string()};
}

}  // namespace zorvane
