#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace zorvane {

//! The groups the analysis compares: a group column of the project (its group set; empty for
//! none) and the two values of it that make the left and the right group. A value type.
struct GroupSelection {
  std::string column;
  std::string first;
  std::string second;

  bool active() const { return !column.empty(); }
  bool operator==(const GroupSelection& other) const {
    return column == other.column && first == other.first && second == other.second;
  }
  bool operator!=(const GroupSelection& other) const { return !(*this == other); }
};

//! The selection of `column` (taking `values`, its distinct values in order): the first value
//! left and the second right, the only one on both sides when there is one; none for an empty
//! column.
inline GroupSelection default_group_selection(const std::string& column, const std::vector<std::string>& values) {
  GroupSelection selection;
  if (column.empty()) {
    return selection;
  }
  selection.column = column;
  if (!values.empty()) {
    selection.first = values[0];
    selection.second = values.size() > 1 ? values[1] : values[0];
  }
  return selection;
}

//! `selection` kept to what the project now offers (`names`, its group columns, and `values`,
//! the distinct values of the selection's column): a column no longer offered gives none,
//! values no longer offered give the column's default values.
inline GroupSelection offered_group_selection(const GroupSelection& selection, const std::vector<std::string>& names,
                                              const std::vector<std::string>& values) {
  if (!selection.active() || std::find(names.begin(), names.end(), selection.column) == names.end()) {
    return GroupSelection();
  }
  const auto offered = [&values](const std::string& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
  };
  if (offered(selection.first) && offered(selection.second)) {
    return selection;
  }
  return default_group_selection(selection.column, values);
}

}  // namespace zorvane
