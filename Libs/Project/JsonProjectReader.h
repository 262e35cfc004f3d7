#pragma once

#include <memory>
#include <string>

#include "Project/ProjectReader.h"

namespace zorvane {

//! Reads the JSON project file (".zvproj") into a project.
class JsonProjectReader : public ProjectReader {
 public:
  explicit JsonProjectReader(Project& project);
  ~JsonProjectReader() override;

  bool read_project(std::string filename) override;
  StringMap get_parameters(std::string name) override;
  StringMultiMap get_multi_parameters(std::string name) override;

 private:
  class Container;
  std::unique_ptr<Container> container_;
};

}  // namespace zorvane
