#pragma once

#include <QModelIndex>
#include <QStyledItemDelegate>

#include <memory>

namespace zorvane {

class LandmarkTableModel;
class LandmarkItemDelegatePrivate;

//! Draws the landmark table's colour column as a filled rectangle and its place column
//! as buttons, and gives the name and comment columns line editors. Only the place
//! button under the pointer is a live widget; the others are pictures of one hidden
//! button, so a long table costs no widgets.
class LandmarkItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  //! With a table view as parent, the view tracks the mouse so that the live button
  //! follows the pointer.
  explicit LandmarkItemDelegate(QObject* parent = nullptr);
  ~LandmarkItemDelegate() override;

  void set_model(std::shared_ptr<LandmarkTableModel> model);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

 Q_SIGNALS:
  //! The place button of this row was pressed.
  void button_clicked(int row);

 public Q_SLOTS:
  void set_button_pressed(int row);
  //! Opens the live place button on an entered place cell and closes it elsewhere.
  void cell_entered(QModelIndex index);

 private:
  std::shared_ptr<LandmarkItemDelegatePrivate> private_;
  std::shared_ptr<LandmarkTableModel> model_;
};

}  // namespace zorvane
