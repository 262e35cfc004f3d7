#include "Project/ExcelProjectWriter.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "Project/Project.h"
#include "Project/ProjectUtils.h"
#include "Project/XlsxWorkbook.h"

namespace zorvane {

namespace {

//! 1-based column whose header (first row of the used area) is `name`; a new header
//! column after the last one when there is none.
uint32_t get_index_for_column(XlsxWorksheet& sheet, const std::string& name) {
  for (const auto& [column, text] : sheet.row_cells(sheet.lowest_row())) {
    if (text == name) {
      return column;
    }
  }
  // A header cell that exists is never reused, even when its text is empty: reusing
  // it would put the new column's header over another column's values.
  uint32_t column = sheet.highest_column();
  if (sheet.has_cell(column, 1)) {
    column++;
  }
  sheet.set_cell_text(column, 1, name);
  return column;
}

//! 0-based index of the sheet of that title, appended at the end when absent.
size_t get_or_create_worksheet(XlsxWorkbook& workbook, const std::string& title) {
  if (workbook.contains(title)) {
    return workbook.index(workbook.sheet_by_title(title));
  }
  XlsxWorksheet& sheet = workbook.create_sheet();
  sheet.title(title);
  return workbook.index(sheet);
}

//! Writes parameter groups into one sheet: "key" in column A and "value" in column B
//! of the header, the entry of the empty domain name in column B and every named
//! entry in its column "value_" + name. Column A lists the union of the entries' keys
//! in first-seen order and each entry writes its text in its key's row, so domains
//! with different keys keep every value beside its own key. Entries that share the
//! same keys in the same order give one key per row, in that order.
void create_parameter_sheet(XlsxWorkbook& workbook, const std::string& sheet_name,
                            const std::vector<std::pair<std::string, Parameters>>& entries) {
  XlsxWorksheet& sheet = workbook.sheet_by_index(get_or_create_worksheet(workbook, sheet_name));
  sheet.set_cell_text(1, 1, "key");
  sheet.set_cell_text(2, 1, "value");

  std::unordered_map<std::string, uint32_t> key_rows;
  uint32_t next_row = 2;
  for (const auto& entry : entries) {
    for (const auto& item : entry.second.get_map()) {
      if (key_rows.emplace(item.first, next_row).second) {
        sheet.set_cell_text(1, next_row, item.first);
        next_row++;
      }
    }
  }

  for (const auto& [domain_name, parameters] : entries) {
    uint32_t value_column = domain_name.empty() ? 2 : get_index_for_column(sheet, "value_" + domain_name);
    for (const auto& item : parameters.get_map()) {
      sheet.set_cell_text(value_column, key_rows[item.first], item.second);
    }
  }
}

}  // namespace

bool ExcelProjectWriter::write_project(Project& project, const std::string& filename) {
  XlsxWorkbook workbook;
  XlsxWorksheet& data = workbook.sheet_by_index(0);
  data.title("data");

  const auto& subjects = project.get_subjects();
  const bool fixed_present = project.get_fixed_subjects_present();
  for (size_t k = 0; k < subjects.size(); k++) {
    const StringMap row = ProjectUtils::convert_subject_to_map(&project, subjects[k].get(), fixed_present);
    for (const auto& [key, text] : row) {
      data.set_cell_text(get_index_for_column(data, key), static_cast<uint32_t>(k + 2), text);
    }
  }

  std::vector<std::pair<std::string, Parameters>> groom;
  for (const auto& entry : project.get_parameter_map("groom")) {
    groom.emplace_back(entry.first, entry.second);
  }
  create_parameter_sheet(workbook, "groom", groom);

  for (const auto& name : {"optimize", "studio", "project", "analysis", "quillnet"}) {
    create_parameter_sheet(workbook, name, {{"", project.get_parameters(name, "")}});
  }

  XlsxWorksheet& landmarks = workbook.create_sheet();
  landmarks.title("landmarks");
  const char* const headers[] = {"domain", "name", "visible", "color", "comment"};
  for (uint32_t column = 1; column <= 5; column++) {
    landmarks.set_cell_text(column, 1, headers[column - 1]);
  }
  const auto domain_names = project.get_domain_names();
  const auto definitions = project.get_all_landmark_definitions();
  uint32_t row = 2;
  for (size_t i = 0; i < definitions.size(); i++) {
    if (definitions[i].empty()) {
      continue;
    }
    const std::string domain_name = ProjectUtils::get_landmark_list_domain_name(domain_names, static_cast<int>(i));
    for (const auto& definition : definitions[i]) {
      landmarks.set_cell_text(1, row, domain_name);
      landmarks.set_cell_text(2, row, definition.name_);
      landmarks.set_cell_text(3, row, definition.visible_ ? "true" : "false");
      landmarks.set_cell_text(4, row, definition.color_);
      landmarks.set_cell_text(5, row, definition.comment_);
      row++;
    }
  }

  workbook.save(filename);
  return true;
}

}  // namespace zorvane
