/*
 * Probes one set of handed-out names until a free one turns up; the list version claims through a
 * fresh set, so earlier lists never affect it.
 */
#include "Utils/UniqueNames.h"

namespace zorvane {

std::string UniqueNames::claim(const std::string& candidate) {
  std::string name = candidate;
  // With knee and knee2 already used, a request for knee returns knee3.
  for (long long repeat = 2; used_.count(name) > 0; repeat++) {
    name = candidate + std::to_string(repeat);
  }
  used_.insert(name);
  return name;
}

bool UniqueNames::contains(const std::string& name) const { return used_.count(name) > 0; }

void UniqueNames::clear() { used_.clear(); }

std::vector<std::string> uniqueNames(const std::vector<std::string>& candidates) {
  UniqueNames names;
  std::vector<std::string> result;
  result.reserve(candidates.size());
  for (const auto& candidate : candidates) {
    result.push_back(names.claim(candidate));
  }
  return result;
}

}  // namespace zorvane
