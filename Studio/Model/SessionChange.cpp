/*
 * Collects the names by walking the table of kinds, so an empty set gives an empty vector.
 */
#include "Model/SessionChange.h"

namespace zorvane {

std::vector<std::string> SessionChanges::names() const {
  std::vector<std::string> result;
  for (const SessionChangeRow& row : kSessionChangeTable) {
    if (contains(row.kind)) {
      result.push_back(row.name);
    }
  }
  return result;
}

}  // namespace zorvane
