/*
 * Turns a set of change kinds into readable names by testing it against a fixed table.
 */
#include "Data/SessionChange.h"

#include <utility>

namespace zorvane {

std::vector<std::string> SessionChanges::names() const {
  // The table's order is the order of the result. A new kind needs a row here as well as a bit in
  // the enum: without it, a set holding just that kind would give an empty list although `empty()`
  // is false.
  static const std::pair<SessionChange, const char *> kinds[] = {
      {SessionChange::shapes, "shapes"},
      {SessionChange::particles, "particles"},
      {SessionChange::groomed_files, "groomed files"},
      {SessionChange::landmarks, "landmarks"},
      {SessionChange::planes, "planes"},
      {SessionChange::constraints, "constraints"},
      {SessionChange::annotations, "annotations"},
      {SessionChange::surfaces, "surfaces"},
      {SessionChange::painted_regions, "painted regions"},
      {SessionChange::display_mode, "display mode"},
      {SessionChange::tool, "tool"},
      {SessionChange::feature, "feature"},
      {SessionChange::analysis_model, "analysis model"},
      {SessionChange::run_state, "run state"},
      {SessionChange::saved_state, "saved state"},
  };
  std::vector<std::string> result;
  for (const auto &[kind, name] : kinds) {
    if (contains(kind)) {
      result.push_back(name);
    }
  }
  return result;
}

}  // namespace zorvane
