#include "Durable/HiddenNames.h"

#include <cstdint>
#include <cstdio>

namespace zorvane {

std::string hiddenName(const std::string& prefix, const std::string& name, size_t limit) {
  if (prefix.size() + name.size() <= limit) {
    return prefix + name;
  }
  // FNV-1a: small, and stable from build to build (the name must not change between
  // the process that writes a file and the one that finds it).
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : name) {
    hash = (hash ^ c) * 1099511628211ull;
  }
  char digits[17];
  std::snprintf(digits, sizeof(digits), "%016llx", static_cast<unsigned long long>(hash));
  const std::string head = prefix + digits + "-";
  const size_t room = limit > head.size() ? limit - head.size() : 0;
  size_t start = name.size() > room ? name.size() - room : 0;
  // Never begin inside a multi-byte UTF-8 character.
  while (start < name.size() && (static_cast<unsigned char>(name[start]) & 0xC0u) == 0x80u) {
    ++start;
  }
  return head + name.substr(start);
}

}  // namespace zorvane
