#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zorvane {

//! One sheet of an `XlsxWorkbook`: a title, the workbook's numeric sheet identifier
//! and a sparse grid of cell texts addressed by 1-based column and row.
class XlsxWorksheet {
 public:
  static constexpr uint32_t max_column = 16384;  // column XFD
  static constexpr uint32_t max_row = 1048576;

  const std::string& title() const { return title_; }
  void title(const std::string& title) { title_ = title; }

  //! The workbook's sheet identifier (not the position of the sheet).
  uint32_t id() const { return id_; }

  //! Text of the cell; empty when the cell does not exist.
  std::string cell_text(uint32_t column, uint32_t row) const;
  //! Creates the cell when needed; column and row must be within the sheet's limits
  //! (throws std::out_of_range otherwise).
  void set_cell_text(uint32_t column, uint32_t row, const std::string& text);
  bool has_cell(uint32_t column, uint32_t row) const;

  //! Whether the sheet holds no cell at all.
  bool empty() const { return rows_.empty(); }

  // The used area is the smallest rectangle holding every existing cell (an empty
  // cell counts once it exists). An empty sheet's used area is A1 alone.
  uint32_t lowest_row() const;
  uint32_t highest_row() const;
  uint32_t lowest_column() const;
  uint32_t highest_column() const;

  //! Row numbers that hold at least one cell, ascending.
  std::vector<uint32_t> row_numbers() const;
  //! The cells of one row as column to text, ascending by column; empty for a row without cells.
  const std::map<uint32_t, std::string>& row_cells(uint32_t row) const;

 private:
  friend class XlsxWorkbook;
  XlsxWorksheet(std::string title, uint32_t id) : title_(std::move(title)), id_(id) {}

  std::string title_;
  uint32_t id_;
  std::map<uint32_t, std::map<uint32_t, std::string>> rows_;
  uint32_t lowest_column_ = 0;
  uint32_t highest_column_ = 0;
};

//! A minimal Office Open XML spreadsheet (.xlsx): an ordered list of sheets of cell
//! texts. Every cell is saved as text; on loading, cells stored as numbers, booleans
//! or errors read as their text form (see `number_to_text`).
//!
//! Failures throw std::runtime_error with the texts "Unable to open workbook: <file>",
//! "Invalid workbook: <file>", "Workbook too large: <file> holds more than ..." and
//! "Unable to open <file> for writing".
class XlsxWorkbook {
 public:
  //! Largest uncompressed size of one archive entry, and of all entries together, that
  //! loading accepts.
  static constexpr uint64_t max_entry_size = uint64_t(256) << 20;
  static constexpr uint64_t max_total_size = uint64_t(1) << 30;
  //! Largest total of cell text, with shared strings expanded, that loading accepts: a
  //! small archive whose cells repeat a long shared string would otherwise expand
  //! without bound. One entry's worth of text.
  static constexpr uint64_t max_text_size = max_entry_size;
  //! Largest number of cells, over all sheets, and of shared strings that loading
  //! accepts (a project of 100,000 subjects with 20 columns), and the largest number of
  //! XML elements of one part (a cell takes two or three). Each part's elements are
  //! counted before it is parsed: past these, loading is refused with "Workbook too
  //! large: <file> holds more than ..." before the parser's tree or the cells are built.
  static constexpr uint64_t max_cells = uint64_t(1) << 21;
  static constexpr uint64_t max_part_elements = 4 * max_cells;

  //! A new workbook with one empty sheet titled "Sheet1" whose identifier is 1.
  XlsxWorkbook();
  ~XlsxWorkbook();
  XlsxWorkbook(XlsxWorkbook&&) noexcept;
  XlsxWorkbook& operator=(XlsxWorkbook&&) noexcept;
  XlsxWorkbook(const XlsxWorkbook&) = delete;
  XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

  //! Replaces this workbook by the one in the file; on failure this workbook is unchanged.
  void load(const std::string& filename);
  //! Writes the workbook to the file, replacing it. The whole archive is built in
  //! memory first, so a failure before the write leaves an existing file untouched.
  void save(const std::string& filename) const;
  size_t sheet_count() const { return sheets_.size(); }
  //! Sheet at a 0-based position; throws std::out_of_range.
  XlsxWorksheet& sheet_by_index(size_t index);
  const XlsxWorksheet& sheet_by_index(size_t index) const;
  //! First sheet of that title; throws std::out_of_range when there is none.
  XlsxWorksheet& sheet_by_title(const std::string& title);
  const XlsxWorksheet& sheet_by_title(const std::string& title) const;
  //! The sheet with that identifier, or null.
  const XlsxWorksheet* find_sheet_by_id(uint32_t id) const;
  bool contains(const std::string& title) const;
  //! Appends a new empty sheet with a fresh identifier and the title "Sheet<n>".
  XlsxWorksheet& create_sheet();
  //! 0-based position of the sheet; throws std::out_of_range for a foreign sheet.
  size_t index(const XlsxWorksheet& sheet) const;
  std::vector<std::string> sheet_titles() const;

  //! Shortest decimal text that reads back as the same double; integral values
  //! (below 1e21 in magnitude) without a decimal point or exponent.
  static std::string number_to_text(double value);

 private:
  //! The archive bytes that `save` writes.
  std::string build_archive() const;

  std::vector<std::unique_ptr<XlsxWorksheet>> sheets_;
};

}  // namespace zorvane
