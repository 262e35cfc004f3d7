#pragma once

#include <string>

namespace zorvane {

class Project;

//! Writes a project as a JSON project file (".zvproj").
class JsonProjectWriter {
 public:
  //! Builds and serialises the whole document first, so that a failure leaves an
  //! existing file untouched; throws std::runtime_error when the file cannot be opened.
  static bool write_project(Project& project, const std::string& filename);
};

}  // namespace zorvane
