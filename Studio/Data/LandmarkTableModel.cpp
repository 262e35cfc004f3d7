/*
 * Shows the landmarks of one domain as a table, working on landmarks_, its own list of the
 * project's definitions. update_cells reloads that list from the project; edits change the list
 * first and then store it back inside a session edit. The session's announcement leads back to
 * update_cells, so the store must come before the edit ends, or the reload would bring back the
 * old values. The counts of placed landmarks come from the shapes' matrices, with the domain in
 * column 0 and the landmark's row in column 1, and are cached between changes.
 */
#include "Data/LandmarkTableModel.h"

#include <Eigen/Core>

#include <QColor>
#include <QColorDialog>

#include <algorithm>
#include <functional>

#include "Analyze/Shape.h"
#include "Model/Session.h"
#include "Project/Project.h"

namespace zorvane {

LandmarkTableModel::LandmarkTableModel(QObject* parent) : QAbstractTableModel(parent) {
  visible_ = QIcon(QString::fromUtf8(":/Studio/Images/Visible.png"));
  visible_off_ = QIcon(QString::fromUtf8(":/Studio/Images/VisibleOff.png"));
}

LandmarkTableModel::~LandmarkTableModel() = default;

// The session must not be null: it is used at once. The old session is disconnected first, or its
// changes would go on refreshing this table.
void LandmarkTableModel::set_session(QSharedPointer<Session> session) {
  if (session_) {
    disconnect(session_.data(), nullptr, this, nullptr);
  }
  session_ = session;
  // The table shows the landmarks, their visibility and, in the data tool, the one placed.
  connect(session_.data(), &Session::changed, this, [this](SessionChanges changes) {
    if (changes.intersects(SessionChange::landmarks | SessionChange::landmark_display | SessionChange::tool)) {
      update_table();
    }
  });
  project_ = session_->get_project();
  active_domain_ = 0;
  update_cells();
}

// Only notes the domain and drops the cached counts. The rows stay those of the former domain
// until update_table or update_cells runs.
void LandmarkTableModel::set_active_domain(int domain) {
  active_domain_ = domain;
  placed_valid_ = false;
}

void LandmarkTableModel::update_table() {
  if (!project_) {
    return;
  }
  update_cells();
}

std::vector<LandmarkDefinition> LandmarkTableModel::project_landmarks() const {
  return project_ ? project_->get_landmarks(active_domain_) : std::vector<LandmarkDefinition>{};
}

void LandmarkTableModel::update_cells() {
  // Dropped on each refresh because placements can change their numbers while every matrix keeps
  // its row count, which the layout check in count_placed would not notice.
  placed_valid_ = false;
  auto landmarks = project_landmarks();
  // Views learn of a changed row count only through a reset. A reset also closes every
  // open editor (the live place button among them), so it is kept for count changes.
  if (landmarks.size() != landmarks_.size()) {
    beginResetModel();
    landmarks_ = std::move(landmarks);
    endResetModel();
  } else {
    landmarks_ = std::move(landmarks);
  }
  update_visibility();
  // An empty table has no last row, and the index for row -1 would be invalid.
  if (rowCount() > 0) {
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  }
  Q_EMIT headerDataChanged(Qt::Horizontal, 0, 0);
}

// Sums up the column as 0 for all visible, 1 for none and 2 for a mixture: two visible out of
// three give 2. The header icon and toggle_visible both depend on these values.
void LandmarkTableModel::update_visibility() {
  const auto visible = std::count_if(landmarks_.begin(), landmarks_.end(),
                                     [](const LandmarkDefinition& definition) { return definition.visible_; });
  // Tested first so that an empty table yields 1; its count of 0 would also match the test for all
  // visible.
  if (visible == 0) {
    visibility_ = 1;
  } else if (visible == static_cast<long>(landmarks_.size())) {
    visibility_ = 0;
  } else {
    visibility_ = 2;
  }
  Q_EMIT headerDataChanged(Qt::Horizontal, 0, 0);
}

void LandmarkTableModel::store_landmarks() {
  if (project_) {
    project_->set_landmarks(active_domain_, landmarks_);
  }
}

// The edit is opened before the store and ends after it, so whoever hears the announcement finds
// the project up to date.
void LandmarkTableModel::store_edit() {
  const Session::Edit edit(session_.data(), SessionChange::landmarks);
  store_landmarks();
}

void LandmarkTableModel::new_landmark() {
  if (!project_) {
    return;
  }
  // An edit of the project's landmarks: unsaved, and announced once the table shows the new row
  // (the table's own follower then finds nothing to reset).
  const Session::Edit edit(session_.data(), SessionChange::landmarks);
  project_->new_landmark(active_domain_);
  update_table();
}

void LandmarkTableModel::delete_landmarks(const QList<QModelIndex>& list) {
  if (!project_ || !session_) {
    return;
  }
  std::vector<int> rows;
  for (const auto& index : list) {
    if (valid_row(index)) {
      rows.push_back(index.row());
    }
  }
  // Renumbering after each removal is only right from the highest row down: a selection
  // may list its rows in any order.
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  // A selection of several cells in a row lists that row more than once, and each repeat would
  // delete a further landmark. std::unique drops only neighbouring repeats, so it needs the sorted
  // order.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (rows.empty()) {
    return;
  }
  // One edit, announced when it ends: the table has reset itself to the kept rows by then, and
  // its follower of the announcement finds them as the project holds them.
  const Session::Edit edit(*session_, SessionChange::landmarks);

  // The kept definitions are chosen by the original row numbers, while landmarks_ is still
  // unchanged.
  std::vector<LandmarkDefinition> kept;
  for (int row = 0; row < static_cast<int>(landmarks_.size()); row++) {
    if (std::find(rows.begin(), rows.end(), row) == rows.end()) {
      kept.push_back(landmarks_[static_cast<size_t>(row)]);
    }
  }

  const auto shapes = session_->get_shapes();
  // Each pass removes one landmark's placement from every shape and closes the gap in the numbers.
  // Deleting rows 3 and 1 of five turns 4 into 3, then 2 into 1 and 3 into 2, leaving 0, 1, 2. In
  // rising order, removing 1 would first renumber 4 to 3, and the next pass would take that
  // landmark instead.
  for (int row : rows) {
    for (const auto& shape : shapes) {
      Eigen::MatrixXd& landmarks = shape->landmarks();
      for (Eigen::Index i = 0; i < landmarks.rows(); i++) {
        if (landmarks(i, 0) == active_domain_ && landmarks(i, 1) == row) {
          remove_eigen_row(landmarks, static_cast<unsigned int>(i));
          // At most one placement per shape is removed in a pass; stopping here also avoids
          // walking on over rows that have just shifted.
          break;
        }
      }
      // This runs also for a shape without a placement of the deleted landmark, since its higher
      // numbers must drop as well.
      for (Eigen::Index i = 0; i < landmarks.rows(); i++) {
        if (landmarks(i, 0) == active_domain_ && landmarks(i, 1) > row) {
          landmarks(i, 1) -= 1;
        }
      }
    }
  }

  beginResetModel();
  landmarks_ = kept;
  placed_valid_ = false;
  endResetModel();
  update_visibility();
  // Comes while the edit above is still open, so the shapes and the project's definitions change
  // under a single announcement.
  store_landmarks();
}

void LandmarkTableModel::toggle_visible() {
  // Hides all only when all are visible; from none or a mixture it shows all.
  const bool show = visibility_ != 0;
  for (auto& definition : landmarks_) {
    definition.visible_ = show;
  }
  update_visibility();
  store_edit();
  if (rowCount() > 0) {
    Q_EMIT dataChanged(index(0, VISIBLE), index(rowCount() - 1, VISIBLE));
  }
}

// Removes the row in place by moving the rows below it up by one and cutting off the last. With
// four rows and row 1 to remove, rows 2 and 3 move to 1 and 2 and three rows remain. A row number
// past the end changes nothing.
void LandmarkTableModel::remove_eigen_row(Eigen::MatrixXd& matrix, unsigned int row_to_remove) {
  const Eigen::Index rows = matrix.rows();
  const Eigen::Index columns = matrix.cols();
  if (rows == 0 || static_cast<Eigen::Index>(row_to_remove) >= rows) {
    return;
  }
  const Eigen::Index row = row_to_remove;
  if (row < rows - 1) {
    // Source and destination overlap, so eval() copies the block to a temporary before it is
    // written.
    matrix.block(row, 0, rows - 1 - row, columns) = matrix.block(row + 1, 0, rows - 1 - row, columns).eval();
  }
  // A plain resize would not keep the remaining values.
  matrix.conservativeResize(rows - 1, columns);
}

int LandmarkTableModel::rowCount(const QModelIndex& parent) const {
  // A table: only the invisible root has rows.
  return parent.isValid() ? 0 : static_cast<int>(landmarks_.size());
}

int LandmarkTableModel::columnCount(const QModelIndex&) const { return COLUMN_COUNT; }

bool LandmarkTableModel::valid_row(const QModelIndex& index) const {
  return index.isValid() && index.row() >= 0 && index.row() < static_cast<int>(landmarks_.size());
}

// A cheap fingerprint of the placements: each shape's address with its number of landmark rows. It
// reveals shapes added, removed or reordered and placements added or taken away, but not a number
// changed within a row. The addresses serve only for comparison. Needs a session.
std::vector<std::pair<const Shape*, long>> LandmarkTableModel::placement_layout() const {
  std::vector<std::pair<const Shape*, long>> layout;
  const auto shapes = session_->get_shapes();
  layout.reserve(shapes.size());
  for (const auto& shape : shapes) {
    layout.emplace_back(shape.get(), static_cast<long>(shape->landmarks().rows()));
  }
  return layout;
}

// Counts all rows in one pass over the shapes and answers later cells from the cache, so that
// painting the column does not scan every matrix for every cell. A row out of range gives 0.
int LandmarkTableModel::count_placed(int row) const {
  auto layout = placement_layout();
  if (!placed_valid_ || layout != placed_layout_ || placed_.size() != landmarks_.size()) {
    placed_.assign(landmarks_.size(), 0);
    for (const auto& shape : session_->get_shapes()) {
      const Eigen::MatrixXd& landmarks = shape->landmarks();
      for (Eigen::Index i = 0; i < landmarks.rows(); i++) {
        if (landmarks(i, 0) != active_domain_) {
          continue;
        }
        // Only a whole index of a shown row counts, as comparing it with the row does.
        const double index = landmarks(i, 1);
        // The range is tested before the cast, since converting a negative, too large or NaN value
        // to an integer is undefined. 2.0 counts for row 2, while 2.5 is cut to 2, differs from it
        // and is ignored.
        if (index >= 0 && index < static_cast<double>(placed_.size()) &&
            index == static_cast<double>(static_cast<size_t>(index))) {
          placed_[static_cast<size_t>(index)]++;
        }
      }
    }
    placed_layout_ = std::move(layout);
    placed_valid_ = true;
  }
  return row >= 0 && row < static_cast<int>(placed_.size()) ? placed_[static_cast<size_t>(row)] : 0;
}

QVariant LandmarkTableModel::data(const QModelIndex& index, int role) const {
  if (!valid_row(index)) {
    return QVariant();
  }
  if (role == Qt::TextAlignmentRole) {
    return QVariant(static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter));
  }
  const auto& definition = landmarks_[static_cast<size_t>(index.row())];
  if (role == Qt::DecorationRole) {
    if (index.column() == VISIBLE) {
      return definition.visible_ ? visible_ : visible_off_;
    }
    // Given as text and not as a color; the delegate and handle_double_click build their QColor
    // from it.
    if (index.column() == COLOR) {
      return QString::fromStdString(definition.color_);
    }
    return QVariant();
  }
  if (role != Qt::DisplayRole) {
    return QVariant();
  }
  switch (index.column()) {
    case NAME:
      return QString::fromStdString(definition.name_);
    case COUNT: {
      // Reads as placements over shapes: two placements among five shapes give "2/5", and without
      // a session the cell says "0/0".
      const int shapes = session_ ? session_->get_num_shapes() : 0;
      const int placed = session_ ? count_placed(index.row()) : 0;
      return QString::number(placed) + "/" + QString::number(shapes);
    }
    case PLACE:
      // A boolean, true for the one row being placed; the delegate turns it into the button's
      // text.
      return session_ && session_->get_placing_landmark() == index.row();
    case COMMENT:
      return QString::fromStdString(definition.comment_);
    default:
      return QVariant();
  }
}

// Takes only the edit role. Changes are made in landmarks_ and then stored for the whole domain by
// store_edit.
bool LandmarkTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !valid_row(index)) {
    return false;
  }
  auto& definition = landmarks_[static_cast<size_t>(index.row())];
  switch (index.column()) {
    case VISIBLE:
      definition.visible_ = value.toBool();
      update_visibility();
      // The cells follow through landmarks_changed, which reloads the table.
      store_edit();
      return true;
    case COLOR: {
      const QColor color = value.canConvert<QColor>() ? value.value<QColor>() : QColor();
      // The name is written as "#rrggbb", so an alpha value is not kept.
      definition.color_ = color.name().toStdString();
      break;
    }
    case NAME:
      definition.name_ = value.toString().toStdString();
      break;
    case COMMENT:
      definition.comment_ = value.toString().toStdString();
      break;
    case PLACE:
      // Nothing is stored, because the session knows which landmark is being placed; the signal
      // merely makes the views read the cell again.
      Q_EMIT dataChanged(index, index);
      return true;
    default:
      return false;
  }
  // The announcement can reload landmarks_, after which the reference taken above may no longer be
  // valid; it must not be used past this call.
  store_edit();
  Q_EMIT dataChanged(index, index);
  return true;
}

QVariant LandmarkTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) {
    if (role == Qt::DisplayRole && section >= 0 && section < rowCount()) {
      // Row titles count from 0, matching the numbers held in the shapes' matrices.
      return section;
    }
    return QVariant();
  }
  if (role == Qt::DecorationRole && section == VISIBLE) {
    switch (visibility_) {
      case 0:
        return QIcon(QString::fromUtf8(":/Studio/Images/Visible.png"));
      case 1:
        return QIcon(QString::fromUtf8(":/Studio/Images/VisibleOff.png"));
      default:
        return QIcon(QString::fromUtf8(":/Studio/Images/VisibleGray.png"));
    }
  }
  if (role == Qt::DisplayRole) {
    switch (section) {
      case NAME:
        return QString("Name");
      case COUNT:
        return QString("# Set");
      case PLACE:
        return QString::fromStdString(button_text_);
      case COMMENT:
        return QString("Comment");
      default:
        return QVariant();
    }
  }
  return QVariant();
}

Qt::ItemFlags LandmarkTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  if (!index.isValid()) {
    return flags;
  }
  switch (index.column()) {
    case VISIBLE:
      // A click here toggles the landmark through handle_click, so the cell itself is kept out of
      // the selection.
      return flags & ~Qt::ItemIsSelectable;
    case NAME:
    case PLACE:
    case COMMENT:
      return flags | Qt::ItemIsEditable;
    // The color cell is not editable: a double click opens the color dialog instead of an editor.
    default:
      return flags;
  }
}

void LandmarkTableModel::handle_click(const QModelIndex& index) {
  if (index.column() != VISIBLE || !valid_row(index)) {
    return;
  }
  // Goes through setData so that the header icon is updated and the change stored as with any
  // other edit.
  setData(index, !landmarks_[static_cast<size_t>(index.row())].visible_, Qt::EditRole);
}

void LandmarkTableModel::handle_double_click(const QModelIndex& index) {
  if (index.column() != COLOR || !valid_row(index)) {
    return;
  }
  const QColor initial(data(index, Qt::DecorationRole).toString());
  const QColor color = QColorDialog::getColor(initial, nullptr, QString());
  // Cancelling the dialog returns an invalid color, and the landmark then keeps the one it has.
  if (color.isValid()) {
    setData(index, color, Qt::EditRole);
  }
}

void LandmarkTableModel::handle_header_click(int index) {
  if (index == VISIBLE) {
    toggle_visible();
  }
}

}  // namespace zorvane
