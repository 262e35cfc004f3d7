#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QModelIndex>
#include <QSharedPointer>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/EigenForward.h"
#include "Project/LandmarkDefinition.h"

namespace zorvane {

class Project;
class Session;
class Shape;

//! The landmark definitions of one domain of the project as a table: visibility, colour,
//! name, how many shapes placed the landmark ("k/N"), the place button and the comment.
//! Every edit goes straight into the project and is announced through the session;
//! deleting definitions also removes their placed positions from every shape.
class LandmarkTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { VISIBLE = 0, COLOR = 1, NAME = 2, COUNT = 3, PLACE = 4, COMMENT = 5, COLUMN_COUNT = 6 };

  explicit LandmarkTableModel(QObject* parent = nullptr);
  ~LandmarkTableModel() override;

  void set_session(QSharedPointer<Session> session);
  //! The domain whose definitions are shown; the caller then runs update_table.
  void set_active_domain(int domain);
  int get_active_domain() const { return active_domain_; }

  void update_table();
  void update_cells();
  void update_visibility();
  //! Writes the shown definitions into the project.
  void store_landmarks();
  //! The user's edit of the definitions: stores them, and the session announces the landmarks'
  //! change (and marks the project unsaved).
  void store_edit();
  //! Deletes the definitions of the rows (any order, given once each) and their placements.
  void delete_landmarks(const QList<QModelIndex>& list);
  //! Shows every definition, or hides every one when all are shown.
  void toggle_visible();

  //! Removes one row of a matrix (the rows below move up); nothing for an empty matrix
  //! or a row outside it.
  static void remove_eigen_row(Eigen::MatrixXd& matrix, unsigned int row_to_remove);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 public Q_SLOTS:
  void new_landmark();
  void handle_click(const QModelIndex& index);
  void handle_double_click(const QModelIndex& index);
  void handle_header_click(int index);

 private:
  bool valid_row(const QModelIndex& index) const;
  //! The project's definitions of the active domain (none without a project).
  std::vector<LandmarkDefinition> project_landmarks() const;
  //! How many shapes placed the landmark of this row in the active domain.
  int count_placed(int row) const;
  //! The shapes and their landmark row counts, which the kept counts were made from.
  std::vector<std::pair<const Shape*, long>> placement_layout() const;

  std::shared_ptr<Project> project_;
  QSharedPointer<Session> session_;
  //! 0 all visible, 1 none visible (also without definitions), 2 some visible.
  int visibility_ = 0;
  std::string button_text_ = "  Place  ";
  std::vector<LandmarkDefinition> landmarks_;
  QIcon visible_;
  QIcon visible_off_;
  int active_domain_ = 0;
  //! Placements per row of the active domain, counted over every shape in one pass when
  //! the count column is first asked for after a refresh: a view asks for the column row
  //! by row, and counting each row anew scanned every placement of every shape per row.
  //! Dropped by every refresh (landmarks_changed reaches update_table) and whenever the
  //! shapes or their numbers of placements differ from those the counts were made from.
  mutable std::vector<int> placed_;
  mutable std::vector<std::pair<const Shape*, long>> placed_layout_;
  mutable bool placed_valid_ = false;
};

}  // namespace zorvane
