#include "Model/LightProjectFile.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "Durable/RegularFile.h"
#include "Utils/CheckedXmlParse.h"

namespace zorvane {

namespace {

//! The reason a light project file cannot be read, as its refusal says it; empty for a
//! file that does not exist or may not be opened (the message names the file already).
std::string unreadable_reason(const RegularFileError& e) {
  switch (e.reason()) {
    case RegularFileError::Reason::CannotOpen:
      break;
    case RegularFileError::Reason::NotRegular:
    case RegularFileError::Reason::TooLarge:
      return "it is " + e.detail();
    case RegularFileError::Reason::ReadFailed:
      return "it could not be read (" + e.detail() + ")";
  }
  return "";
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
  // A named pipe would block the read and a device such as /dev/zero would never end.
  std::string text;
  try {
    text = readRegularFile(filename, max_file_size);
  } catch (const RegularFileError& e) {
    refusal_ = unreadable_reason(e);
    return false;
  }
  if (has_internal_declarations(text)) {
    refusal_ = "it holds document type declarations (<!DOCTYPE ... [...]>), which a light project file does not use";
    return false;
  }
  TiXmlDocument doc(filename.c_str());
  const XmlParseResult parsed = parseCheckedXml(text, doc);
  if (!parsed.parsed()) {
    // A file that is simply not well-formed, or too deep to parse, gets the plain message.
    if (parsed.refusal != XmlRefusal::TooDeep && parsed.refusal != XmlRefusal::NotWellFormed) {
      refusal_ = parsed.reason;
    }
    return false;
  }
  for (const TiXmlElement* element = doc.FirstChildElement(); element; element = element->NextSiblingElement()) {
    const char* value = element->GetText();
    texts_.emplace(element->ValueStr(), value ? std::string(value) : std::string());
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
