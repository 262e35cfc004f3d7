/*
 * Joins, compares and splits path names purely as text, without asking the file system.
 */
#include "Durable/PathJoin.h"

#include <boost/filesystem/path.hpp>

namespace zorvane {

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) {
    return name;
  }
  return folder + "/" + name;
}

bool pathInside(const std::string& inner, const std::string& outer) {
  // For outer "/a/b", inner "/a/bc" has 'c' at index 4 instead of '/', so it is outside.
  return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                            (outer == "/" || inner[outer.size()] == '/'));
}

std::string folderOf(const std::string& path) {
  const std::string folder = boost::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

}  // namespace zorvane
