#include "Project/LockedProjectSave.h"

#include <boost/filesystem.hpp>
#include <stdexcept>

#include "Project/Project.h"
#include "Utils/StagedFiles.h"

namespace zorvane {

bool save_locked_project(Project& project, const std::string& filename) {
  const boost::filesystem::path folder = boost::filesystem::absolute(filename).parent_path();
  boost::system::error_code error;
  // A folder that does not exist holds no record; the writer then says why it cannot write.
  if (boost::filesystem::is_directory(folder, error)) {
    const auto earlier = StagedFiles::recover(folder.string());
    if (!earlier.going.empty()) throw std::runtime_error(earlier.going);
    if (!earlier.incomplete.empty()) throw std::runtime_error(earlier.incomplete);
  }
  return project.save(filename);
}

}  // namespace zorvane
