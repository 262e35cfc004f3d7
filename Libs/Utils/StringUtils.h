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
  //! Text from a project (a display name, a group value) made safe as part of a file
  //! name: '/', '\\', control bytes (below 0x20, NUL included) and 0x7f become '_', so a
  //! value such as "../../x" cannot lead outside the output folder. Nothing else changes.
  static std::string file_name_part(const std::string& text);
  static std::string replace_string(std::string str, const std::string& from, const std::string& to);
};

}  // namespace zorvane
