#pragma once

#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class Preferences;
class QComboBox;
class QPoint;
class Ui_DataTool;

namespace zorvane {

class FormEdits;
class LandmarkItemDelegate;
class LandmarkTableModel;
class Session;
class Subject;

//! The click that places landmarks and plane points, as the help texts name it.
extern const QString click_message;

//! The data panel: the subjects table with their notes, the landmark definitions of each
//! domain, the plane and free-form constraint tables, and the project notes. It holds no
//! project data of its own: every edit goes into the session's project and shapes, and
//! every table is refilled from them. Expanding the Landmarks or the Constraints section
//! switches landmark or plane editing on (never both).
class DataTool : public QWidget {
  Q_OBJECT

 public:
  explicit DataTool(Preferences& prefs);
  ~DataTool() override;

  void set_session(QSharedPointer<Session> session);

  //! Refills the subjects table (`change`) or only refreshes its texts.
  void update_table(bool change = true);
  void update_landmark_table();
  //! Brings the combo box in line with the project's domain names.
  void update_domain_box(QComboBox* box);
  void update_plane_table();
  void update_ffc_table();

  void enable_actions();
  void disable_actions();

  //! Loads the project notes of the session into the notes editor.
  void update_notes();
  //! The notes editor's content as HTML.
  std::string get_notes();
  //! Writes the edited landmark definitions into the project.
  void store_data();

 Q_SIGNALS:
  void import_button_clicked();

 public Q_SLOTS:
  void delete_button_clicked();
  void delete_landmarks_clicked();
  void set_placing_button_clicked(int id);
  void handle_landmark_mode_changed();
  void handle_constraints_mode_changed();
  void constraints_table_right_click(const QPoint& point);
  void copy_ffc_clicked();
  void table_selection_changed();
  void subject_notes_changed();
  void table_data_edited();

 private:
  void landmark_domain_changed();
  void delete_planes_clicked();
  void delete_ffc_clicked();
  //! The shape index of the subjects table's single selected row, or -1.
  int single_selected_shape() const;
  //! Whether the subjects table has exactly these column titles and, in its first `rows`
  //! rows, these subjects' values.
  bool shows_subjects(const std::vector<std::string>& headers, const std::vector<std::shared_ptr<Subject>>& subjects,
                      int rows) const;

  Preferences& preferences_;
  std::unique_ptr<Ui_DataTool> ui_;
  QSharedPointer<Session> session_;
  std::shared_ptr<LandmarkTableModel> landmark_table_model_;
  //! Owned by the landmark table.
  LandmarkItemDelegate* landmark_item_delegate_ = nullptr;
  //! Follows the project notes; owned by the panel.
  FormEdits* notes_edits_ = nullptr;
  //! The session whose subjects the table was last built from.
  QPointer<Session> table_session_;
};

}  // namespace zorvane
