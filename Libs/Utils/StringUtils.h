#pragma once

#include <string>
#include <vector>

namespace zorvane {

//! File-name and string helpers used to derive names from paths.
class StringUtils {
 public:
  //! Text before the last '.' of the file-name part (after the last '/'); unchanged without one.
  static std::string removeExtension(const std::string& filename);
  static std::string getPath(const std::string& filename);
  static std::string getFilename(const std::string& pathname);
  static std::string getBaseFilenameWithoutExtension(const std::string& pathname);
  static std::vector<std::string> getFileNamesFromPaths(const std::vector<std::string>& paths);
  static std::string toLower(std::string text);
  static bool hasSuffix(const std::string& filename, const std::string& suffix);
  //! A word from a file for a message: at most 40 characters, control bytes as '?'.
  static std::string shown(const std::string& token);
  static std::string getLowerExtension(const std::string& filename);
  static std::string replace_string(std::string str, const std::string& from, const std::string& to);
};

}  // namespace zorvane
