#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Preferences;
class QDoubleValidator;
class QIntValidator;
class QLineEdit;
class QThread;
class QValidator;
class Ui_OptimizeTool;

namespace zorvane {

class FormEdits;
class RunButtonHold;
class OptimizeParameters;
class ProjectRun;
class QOptimize;
class Session;
class Telemetry;

//! The optimize page of the main window's tool area. The form edits the project's
//! "optimize" parameter group (one particle count per domain when the project has more
//! than one), marks invalid fields light red and enables the run button only for a
//! valid form over groomed data. The run button starts an optimization on a thread of
//! its own, streams its particles into the session while it runs, and on success puts
//! the final particles and transforms into the project and saves it; while a run is
//! active the same button aborts it.
//!
//! A run belongs to the session that started it: it optimizes its own copy of that
//! session's project (ProjectRun), and its particles, its result and the save of its
//! result go to that session only, whatever session the panel is given meanwhile. Its
//! particles are shown while it runs but saved only when it completed; after a failure
//! or an abort the shapes show the particles the project's files hold again.
//!
//! Lives on the GUI thread; only the load-progress report runs on the run's thread.
class OptimizeTool : public QWidget {
  Q_OBJECT

 public:
  OptimizeTool(Preferences& prefs, Telemetry& telemetry);
  ~OptimizeTool() override;

  //! Keeps the session; loads nothing.
  void set_session(QSharedPointer<Session> session);
  //! Fills the form from the project's "optimize" group, rebuilding the domain boxes.
  void load_params();
  //! Writes the form into the project's "optimize" group (not into the project file).
  void store_params();
  void activate();
  void enable_actions();
  void disable_actions();
  //! Enabled exactly for a valid form over groomed data; "Abort Optimize" in the abort
  //! style while a run is active, else "Run Optimize" in the normal style.
  void update_run_button();
  //! Asks a running optimization to stop (loading or iterating) and returns at once; the
  //! run ends on its own thread.
  void shutdown_threads();
  //! An optimize run of this panel is going.
  bool is_running() const;
  //! Where the duration line of an aborted run goes: the log and the message history but not
  //! the status bar, which keeps saying "Optimization Aborted!" (the main window gives its
  //! `log_line`). Without one the line is logged as a message, status bar included.
  void set_line_writer(std::function<void(const std::string&)> writer);

 Q_SIGNALS:
  void optimize_start();
  void optimize_complete();
  void progress(int);
  void status(std::string);

 public Q_SLOTS:
  void on_run_optimize_button_clicked();
  void on_restoreDefaults_clicked();
  void handle_optimize_complete();
  void handle_optimize_failed();
  void handle_progress(int val, QString message);
  void handle_error(QString message);
  void handle_warning(QString message);
  void handle_message(QString message);
  void update_ui_elements();
  bool validate_inputs();

 private:
  //! One particle-count box per domain for projects with more than one domain.
  void setup_domain_boxes();
  void set_tab_order();
  //! The user's changes of the form are edits of the project: they leave it unsaved.
  void watch_edits();
  //! The loading report of a run over `shapes` shapes: percentages below 100 only.
  void handle_load_progress(int loaded, int shapes);
  QString run_duration() const;
  //! The end of `run`'s worker: success or failure. A run that is no longer the
  //! current one was aborted, and a newer run has taken its place.
  void handle_run_complete(const QSharedPointer<ProjectRun>& run);
  void handle_run_failed(const QSharedPointer<ProjectRun>& run);

  Preferences& preferences_;
  Telemetry& telemetry_;
  QSharedPointer<Session> session_;
  std::unique_ptr<Ui_OptimizeTool> ui_;
  //! The twelve value fields, validated together with the domain boxes.
  std::vector<QLineEdit*> line_edits_;
  std::vector<QLineEdit*> particle_boxes_;
  QIntValidator* above_zero_validator_ = nullptr;
  QIntValidator* zero_and_above_validator_ = nullptr;
  QDoubleValidator* double_validator_ = nullptr;
  //! Every field of the form, the domain boxes too; owned by the panel.
  FormEdits* form_edits_ = nullptr;

  //! Written on the GUI thread; also read by the load-progress report on the run's thread.
  std::atomic<bool> optimization_is_running_{false};
  //! A run's first second from the press on the run button: the button stays disabled
  //! whatever refreshes it. Owned by the button.
  RunButtonHold* run_hold_ = nullptr;
  QSharedPointer<QOptimize> optimize_;
  QSharedPointer<OptimizeParameters> optimize_parameters_;
  //! The current run's session and its own copy of the project.
  QSharedPointer<ProjectRun> run_;
  //! Every run thread started; a thread deletes itself when it ends and drops out.
  QList<QPointer<QThread>> threads_;
  QElapsedTimer elapsed_timer_;
  std::function<void(const std::string&)> line_writer_;
};

}  // namespace zorvane
