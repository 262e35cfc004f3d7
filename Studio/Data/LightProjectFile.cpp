#include "Data/LightProjectFile.h"

#include <sys/stat.h>
#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Utils/XmlNesting.h"

namespace zorvane {

namespace {

//! The whole content of a regular file of at most `max_size` bytes into `text`; else
//! false with the reason. A named pipe would block the read and a device such as
//! /dev/zero would never end.
bool read_small_regular_file(const std::string& filename, size_t max_size, std::string& text, std::string& reason) {
  struct stat info;
  if (stat(filename.c_str(), &info) != 0) {
    reason.clear();  // the parser reports a file it cannot open
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    reason = "it is not a regular file";
    return false;
  }
  if (static_cast<unsigned long long>(info.st_size) > max_size) {
    reason = "it is larger than " + std::to_string(max_size >> 20) + " MiB";
    return false;
  }
  std::ifstream in(filename, std::ios::binary);
  if (!in) {
    reason.clear();
    return false;
  }
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (text.size() > max_size) {
    reason = "it is larger than " + std::to_string(max_size >> 20) + " MiB";
    return false;
  }
  return true;
}

//! Whether the text holds a character reference to U+0000 (&#0;, &#x00; and the like).
//! TinyXML turns it into a zero byte, and the element's text then ends there: the file
//! names after it would be lost without a word.
bool has_null_reference(const std::string& text) {
  for (size_t at = text.find("&#"); at != std::string::npos; at = text.find("&#", at + 2)) {
    size_t i = at + 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    i += hex ? 1 : 0;
    const size_t digits = i;
    while (i < text.size() && text[i] == '0') {
      i++;
    }
    if (i > digits && i < text.size() && text[i] == ';') {
      return true;
    }
  }
  return false;
}

//! Whether a document type declaration holds declarations of its own ("[...]"). The
//! parser stops at them without an error: every element after them is lost.
bool has_internal_declarations(const std::string& text) {
  for (size_t at = text.find("<!DOCTYPE"); at != std::string::npos; at = text.find("<!DOCTYPE", at + 1)) {
    const size_t end = text.find_first_of("[>", at);
    if (end != std::string::npos && text[end] == '[') {
      return true;
    }
  }
  return false;
}

}  // namespace

bool LightProjectFile::read(const std::string& filename) {
  texts_.clear();
  refusal_.clear();
  std::string text;
  if (!read_small_regular_file(filename, max_file_size, text, refusal_)) {
    return false;
  }
  // The parser descends by recursion: a deep enough file would overflow the stack.
  const XmlOutline outline = xmlOutline(text);
  if (outline.depth > maxXmlNesting) {
    return false;
  }
  if (outline.mostAttributes > maxXmlAttributes) {
    refusal_ = "an element holds more than " + std::to_string(maxXmlAttributes) + " attributes";
    return false;
  }
  if (text.find('\0') != std::string::npos || has_null_reference(text)) {
    refusal_ = "it holds the character U+0000 (a zero byte or &#0;), which XML does not allow";
    return false;
  }
  if (has_internal_declarations(text)) {
    refusal_ = "it holds document type declarations (<!DOCTYPE ... [...]>), which a light project file does not use";
    return false;
  }

  TiXmlDocument doc(filename.c_str());
  doc.Parse(text.c_str());
  if (doc.Error()) {
    return false;
  }
  size_t elements = 0;
  for (const TiXmlElement* element = doc.FirstChildElement(); element; element = element->NextSiblingElement()) {
    const char* value = element->GetText();
    texts_.emplace(element->ValueStr(), value ? std::string(value) : std::string());
    elements++;
  }
  if (elements < outline.topLevelElements) {
    texts_.clear();
    refusal_ = "the parser stopped at text or markup between its elements: only " + std::to_string(elements) +
               " of its " + std::to_string(outline.topLevelElements) + " elements could be read";
    return false;
  }
  return true;
}

bool LightProjectFile::has(const std::string& name) const { return texts_.count(name) > 0; }

std::vector<std::string> LightProjectFile::words(const std::string& name) const {
  std::vector<std::string> result;
  auto it = texts_.find(name);
  if (it == texts_.end()) {
    return result;
  }
  std::istringstream stream(it->second);
  std::string word;
  while (stream >> word) {
    result.push_back(word);
  }
  return result;
}

int LightProjectFile::domains_per_shape() const {
  auto it = texts_.find("domains_per_shape");
  if (it == texts_.end()) {
    return 1;
  }
  const char* begin = it->second.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE || value < 1 || value > INT_MAX) {
    return 0;
  }
  for (; *end; ++end) {
    if (!std::isspace(static_cast<unsigned char>(*end))) {
      return 0;
    }
  }
  return static_cast<int>(value);
}

LightProjectLists light_project_lists(const LightProjectFile& file) {
  LightProjectLists lists;
  if (file.has("point_files")) {
    lists.local = file.words("point_files");
    lists.world = lists.local;
  }
  lists.local_given = file.has("local_point_files");
  if (lists.local_given) {
    lists.local = file.words("local_point_files");
  }
  if (file.has("world_point_files")) {
    lists.world = file.words("world_point_files");
  }
  return lists;
}

bool light_project_domains_fit(int domains, const LightProjectLists& lists) {
  return domains >= 1 && static_cast<size_t>(domains) <= std::max<size_t>(1, lists.local.size());
}

}  // namespace zorvane
