/*
 * Paints the landmark cells and keeps at most one live place button, which follows the pointer.
 * Entering a place cell closes the previous button and opens a new one through createEditor, which
 * maps it to its row. A press travels through the signal mapper to set_button_pressed, which emits
 * button_clicked and then has the model refresh its cells. Whether a row reads as placing is
 * always taken from the model, both for the live button and for the pictures.
 */
#include "Data/LandmarkItemDelegate.h"

#include <QColor>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>

#include "Data/LandmarkItemDelegatePrivate.h"
#include "Data/LandmarkTableModel.h"

namespace zorvane {

namespace {

// Both texts are seven characters long, the shorter one padded with spaces.
QString place_text(bool placing) { return placing ? QString("placing") : QString("  set  "); }

}  // namespace

LandmarkItemDelegate::LandmarkItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent), private_(std::make_shared<LandmarkItemDelegatePrivate>()) {
  private_->button_ = std::make_unique<QPushButton>();
  private_->button_->setText(place_text(false));
  private_->button_->setCheckable(true);
  private_->button_->setChecked(true);
  connect(&private_->signal_mapper_, &QSignalMapper::mappedInt, this, &LandmarkItemDelegate::set_button_pressed);
  if (auto* view = qobject_cast<QTableView*>(parent)) {
    private_->table_view_ = view;
    // Without tracking, Qt reports entered cells only while a mouse button is held down.
    view->setMouseTracking(true);
    connect(view, &QTableView::entered, this, &LandmarkItemDelegate::cell_entered);
  }
}

LandmarkItemDelegate::~LandmarkItemDelegate() = default;

void LandmarkItemDelegate::set_model(std::shared_ptr<LandmarkTableModel> model) { model_ = std::move(model); }

void LandmarkItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  if (index.column() == LandmarkTableModel::PLACE) {
    QPushButton& button = *private_->button_;
    // Only the size matters for the picture, which is drawn at the cell's own corner below. The
    // hidden button is shared by all place cells, so size and text must be set anew before each
    // grab.
    button.setGeometry(option.rect);
    button.setText(place_text(index.data(Qt::DisplayRole).toBool()));
    const QPixmap picture = button.grab();
    painter->drawPixmap(option.rect.x(), option.rect.y(), picture);
  } else if (index.column() == LandmarkTableModel::COLOR) {
    painter->fillRect(option.rect, QColor(index.data(Qt::DecorationRole).toString()));
  } else {
    QStyledItemDelegate::paint(painter, option, index);
  }
}

QSize LandmarkItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return QStyledItemDelegate::sizeHint(option, index);
}

QWidget* LandmarkItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
  if (index.column() == LandmarkTableModel::NAME || index.column() == LandmarkTableModel::COMMENT) {
    return new QLineEdit(parent);
  }
  if (index.column() == LandmarkTableModel::PLACE) {
    const bool placing = index.data(Qt::DisplayRole).toBool();
    auto* button = new QPushButton(parent);
    button->setText(place_text(placing));
    button->setCheckable(true);
    button->setChecked(placing);
    // The row is fixed when the button is created; the mapper hands this number on when the button
    // is clicked.
    private_->signal_mapper_.setMapping(button, index.row());
    connect(button, &QPushButton::clicked, &private_->signal_mapper_, qOverload<>(&QSignalMapper::map));
    // The text follows the model, not the button's own checked state.
    const QPersistentModelIndex cell(index);
    // Qt emits toggled before clicked, so the model still holds the state from before the press
    // here; the later refresh by update_cells brings the new text through setEditorData. The
    // persistent index follows its cell when rows move, and the button as context ends the
    // connection with it.
    connect(button, &QPushButton::toggled, button,
            [button, cell](bool) { button->setText(place_text(cell.data(Qt::DisplayRole).toBool())); });
    return button;
  }
  return QStyledItemDelegate::createEditor(parent, option, index);
}

void LandmarkItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (index.column() == LandmarkTableModel::NAME || index.column() == LandmarkTableModel::COMMENT) {
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      // The display role is used because the model returns nothing for the edit role, which the
      // base class would ask for.
      line->setText(index.data(Qt::DisplayRole).toString());
    }
  } else if (index.column() != LandmarkTableModel::COLOR) {
    QStyledItemDelegate::setEditorData(editor, index);
    if (auto* button = qobject_cast<QPushButton*>(editor)) {
      button->setText(place_text(index.data(Qt::DisplayRole).toBool()));
    }
  }
}

void LandmarkItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  auto* line = qobject_cast<QLineEdit*>(editor);
  if (index.column() == LandmarkTableModel::NAME && line) {
    model->setData(index, line->text(), Qt::EditRole);
  } else {
    // Comments are stored this way too: the base class sends the line editor's text under the edit
    // role. A place button sends its checked state, which the model does not store.
    QStyledItemDelegate::setModelData(editor, model, index);
  }
}

void LandmarkItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex&) const {
  editor->setGeometry(option.rect);
}

void LandmarkItemDelegate::set_button_pressed(int row) {
  // Directly connected listeners run before the refresh, so the cells are read again after they
  // have acted on the press.
  Q_EMIT button_clicked(row);
  if (model_) {
    model_->update_cells();
  }
}

void LandmarkItemDelegate::cell_entered(QModelIndex index) {
  QTableView* view = private_->table_view_;
  if (!view) {
    return;
  }
  if (index.column() == LandmarkTableModel::PLACE) {
    // The old button must be closed before the index is overwritten, or nothing would remember
    // which cell to close.
    if (private_->is_one_editor_open_) {
      view->closePersistentEditor(private_->current_edited_cell_index_);
    }
    view->openPersistentEditor(index);
    private_->current_edited_cell_index_ = index;
    private_->is_one_editor_open_ = true;
  } else if (private_->is_one_editor_open_) {
    // Reached only on entering a cell of another column; when the pointer leaves the table
    // altogether no cell is entered and the button stays open.
    private_->is_one_editor_open_ = false;
    view->closePersistentEditor(private_->current_edited_cell_index_);
  }
}

}  // namespace zorvane
