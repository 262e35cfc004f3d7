#pragma once

// Common header of every node, edge, face and element record of the repair
// toolkit. Records refer to one another by zero-based index; -1 means none.
class FEItem {
 public:
  static constexpr int SelectedFlag = 2;

  bool IsSelected() const { return (flags & SelectedFlag) != 0; }
  void Select() { flags |= SelectedFlag; }
  void Unselect() { flags &= ~SelectedFlag; }

  int tag = 0;       // scratch space of the algorithms (mark, counter, new index)
  int groupId = -1;  // element: part; face: surface partition; edge: chain; node: feature vertex
  int reserved = 0;  // spare, read and written by nothing in the toolkit
  int flags = 1;     // state flags; the bit of value 2 marks a selected record
};
