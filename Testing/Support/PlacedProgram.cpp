/*
 * Makes a program and its libraries startable by a user who may not reach the build folder. The
 * constructor opens up its own folder, lists the libraries with ldd, and passes each file through
 * one function that returns either the original path or a placed link or copy. Folders holding
 * placed libraries are collected into a search path. Permissions are judged from mode bits, so the
 * checks need no switch of user.
 */
#include "Support/PlacedProgram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace zorvane {
namespace test {

namespace fs = boost::filesystem;

namespace {

//! Whether the user may do what `bits` (read 4, write 2, search or run 1) say with `st`.
bool permits(const struct stat& st, uid_t uid, gid_t gid, mode_t bits) {
  if (uid == 0) return true;
  const mode_t mode = st.st_mode;
  // The first class that matches decides alone, as in the kernel: with mode 0047 the owner is
  // refused reading (0047 >> 6 is 0) although others have it.
  if (st.st_uid == uid) return ((mode >> 6) & bits) == bits;
  if (st.st_gid == gid) return ((mode >> 3) & bits) == bits;
  return (mode & bits) == bits;
}

//! The libraries `file` loads, as the dynamic loader finds them.
std::vector<std::string> loadedLibraries(const std::string& file) {
  const RunResult listed = runProgram({"/usr/bin/ldd", file});
  if (listed.status != 0) throw std::runtime_error("the libraries of " + file + " cannot be listed: " + listed.err);
  std::vector<std::string> libraries;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t arrow = line.find(" => /");
    if (arrow == std::string::npos) continue;
    const size_t end = line.find(" (", arrow);
    // Skipping four characters from the arrow lands on the slash: "libm.so.6 => /lib/libm.so.6
    // (0x7f)" gives "/lib/libm.so.6". Lines without an absolute path after an arrow, such as the
    // vdso, were passed over above.
    libraries.push_back(line.substr(arrow + 4, end == std::string::npos ? std::string::npos : end - arrow - 4));
  }
  return libraries;
}

}  // namespace

bool reachableBy(const std::string& path, uid_t uid, gid_t gid, bool run) {
  const fs::path whole(path);
  fs::path folder;
  for (auto part = whole.begin(); part != whole.end(); ++part) {
    folder /= *part;
    // Only the folders above the file need the search bit; the file itself is checked after the
    // loop.
    if (folder == whole) break;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !permits(st, uid, gid, 1)) return false;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && permits(st, uid, gid, run ? 5 : 4);
}

PlacedProgram::PlacedProgram(const std::string& program, const std::vector<std::string>& preloaded, uid_t uid,
                             gid_t gid)
    : uid_(uid), gid_(gid) {
  // The folder itself, whatever the umask made of it.
  if (::chmod(folder_.path().c_str(), 0755) != 0 || !reachableBy(folder_.path(), uid, gid, true)) {
    throw std::runtime_error(folder_.path() + " cannot be entered by the user the program runs as");
  }
  const std::string absolute = fs::absolute(program).string();
  std::vector<std::string> libraries = loadedLibraries(absolute);
  for (const auto& library : preloaded) {
    // What a preloaded library loads must be reachable too, so its dependencies join the
    // program's.
    for (const auto& loaded : loadedLibraries(library)) libraries.push_back(loaded);
    preloaded_[library] = reachable(fs::absolute(library).string(), false);
  }
  for (const auto& library : libraries) {
    const std::string copy = reachable(library, false);
    if (copy == library) continue;
    const std::string folder = fs::path(copy).parent_path().string();
    // The closing colon keeps whole names apart: "/t/1" would be found inside "/t/10", but "/t/1:"
    // is not found in "/t/10:".
    if ((library_path_ + ":").find(folder + ":") == std::string::npos) {
      library_path_ += (library_path_.empty() ? "" : ":") + folder;
    }
  }
  program_ = reachable(absolute, true);
}

std::string PlacedProgram::preloaded(const std::string& library) const {
  const auto found = preloaded_.find(library);
  return found == preloaded_.end() ? library : found->second;
}

std::string PlacedProgram::folder_for(const std::string& source) {
  const auto known = folders_.find(source);
  if (known != folders_.end()) return known->second;
  // Numbered by the folders made so far: "0", then "1". Files from one source folder stay side by
  // side, while equal names from two folders cannot collide.
  const std::string folder = folder_.file(std::to_string(folders_.size()));
  fs::create_directory(folder);
  if (::chmod(folder.c_str(), 0755) != 0) {
    throw std::runtime_error(folder + " cannot be entered by the user the program runs as: " + std::strerror(errno));
  }
  folders_.emplace(source, folder);
  return folder;
}

std::string PlacedProgram::reachable(const std::string& file, bool run) {
  if (reachableBy(file, uid_, gid_, run)) return file;
  const auto placed = copies_.find(file);
  if (placed != copies_.end()) return placed->second;
  const fs::path source(file);
  const std::string copy = (fs::path(folder_for(source.parent_path().string())) / source.filename()).string();
  {
    // A link shares the file's mode: only where that lets the user read (and run) it.
    struct stat st {};
    boost::system::error_code error;
    if (::stat(file.c_str(), &st) == 0 && permits(st, uid_, gid_, run ? 5 : 4)) {
      fs::create_hard_link(file, copy, error);
    }
    // A link that was not allowed, or that failed because the build is on another file system,
    // leaves nothing here, and the file is copied instead.
    if (!fs::exists(copy)) {
      fs::copy_file(file, copy, error);
      // The mode is changed on a copy only; on a hard link it would change the original file as
      // well.
      if (error || ::chmod(copy.c_str(), run ? 0755 : 0644) != 0) {
        throw std::runtime_error(file + " cannot be placed where the user the program runs as can reach it: " +
                                 (error ? error.message() : std::string(std::strerror(errno))));
      }
    }
  }
  copies_.emplace(file, copy);
  return copy;
}

}  // namespace test
}  // namespace zorvane
