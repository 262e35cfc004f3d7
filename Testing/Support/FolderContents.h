#pragma once

// What a folder holds, file by file, to tell which files an action changed.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Support/TestSupport.h"

namespace zorvane {
namespace test {

//! Every file below `folder` (its name relative to `folder` -> its content).
inline std::map<std::string, std::string> folderContents(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).string()] = readFile(entry.path().string());
    }
  }
  return files;
}

//! The files that differ between two folderContents: those changed or removed, and,
//! unless `added` is false, those added.
inline std::vector<std::string> changedFiles(const std::map<std::string, std::string>& before,
                                             const std::map<std::string, std::string>& after, bool added = true) {
  std::vector<std::string> names;
  for (const auto& [name, content] : after) {
    const auto found = before.find(name);
    if ((found == before.end() && added) || (found != before.end() && found->second != content)) {
      names.push_back(name);
    }
  }
  for (const auto& entry : before) {
    if (!after.count(entry.first)) {
      names.push_back(entry.first);
    }
  }
  return names;
}

}  // namespace test
}  // namespace zorvane
