#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "Support/TestSupport.h"

namespace zorvane {
namespace test {

//! What another user needs to start a program of the build. The tests run as root, and
//! the checkout (with the build inside it) may lie in a folder that no other user may
//! enter (root's home, mode 700, or a `mktemp -d` folder): the program, each library it
//! loads and each library preloaded for it that the user `uid` (group `gid`, no other
//! groups) cannot reach are placed in a folder that user may enter, as hard links (or
//! copies where the build lies on another file system), each file once by its whole
//! name: two files of one name from two folders (a preloaded shim and a library it
//! stands beside, say) get a copy each, in a folder of their own. Removed with the
//! object.
class PlacedProgram {
 public:
  //! Throws std::runtime_error naming what could not be placed.
  PlacedProgram(const std::string& program, const std::vector<std::string>& preloaded, uid_t uid, gid_t gid);
  PlacedProgram(const PlacedProgram&) = delete;
  PlacedProgram& operator=(const PlacedProgram&) = delete;

  //! The program to start: `program`, or its placed copy.
  const std::string& program() const { return program_; }
  //! The library to preload for `library` (one of `preloaded`): itself, or its copy.
  std::string preloaded(const std::string& library) const;
  //! The folders of the placed libraries that the program loads by name, for
  //! LD_LIBRARY_PATH ("" when none was placed; several joined by ':').
  const std::string& library_path() const { return library_path_; }

 private:
  //! `file`, or where the user cannot reach it, its copy in the placed folder.
  std::string reachable(const std::string& file, bool run);
  //! The folder in the placed folder for the copies of files of the folder `source`.
  std::string folder_for(const std::string& source);

  TempDir folder_;
  uid_t uid_;
  gid_t gid_;
  std::string program_;
  std::string library_path_;
  //! Placed preloaded libraries, by their names as given.
  std::map<std::string, std::string> preloaded_;
  //! Every file placed, by its whole name.
  std::map<std::string, std::string> copies_;
  //! The folder of the copies of each source folder.
  std::map<std::string, std::string> folders_;
};

//! Whether the user `uid` (group `gid`, no other groups) may search every folder on the
//! way to `path` (absolute) and read it (and with `run`, run it).
bool reachableBy(const std::string& path, uid_t uid, gid_t gid, bool run);

}  // namespace test
}  // namespace zorvane
