// The data panel's constraint tables: the cutting planes and the painted free-form
// constraints of every shape and domain, their deletion, and the copy of a painted
// constraint to the other shapes.

#include <QAction>
#include <QCursor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>

#include <algorithm>
#include <functional>

#include "Analyze/Shape.h"
#include "Data/DataTool.h"
#include "Data/FreeFormConstraintCopy.h"
#include "Model/Session.h"
#include "Optimize/Constraints/Constraints.h"
#include "Project/Project.h"
#include "ui_DataTool.h"

namespace zorvane {

namespace {

// Equals 2^24 - 1, the maximum Qt gives a widget by default, so setting it lifts an earlier cap
// instead of choosing a new one.
constexpr int UNLIMITED_HEIGHT = 16777215;

// Six significant digits a value and no spaces: (1.5, 0, -2.25) gives "1.5,0,-2.25", while 1234567
// turns into "1.23457e+06".
QString coordinates(const Eigen::Vector3d& v) {
  return QString::number(v[0], 'g', 6) + "," + QString::number(v[1], 'g', 6) + "," + QString::number(v[2], 'g', 6);
}

// The index travels in the item's user role, because the text cannot lead back to a shape or
// domain: two shapes may show the same name. The table owns the item once it is set.
QTableWidgetItem* indexed_item(const QString& text, int index) {
  auto* item = new QTableWidgetItem(text);
  item->setData(Qt::UserRole, index);
  return item;
}

//! An empty table keeps room for little more than its column titles.
void apply_height_rule(QTableWidget* table, const QLabel* title) {
  // With a title 20 pixels high, an empty table is capped at 40. The other branch is needed as
  // well, since the cap would otherwise stay when rows come back.
  table->setMaximumHeight(table->rowCount() == 0 ? 2 * title->height() : UNLIMITED_HEIGHT);
  table->resizeColumnsToContents();
  table->horizontalHeader()->setStretchLastSection(false);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
}

//! The selected rows, last first: removing by the stored indices stays valid that way
//! whatever order the selection lists them in.
std::vector<int> selected_rows_descending(const QTableWidget* table) {
  std::vector<int> rows;
  for (const auto& index : table->selectionModel()->selectedRows()) {
    rows.push_back(index.row());
  }
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  return rows;
}

// A cell without an item gives -1, which the callers reject. An item that was given no index reads
// as 0, so ask only for columns filled through indexed_item.
int stored_index(const QTableWidget* table, int row, int column) {
  const QTableWidgetItem* item = table->item(row, column);
  return item ? item->data(Qt::UserRole).toInt() : -1;
}

}  // namespace

// Works in two passes, one to count the planes and one to fill the rows. Both must keep the same
// loop bounds, or rows would stay empty or items fall outside the table.
void DataTool::update_plane_table() {
  if (!session_) {
    return;
  }
  const auto shapes = session_->get_shapes();
  const auto domain_names = session_->get_project()->get_domain_names();
  const int domains = static_cast<int>(domain_names.size());

  int rows = 0;
  for (const auto& shape : shapes) {
    const auto& constraints = shape->constraints();
    // A shape may hold fewer constraint entries than the project has domains, so both limits
    // apply.
    for (int d = 0; d < domains && d < static_cast<int>(constraints.size()); d++) {
      rows += static_cast<int>(constraints[static_cast<size_t>(d)].getPlaneConstraints().size());
    }
  }

  QTableWidget* table = ui_->plane_table_;
  // Clearing removes the header texts along with the items, which is why the labels are set again
  // on each update.
  table->clear();
  table->setRowCount(rows);
  table->setColumnCount(4);
  table->setHorizontalHeaderLabels({"Shape", "Domain", "Center", "Normal"});
  table->verticalHeader()->show();

  int row = 0;
  for (int s = 0; s < static_cast<int>(shapes.size()); s++) {
    auto& constraints = shapes[static_cast<size_t>(s)]->constraints();
    for (int d = 0; d < domains && d < static_cast<int>(constraints.size()); d++) {
      auto& planes = constraints[static_cast<size_t>(d)].getPlaneConstraints();
      for (int p = 0; p < static_cast<int>(planes.size()); p++) {
        auto& plane = planes[static_cast<size_t>(p)];
        // The plane is recomputed from its points before its center and normal are read below;
        // this is why the constraints are taken by non-const reference.
        plane.updatePlaneFromPoints();
        // Three points fix a plane. With any other number the row shows N/A twice but still
        // carries its indices, so an unfinished plane can be selected and deleted.
        const bool complete = plane.points().size() == 3;
        table->setItem(row, 0,
                       indexed_item(QString::fromStdString(shapes[static_cast<size_t>(s)]->get_display_name()), s));
        table->setItem(row, 1, indexed_item(QString::fromStdString(domain_names[static_cast<size_t>(d)]), d));
        // The plane's position within its shape and domain is stored here, in the Center column,
        // where delete_planes_clicked reads it. The Normal column carries no index.
        table->setItem(row, 2, indexed_item(complete ? coordinates(plane.getPlanePoint()) : QString("N/A"), p));
        table->setItem(row, 3, new QTableWidgetItem(complete ? coordinates(plane.getPlaneNormal()) : QString("N/A")));
        row++;
      }
    }
  }
  apply_height_rule(table, ui_->table_label);
}

void DataTool::update_ffc_table() {
  if (!session_) {
    return;
  }
  const auto shapes = session_->get_shapes();
  const auto domain_names = session_->get_project()->get_domain_names();
  const int domains = static_cast<int>(domain_names.size());

  // The pairs are gathered first because the row count must be known before any item is set.
  std::vector<std::pair<int, int>> pairs;
  for (int s = 0; s < static_cast<int>(shapes.size()); s++) {
    for (int d = 0; d < domains; d++) {
      if (shapes[static_cast<size_t>(s)]->get_constraints(d).getFreeformConstraint().isSet()) {
        pairs.emplace_back(s, d);
      }
    }
  }

  QTableWidget* table = ui_->ffc_table_;
  table->clear();
  table->setRowCount(static_cast<int>(pairs.size()));
  table->setColumnCount(2);
  table->setHorizontalHeaderLabels({"Shape", "Domain"});
  table->verticalHeader()->show();
  for (int row = 0; row < static_cast<int>(pairs.size()); row++) {
    const auto [s, d] = pairs[static_cast<size_t>(row)];
    table->setItem(row, 0, indexed_item(QString::fromStdString(shapes[static_cast<size_t>(s)]->get_display_name()), s));
    table->setItem(row, 1, indexed_item(QString::fromStdString(domain_names[static_cast<size_t>(d)]), d));
  }
  apply_height_rule(table, ui_->table_label);
}

void DataTool::delete_planes_clicked() {
  if (!session_) {
    return;
  }
  const auto shapes = session_->get_shapes();
  QTableWidget* table = ui_->plane_table_;
  // One edit spans the whole loop and is announced when it goes out of scope. Announcing each
  // removal could rebuild the table while its rows are still being read.
  const Session::Edit edit(*session_, SessionChange::planes);
  // Rows were filled with rising plane indices, so going from the last row up erases the higher
  // index first. With planes 0, 1 and 2 and a selection of 0 and 2, erasing 0 first would leave
  // two planes, and index 2 would fail the range check below.
  for (int row : selected_rows_descending(table)) {
    const int s = stored_index(table, row, 0);
    const int d = stored_index(table, row, 1);
    const int p = stored_index(table, row, 2);
    if (s < 0 || s >= static_cast<int>(shapes.size()) || d < 0) {
      continue;
    }
    auto& planes = shapes[static_cast<size_t>(s)]->get_constraints(d).getPlaneConstraints();
    if (p >= 0 && p < static_cast<int>(planes.size())) {
      planes.erase(planes.begin() + p);
    }
  }
}

void DataTool::delete_ffc_clicked() {
  if (!session_) {
    return;
  }
  const auto shapes = session_->get_shapes();
  QTableWidget* table = ui_->ffc_table_;
  // The painted constraints go from the tables and from the surfaces.
  const Session::Edit edit(*session_,
                           SessionChange::constraints | SessionChange::surfaces | SessionChange::painted_regions);
  // The order is of no importance here: reset() empties a constraint in place and shifts no index.
  for (int row : selected_rows_descending(table)) {
    const int s = stored_index(table, row, 0);
    const int d = stored_index(table, row, 1);
    if (s < 0 || s >= static_cast<int>(shapes.size()) || d < 0) {
      continue;
    }
    shapes[static_cast<size_t>(s)]->get_constraints(d).getFreeformConstraint().reset();
  }
}

void DataTool::constraints_table_right_click(const QPoint& point) {
  QTableWidgetItem* item = ui_->ffc_table_->itemAt(point);
  if (!item) {
    return;
  }
  // copy_ffc_clicked takes its source from the selection and not from the click, so the row under
  // the pointer must be selected before the menu opens.
  ui_->ffc_table_->selectRow(item->row());
  QMenu menu(this);
  QAction* copy = menu.addAction("Copy constraint to other shapes");
  connect(copy, &QAction::triggered, this, &DataTool::copy_ffc_clicked);
  // The call returns only when the menu closes, so the menu on the stack outlives the action it
  // triggers.
  menu.exec(QCursor::pos());
}

void DataTool::copy_ffc_clicked() {
  if (!session_) {
    return;
  }
  const auto selected = ui_->ffc_table_->selectionModel()->selectedRows();
  if (selected.isEmpty()) {
    return;
  }
  // Only the first selected row counts, and only its shape: the row's domain is not read, and the
  // copy covers all the project's domains. A missing item gives -1, which
  // copy_free_form_constraint turns away.
  const int source = stored_index(ui_->ffc_table_, selected.first().row(), 0);
  const int domains = static_cast<int>(session_->get_project()->get_domain_names().size());
  // The copies reach the table and the other shapes' painted regions.
  const Session::Edit edit(*session_, SessionChange::constraints | SessionChange::painted_regions);
  copy_free_form_constraint(session_->get_shapes(), source, domains, session_->get_display_mode());
}

}  // namespace zorvane
