#pragma once

#include <string>

namespace zorvane {

class Project;

//! Writes a project as a spreadsheet project file (".xlsx"): a "data" sheet of
//! subject rows, one sheet per parameter group and a "landmarks" sheet, every cell
//! written as text.
class ExcelProjectWriter {
 public:
  //! Builds the whole workbook first, so that a failure (a subject that cannot be
  //! turned into a row) leaves an existing file untouched; throws std::runtime_error
  //! when the file cannot be written.
  static bool write_project(Project& project, const std::string& filename);
};

}  // namespace zorvane
