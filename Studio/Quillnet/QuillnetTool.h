#pragma once

#include <vtkDataArray.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <QPixmap>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Preferences;
class QLabel;
class QResizeEvent;
class QTableWidget;
class Ui_QuillnetTool;

namespace zorvane {

class FormEdits;
class Job;
class QuillnetJob;
class Session;
class Shape;
class ZorvaneStudioApp;

//! How the network panel runs its steps and asks them to stop. Empty members: the main
//! window's Python worker (tests give their own).
struct QuillnetJobRunner {
  std::function<void(QSharedPointer<Job>)> run;
  std::function<void()> abort;
};

//! The image-to-shape network panel (the network tool mode): one tab per step (split,
//! augmentation, training, testing). It stores the tab's settings into the project's
//! "quillnet" group, runs the step as a job on the main window's Python worker and shows
//! what the steps wrote under "quillnet/" of the project folder: tables, plots and the
//! result shapes it offers the main window.
//!
//! Everything here runs on the GUI thread.
class QuillnetTool : public QWidget {
  Q_OBJECT

 public:
  //! The step, equal to the tab index.
  enum ToolMode : int { Split = 0, Augmentation = 1, Training = 2, Testing = 3 };

  explicit QuillnetTool(Preferences& prefs);
  ~QuillnetTool() override;

  void set_app(ZorvaneStudioApp* app);
  void set_session(QSharedPointer<Session> session);
  void set_job_runner(QuillnetJobRunner runner);

  //! Fills the panel from the project's "quillnet" group.
  void load_params();
  //! Writes the panel into the project's "quillnet" group.
  void store_params();
  //! Asks the running step to stop; does not wait.
  void shutdown();
  //! Whether the network tool mode is the current one.
  bool is_active();

  //! The shapes the panel shows (they belong to no session or project).
  std::vector<std::shared_ptr<Shape>> get_shapes();
  //! The feature to colour those shapes by; empty for none.
  std::string get_display_feature();

  //! Rebuilds the view of the current step.
  void update_meshes();
  void show_augmentation_meshes();
  void show_training_meshes();
  void show_testing_meshes();
  //! Refills the testing table and the error arrays of the test predictions.
  void update_testing_meshes();

  //! Refills the training log table and the augmentation sample table.
  void update_tables();
  //! Fills the table from a comma-separated file; `header`: its first line holds the titles.
  void populate_table_from_csv(QTableWidget* table, QString filename, bool header);
  //! Rereads both plot images and shows them.
  void load_plots();
  //! The image of the file, or a null pixmap when there is none.
  QPixmap load_plot(QString filename);
  //! Shows both plots again at the current panel width.
  void resize_plots();
  void set_plot(QLabel* label, QPixmap pixmap);

 public Q_SLOTS:
  void run_clicked();
  void restore_defaults();
  void handle_thread_complete();
  void handle_progress(int val);
  void tab_changed(int tab);
  void update_panels();
  //! A mesh of the session's mesh manager is ready.
  void handle_new_mesh();
  void training_fine_tuning_changed();

 Q_SIGNALS:
  void update_view();
  void progress(int);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void run_tool(ToolMode mode);
  //! The user's changes of the settings are edits of the project: they leave it unsaved.
  void watch_edits();
  //! Builds a result shape from a particle file; false (with the error logged) when the
  //! file cannot be read.
  std::shared_ptr<Shape> make_result_shape(const std::string& particle_file, const std::string& display_name,
                                           const std::string& scalar_file, const std::string& label);
  //! The project folder, its canonical path, as the steps resolve their files against it.
  QString project_folder();

  Preferences& preferences_;
  Ui_QuillnetTool* ui_ = nullptr;
  QSharedPointer<Session> session_;
  ZorvaneStudioApp* app_ = nullptr;
  QuillnetJobRunner runner_;
  bool running_ = false;
  //! Counts started steps, so that a step's one-second lock only ever frees its own button.
  int run_serial_ = 0;
  ToolMode current_tool_ = Split;
  //! The settings the project stores; owned by the panel.
  FormEdits* form_edits_ = nullptr;
  QSharedPointer<QuillnetJob> job_;
  std::vector<std::shared_ptr<Shape>> shapes_;
  QPixmap violin_plot_pixmap_;
  QPixmap training_plot_pixmap_;
  //! Set while a progress report rebuilds the view right after rereading the tables and plots.
  bool fresh_tables_and_plots_ = false;

  //! The result shapes of the last view by what they were built from, reused while their
  //! files are unchanged (every view is rebuilt on each progress report).
  struct BuiltShape {
    QString stamp;
    std::shared_ptr<Shape> shape;
  };
  std::map<std::string, BuiltShape> built_shapes_;
  std::map<std::string, BuiltShape> next_built_shapes_;
  //! Starts a view: shapes not taken again by its end are released.
  void begin_view();

  //! Test subject index of each shape of the testing view (same order as `shapes_`).
  std::vector<int> shape_indices_;
  //! Distances already computed, per test subject: the meshes they were computed
  //! between, the distance array and its mean.
  struct KnownDistance {
    vtkSmartPointer<vtkPolyData> prediction;
    vtkSmartPointer<vtkPolyData> groomed;
    vtkSmartPointer<vtkDataArray> distance;
    double mean = 0.0;
  };
  std::map<int, KnownDistance> distances_;
};

}  // namespace zorvane
