#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QPushButton>
#include <QSignalMapper>
#include <QTableView>

#include <memory>

namespace zorvane {

//! What the landmark delegate keeps beside its model: the mapper from live place buttons
//! to rows, the hidden button the other place buttons are drawn from, and the one open
//! place-button editor.
class LandmarkItemDelegatePrivate {
 public:
  QSignalMapper signal_mapper_;
  //! Never shown: grabbed into a picture for every place cell that has no live button.
  std::unique_ptr<QPushButton> button_;
  QPointer<QTableView> table_view_;
  bool is_one_editor_open_ = false;
  QPersistentModelIndex current_edited_cell_index_;
};

}  // namespace zorvane
