#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Project/ProjectReader.h"

namespace zorvane {

//! Reads the JSON project file (".zvproj") into a project. The file is outside input: it
//! is read only when it is a regular file of at most `max_file_size` bytes, else refused
//! with "Unable to read project file: <name> (<reason>)", for example "(not a regular
//! file)" for a named pipe, a folder or a device.
class JsonProjectReader : public ProjectReader {
 public:
  //! Largest project file read: 100,000 subjects of 20 columns of 100-character values
  //! take about 240 MiB (the spreadsheet form holds no more cells or text either).
  static constexpr std::uint64_t max_file_size = std::uint64_t(256) << 20;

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
