#pragma once

#include <boost/filesystem.hpp>
#include <string>
#include <vector>

namespace zorvane {
namespace test {

//! Does what another user of a shared folder (group-writable, not sticky) can do to the
//! names a save makes in `folder` while it goes on: every hidden entry there whose name
//! begins with ".running." or ".zvsave-" is renamed aside (".moved" added) and a link to
//! `outside` put in its place; in place of a folder comes a folder of theirs that holds a
//! link to `outside` under each name the original holds. Returns how many were replaced.
inline int replaceHiddenNamesWithLinks(const std::string& folder, const std::string& outside) {
  namespace fs = boost::filesystem;
  std::vector<fs::path> hidden;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".running.", 0) == 0 || name.rfind(".zvsave-", 0) == 0) hidden.push_back(entry.path());
  }
  for (const auto& path : hidden) {
    const fs::path moved = path.string() + ".moved";
    const bool folder_there = fs::is_directory(fs::symlink_status(path));
    fs::rename(path, moved);
    if (folder_there) {
      fs::create_directory(path);
      for (const auto& inner : fs::directory_iterator(moved)) {
        fs::create_symlink(outside, path / inner.path().filename());
      }
    } else {
      fs::create_symlink(outside, path);
    }
  }
  return static_cast<int>(hidden.size());
}

}  // namespace test
}  // namespace zorvane
