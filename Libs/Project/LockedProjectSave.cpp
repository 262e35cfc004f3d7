/*
 * Settles unfinished file sets in the project's folder before saving, so an exception from that
 * step prevents the save.
 */
#include "Project/LockedProjectSave.h"

#include <boost/filesystem.hpp>
#include <stdexcept>

#include "Project/Project.h"
#include "Durable/StagedFiles.h"

namespace zorvane {

void finish_interrupted_saves(const std::string& project_file) {
  // A bare name such as "a.zvproj" has no parent path; making it absolute first yields the current
  // folder.
  const boost::filesystem::path folder = boost::filesystem::absolute(project_file).parent_path();
  boost::system::error_code error;
  // Passing the error code makes a failed check return false instead of throwing.
  if (!boost::filesystem::is_directory(folder, error)) {
    return;
  }
  const auto earlier = StagedFiles::recover(folder.string());
  if (!earlier.going.empty()) throw std::runtime_error(earlier.going);
  if (!earlier.incomplete.empty()) throw std::runtime_error(earlier.incomplete);
}

bool save_locked_project(Project& project, const std::string& filename) {
  finish_interrupted_saves(filename);
  return project.save(filename);
}

}  // namespace zorvane
