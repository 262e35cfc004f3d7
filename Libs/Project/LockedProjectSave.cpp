#include "Project/LockedProjectSave.h"

#include <boost/filesystem.hpp>
#include <stdexcept>

#include "Project/Project.h"
#include "Durable/StagedFiles.h"

namespace zorvane {

void finish_interrupted_saves(const std::string& project_file) {
  // A folder that does not exist holds nothing (the recovery finds no records there); one
  // that cannot be reached or listed is refused by it.
  const boost::filesystem::path folder = boost::filesystem::absolute(project_file).parent_path();
  const auto earlier = StagedFiles::recover(folder.string());
  if (!earlier.going.empty()) throw std::runtime_error(earlier.going);
  if (!earlier.incomplete.empty()) throw std::runtime_error(earlier.incomplete);
}

bool save_locked_project(Project& project, const std::string& filename) {
  finish_interrupted_saves(filename);
  return project.save(filename);
}

}  // namespace zorvane
