#include "Data/LightProjectFile.h"

#include <tinyxml.h>

#include <cerrno>
#include <climits>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "Utils/XmlNesting.h"

namespace zorvane {

bool LightProjectFile::read(const std::string& filename) {
  texts_.clear();
  // The parser descends by recursion: a deep enough file would overflow the stack.
  if (xmlFileNestingDepth(filename) > maxXmlNesting) {
    return false;
  }
  TiXmlDocument doc(filename.c_str());
  if (!doc.LoadFile()) {
    return false;
  }
  for (const TiXmlElement* element = doc.FirstChildElement(); element; element = element->NextSiblingElement()) {
    const char* text = element->GetText();
    texts_.emplace(element->ValueStr(), text ? std::string(text) : std::string());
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

}  // namespace zorvane
