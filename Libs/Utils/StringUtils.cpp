/*
 * Derives names from paths and cleans text for messages and file names, working on the strings
 * alone without touching the file system. The helpers keep no state, and those that split paths by
 * hand know only '/' as separator. Base names come from cutting the folder first and then the last
 * extension.
 */
#include "Utils/StringUtils.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cctype>

namespace zorvane {

std::string StringUtils::removeExtension(const std::string& filename) {
  // Only a dot inside the last path component starts an extension: a dot in a
  // folder name must not cut the file name away.
  auto slash = filename.find_last_of('/');
  auto dot = filename.find_last_of('.');
  // For "a.b/c" the dot (1) lies before the slash (3), so nothing is cut; "x/scan.nii.gz" loses
  // only ".gz".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return filename;
  return filename.substr(0, dot);
}

// Without a slash the whole name comes back, not an empty folder; "/a" gives "".
std::string StringUtils::getPath(const std::string& filename) {
  auto slash = filename.find_last_of('/');
  if (slash == std::string::npos) return filename;
  return filename.substr(0, slash);
}

// A path ending in '/' gives "".
std::string StringUtils::getFilename(const std::string& pathname) {
  auto slash = pathname.find_last_of('/');
  if (slash == std::string::npos) return pathname;
  return pathname.substr(slash + 1);
}

std::string StringUtils::getBaseFilenameWithoutExtension(const std::string& pathname) {
  return removeExtension(getFilename(pathname));
}

// Keeps order and duplicates, so name i belongs to path i.
std::vector<std::string> StringUtils::getFileNamesFromPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  names.reserve(paths.size());
  for (const auto& path : paths) names.push_back(getBaseFilenameWithoutExtension(path));
  return names;
}

std::string StringUtils::toLower(std::string text) {
  // tolower is only defined for values of unsigned char (and EOF).
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Counts bytes, so a non-ASCII UTF-8 character shows as several '?'; a cut text has 43 characters
// with its dots.
std::string StringUtils::shown(const std::string& token) {
  std::string text = token.substr(0, 40);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
      c = '?';
    }
  }
  return token.size() > 40 ? text + "..." : text;
}

bool StringUtils::hasSuffix(const std::string& filename, const std::string& suffix) {
  if (filename.size() < suffix.size()) return false;
  return toLower(filename.substr(filename.size() - suffix.size())) == toLower(suffix);
}

// The result includes the dot and only the last extension: "A.NII.GZ" gives ".gz".
std::string StringUtils::getLowerExtension(const std::string& filename) {
  return boost::algorithm::to_lower_copy(boost::filesystem::path(filename).extension().string());
}

std::string StringUtils::file_name_part(const std::string& text) {
  std::string part = text;
  for (char& c : part) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) {
      c = '_';
    }
  }
  return part;
}

std::string StringUtils::replace_string(std::string str, const std::string& from, const std::string& to) {
  if (from.empty()) return str;  // nothing to find; an empty pattern would never advance
  size_t pos = 0;
  while ((pos = str.find(from, pos)) != std::string::npos) {
    str.replace(pos, from.length(), to);
    // Skips the inserted text, so a replacement that contains the pattern is not searched again:
    // "a" to "aa" ends after one pass.
    pos += to.length();
  }
  return str;
}

}  // namespace zorvane
