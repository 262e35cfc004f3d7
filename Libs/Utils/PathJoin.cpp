/*
 * Plain concatenation, with neither part normalised; "out" and "a.txt" give "out/a.txt".
 */
#include "Utils/PathJoin.h"

namespace zorvane {

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) {
    return name;
  }
  return folder + "/" + name;
}

}  // namespace zorvane
