#pragma once

#include <memory>
#include <string>

#include "Project/ProjectReader.h"

namespace zorvane {

//! Reads a spreadsheet project file (".xlsx") into a project. Sheets are found by
//! title, so their order in the workbook does not matter.
class ExcelProjectReader : public ProjectReader {
 public:
  explicit ExcelProjectReader(Project& project);
  ~ExcelProjectReader() override;

  //! Throws std::runtime_error when the file is not a readable workbook or has no
  //! sheet of subject rows, before the project is touched.
  bool read_project(std::string filename) override;
  StringMap get_parameters(std::string name) override;
  StringMultiMap get_multi_parameters(std::string name) override;

 private:
  class Container;
  std::unique_ptr<Container> container_;
};

}  // namespace zorvane
