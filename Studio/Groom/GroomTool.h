#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>

class Preferences;
class QThread;

namespace Ui {
class GroomTool;
}

namespace zorvane {

class FormEdits;
class Groom;
class GroomParameters;
class ProjectRun;
class RunButtonHold;
class Session;
class Telemetry;

//! The groom page of the tool area: the form of the project's "groom" parameters (one
//! set per domain, or one set for all domains), and the run, abort and skip of grooming.
//!
//! The form shows the set of the current domain (the empty name: the project-wide set).
//! A run saves the project, stores the form and grooms on a thread of its own through a
//! `ZorvaneWorker`; the panel reports 0 when it starts and 95 and 100 when it ends, and
//! makes every shape rebuild its groomed meshes. GUI thread only.
//!
//! A run grooms its own copy of the project (ProjectRun), taken when it starts, and its
//! groomed files and transforms go to the session that started it, whatever session the
//! panel is given meanwhile.
class GroomTool : public QWidget {
  Q_OBJECT

 public:
  GroomTool(Preferences& prefs, Telemetry& telemetry);
  ~GroomTool() override;

  //! Keeps the session and shows its project's parameters.
  void set_session(QSharedPointer<Session> session);
  //! Called when the groom tool is chosen: refreshes the domain choice and the sections.
  void activate();

  //! Shows the current domain's set.
  void load_params();
  //! Writes the form into the current domain's set (and every domain's with "apply to
  //! all domains"), and the shared keys into every domain's set.
  void store_params();
  //! Shows the given set in the form (and the image spacing of the first subject when
  //! the set has none).
  void set_ui_from_params(GroomParameters params);

  //! The run button reads "Abort Groom" while a run is going, else "Run Groom"; it is
  //! disabled in a run's first second (RunButtonHold).
  void enable_actions();
  void disable_actions();

  void update_domain_box();
  void apply_to_all_domains_changed();
  void update_reflect_columns();
  void update_reflect_choices();

  //! Aborts the current run and waits (at most a second each) for the threads of this
  //! panel's runs that are still going.
  void shutdown_threads();
  //! A groom run of this panel is going.
  bool is_running() const;

 public Q_SLOTS:
  void on_antialias_checkbox_stateChanged(int state);
  void on_blur_checkbox_stateChanged(int state);
  void on_autopad_checkbox_stateChanged(int state);
  void skip_grooming_toggled();
  void on_restore_defaults_clicked();
  void update_ui();
  void update_page();
  void domain_changed();
  void alignment_checkbox_changed(int state);
  void alignment_option_changed(int index);
  void reflect_checkbox_changed(int state);
  void reflect_column_changed(int index);
  void reflect_choice_changed(int index);
  void reflect_axis_changed(int index);
  void on_run_groom_button_clicked();
  void handle_thread_complete();
  void handle_progress(int val);
  void handle_error(QString msg);

 Q_SIGNALS:
  void groom_start();
  void groom_complete();
  void progress(int);

 private:
  void connect_sections();
  void connect_controls();
  //! The user's changes of the form are edits of the project: they leave it unsaved.
  void watch_edits();
  void set_tool_tips();
  void install_input_checks();

  //! The form's values written into `params`, in the project file's key order.
  void store_form(GroomParameters& params);
  //! The groom output folder to store (`Preferences::output_folder_to_store`).
  std::string output_prefix() const;
  //! Fills the spacing edits for an image domain, reading the first subject's image
  //! spacing when the set has none.
  void show_spacing(GroomParameters& params);

  //! `run` groomed every subject: its result goes to its own session (when that is still
  //! open), and the panel returns to Idle when it is the current run.
  void handle_run_complete(const QSharedPointer<ProjectRun>& run);
  //! `run`'s worker reported a failure: back to Idle without logging again (the worker
  //! logged the cause). Ignored for an earlier run, and when an abort already returned
  //! the panel to Idle.
  void handle_run_failure(const QSharedPointer<ProjectRun>& run);
  //! The shapes of `run`'s session show what they showed before it started.
  void restore_particles(const ProjectRun& run);
  //! After a run whose commit was refused over a project file changed meanwhile and that
  //! kept its groomed files (ProjectRun::groom_kept): offers to save the groomed project as
  //! a new project. When the user names one, the run ends as a completed one, its result
  //! in the session, and the session is saved under that name (the project file changed
  //! meanwhile stays as it is); true then. False when the user declines.
  bool save_kept_groom(const QSharedPointer<ProjectRun>& run);
  //! The skip-grooming run on the GUI thread: inputs taken as groomed.
  void run_skip_grooming();
  //! Asks the "Are you sure?" question; true for Yes.
  bool confirm(const QString& text);

  Preferences& preferences_;
  Telemetry& telemetry_;
  std::unique_ptr<Ui::GroomTool> ui_;
  QSharedPointer<Session> session_;
  QSharedPointer<Groom> groom_;
  //! The threads of this panel's runs; a finished thread deletes itself, which empties
  //! its entry.
  QList<QPointer<QThread>> threads_;
  //! The current run: its session and its own copy of the project. A failure reported
  //! for any other run is stale.
  QSharedPointer<ProjectRun> run_;
  QElapsedTimer timer_;
  bool groom_is_running_ = false;
  //! A run's first second from the press on the run button: the button stays disabled
  //! whatever refreshes it. Owned by the button.
  RunButtonHold* run_hold_ = nullptr;
  std::string current_domain_;
  QStringList reflect_columns_;
  //! Every parameter control of the form (not the domain choice); owned by the panel.
  FormEdits* form_edits_ = nullptr;
};

}  // namespace zorvane
