// The tests' shim of a project file that cannot be saved: preloaded with LD_PRELOAD (see
// projectSaveRefused in TestSupport.h), it stands in for the writer of JSON project
// files, which then writes half a project file and reports the failure by its result,
// as a writer that ran out of room half-way and said so would. Built for the tests only.

#include <fstream>
#include <string>

#include "Project/JsonProjectWriter.h"

namespace zorvane {

bool JsonProjectWriter::write_project(Project& /*project*/, const std::string& filename) {
  std::ofstream(filename) << "{\n    \"data\": [\n";
  return false;
}

}  // namespace zorvane
