#include "Project/ExcelProjectReader.h"

#include <stdexcept>

#include "Project/ProjectUtils.h"
#include "Project/XlsxWorkbook.h"

namespace zorvane {

//! Holds the loaded workbook and turns its sheets into text maps. Rows and columns
//! are those of each sheet's used area; the first row of the used area is the header.
class ExcelProjectReader::Container {
 public:
  void load(const std::string& filename) {
    workbook_.load(filename);
    filename_ = filename;
  }

  //! "data" when the workbook has that sheet, else the sheet whose identifier is 1
  //! (usually, not always, the first sheet).
  std::string get_data_sheet() const {
    if (workbook_.contains("data")) {
      return "data";
    }
    if (const XlsxWorksheet* sheet = workbook_.find_sheet_by_id(1)) {
      return sheet->title();
    }
    throw std::runtime_error("Workbook has no data sheet and no sheet with sheetId 1");
  }

  //! One map per data row (header text to cell text); rows whose values are all
  //! empty are dropped.
  StringMapList sheet_to_map_list(const std::string& title) const {
    StringMapList list;
    if (!workbook_.contains(title)) {
      return list;
    }
    const XlsxWorksheet& sheet = workbook_.sheet_by_title(title);
    const uint32_t header_row = sheet.lowest_row();
    const auto& headers = sheet.row_cells(header_row);
    const std::vector<uint32_t> rows = sheet.row_numbers();
    require_table_size(title, rows.size(), headers.size());
    for (uint32_t row : rows) {
      if (row == header_row) {
        continue;
      }
      const auto& cells = sheet.row_cells(row);
      StringMap map;
      bool all_empty = true;
      for (const auto& [column, key] : headers) {
        auto cell = cells.find(column);
        const std::string value = cell == cells.end() ? std::string() : cell->second;
        all_empty = all_empty && value.empty();
        map[key] = value;
      }
      if (!all_empty) {
        list.push_back(std::move(map));
      }
    }
    return list;
  }

  //! First column of the used area to its second, non-empty values only.
  StringMap sheet_to_map(const std::string& title) const {
    StringMap map;
    if (!workbook_.contains(title)) {
      return map;
    }
    const XlsxWorksheet& sheet = workbook_.sheet_by_title(title);
    if (sheet.highest_column() == 1) {
      return map;
    }
    const uint32_t key_column = sheet.lowest_column();
    for (uint32_t row : sheet.row_numbers()) {
      if (row == sheet.lowest_row()) {
        continue;
      }
      std::string value = sheet.cell_text(key_column + 1, row);
      if (!value.empty()) {
        map[sheet.cell_text(key_column, row)] = value;
      }
    }
    return map;
  }

  //! One map per value column from the second on: header "value_" + name gives the
  //! domain name, any other non-empty header the empty name.
  StringMultiMap sheet_to_multi_map(const std::string& title) const {
    StringMultiMap result;
    if (!workbook_.contains(title)) {
      return result;
    }
    const XlsxWorksheet& sheet = workbook_.sheet_by_title(title);
    if (sheet.highest_column() == 1) {
      return result;
    }
    const uint32_t header_row = sheet.lowest_row();
    const uint32_t key_column = sheet.lowest_column();
    const std::vector<uint32_t> rows = sheet.row_numbers();
    require_table_size(title, rows.size(), sheet.row_cells(header_row).size());
    for (const auto& [column, header] : sheet.row_cells(header_row)) {
      if (column == key_column || header.empty()) {
        continue;
      }
      const std::string prefix = "value_";
      const std::string domain_name = ProjectUtils::starts_with(header, prefix) ? header.substr(prefix.size()) : "";
      StringMap map;
      for (uint32_t row : rows) {
        if (row == header_row) {
          continue;
        }
        std::string value = sheet.cell_text(column, row);
        if (!value.empty()) {
          map[sheet.cell_text(key_column, row)] = value;
        }
      }
      result[domain_name] = map;
    }
    return result;
  }

 private:
  //! A sheet read as a table gives every row a value per header column, also for the
  //! cells it lacks: a few cells far apart (a header far right, a row far down) would
  //! span billions. The table may hold no more than the workbook's cell bound.
  void require_table_size(const std::string& title, size_t rows, size_t columns) const {
    const uint64_t cells = static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns);
    if (cells > XlsxWorkbook::max_cells) {
      throw std::runtime_error("Workbook too large: " + filename_ + " sheet \"" + title + "\" spans " +
                               std::to_string(rows) + " rows of " + std::to_string(columns) +
                               " columns, more than " + std::to_string(XlsxWorkbook::max_cells) + " cells");
    }
  }

  XlsxWorkbook workbook_;
  std::string filename_;
};

ExcelProjectReader::ExcelProjectReader(Project& project)
    : ProjectReader(project), container_(std::make_unique<Container>()) {}

ExcelProjectReader::~ExcelProjectReader() = default;

bool ExcelProjectReader::read_project(std::string filename) {
  container_->load(filename);
  // Both lookups that can fail run before the project is changed.
  StringMapList subjects = container_->sheet_to_map_list(container_->get_data_sheet());
  StringMapList landmarks = container_->sheet_to_map_list("landmarks");
  load_subjects(std::move(subjects));
  load_landmark_definitions(std::move(landmarks));
  load_parameters();
  return true;
}

StringMap ExcelProjectReader::get_parameters(std::string name) { return container_->sheet_to_map(name); }

StringMultiMap ExcelProjectReader::get_multi_parameters(std::string name) {
  return container_->sheet_to_multi_map(name);
}

}  // namespace zorvane
