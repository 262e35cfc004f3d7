#pragma once

#include <Eigen/Core>
#include <vtkSmartPointer.h>

#include <QErrorMessage>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <string>

#include "Data/Preferences.h"
#include "Data/Telemetry.h"
#include "Interface/LogWindow.h"
#include "Interface/MessageType.h"
#include "Interface/StudioLogger.h"
#include "Interface/UpdateChecker.h"

class QAction;
class QActionGroup;
class QCloseEvent;
class vtkPolyData;
class Ui_ZorvaneStudioApp;

namespace zorvane {

class AnalysisTool;
class DataTool;
class GroomTool;
class Lightbox;
class OptimizeTool;
class PreferencesWindow;
class PythonWorker;
class QuillnetTool;
class Session;
class SplashScreen;
class StatusBarWidget;
class StudioVtkOutputWindow;
class Visualizer;
class WheelEventForwarder;

//! The application's main window. It owns every long-lived object of the application (the
//! panels, the viewer grid and its visualizer, the message outlets, the Python worker) and
//! the current session, and wires their signals to each other and to its own slots.
//!
//! The members are declared in the order that fixes their destruction (reverse order):
//! the logging bridge and the Python worker go first, the session before the panels that
//! still hold it, the viewer grid last.
class ZorvaneStudioApp : public QMainWindow {
  Q_OBJECT

 public:
  ZorvaneStudioApp();
  ~ZorvaneStudioApp() override;

  //! Replaces the session by a new, empty one and hands it to every panel.
  void new_session();
  //! Gives the render window of the form's VTK widget to the viewer grid (once, before the
  //! window is shown).
  void initialize_vtk();

  QSharedPointer<PythonWorker> get_py_worker();
  QSharedPointer<Session> session();
  Preferences& prefs();

  void show_splash_screen();
  void hide_splash_screen();

  //! Stores the window's and the panels' state into the project and saves it under
  //! `file_name`; true when the session saved it.
  bool save_project(QString file_name);

  //! Key of the zoom level in the project's "studio" parameters.
  static const std::string SETTING_ZOOM_C;

  // ---- export writers (ZorvaneStudioAppExport.cpp)
  //! Writes the values as particle text ("x    y    z" lines); false when the file cannot
  //! be written (an older file then stays).
  static bool write_particle_file(std::string path, Eigen::VectorXd values);
  QString get_mesh_file_filter();
  //! Writes the surface in the format of the file's suffix; a null surface reports
  //! "Error exporting mesh: not ready yet", a failure its text, through handle_error.
  bool write_mesh(vtkSmartPointer<vtkPolyData> poly_data, QString filename);
  //! Writes the table of the surface's point arrays (ExportUtils::write_scalars).
  bool write_scalars(vtkSmartPointer<vtkPolyData> poly_data, QString filename);

 public Q_SLOTS:
  // ---- start-up
  void splash_screen_closed();

  // ---- projects
  //! Opens a project file into a fresh session and restores the window's state from it.
  void open_project(QString filename);
  void on_action_new_project_triggered();
  void on_action_open_project_triggered();
  //! Saves under the current name (true when that save succeeded); without a name runs
  //! Save As for a project file and answers false.
  bool on_action_save_project_triggered();
  void save_as_zvproj_clicked();
  void save_as_xlsx_clicked();
  void save_project_as(QString type);
  void on_action_quit_triggered();
  //! Opens the folder of the project file in the desktop's file browser.
  void on_action_show_project_folder_triggered();
  void on_actionShow_Tool_Window_triggered();

  // ---- recent projects
  //! Shows the first eight stored recent projects in the File menu.
  void update_recent_files();
  //! Reopens the project of the recent-project action that sent the signal.
  void handle_open_recent();

  // ---- tool modes and action states
  void on_action_import_mode_triggered();
  void on_action_groom_mode_triggered();
  void on_action_optimize_mode_triggered();
  void on_action_analysis_mode_triggered();
  void on_action_quillnet_mode_triggered();
  //! Shows the panel of the session's tool state.
  void update_tool_mode();
  //! Enables the actions that the open project allows.
  void enable_possible_actions();
  void handle_groom_start();
  void handle_groom_complete();
  void handle_optimize_start();
  void handle_optimize_complete();
  void handle_project_changed();
  void handle_clear_cache();
  void handle_color_scheme();
  void on_action_preferences_triggered();

  // ---- message routing
  void handle_message(std::string str);
  void handle_error(std::string str);
  void handle_warning(std::string str);
  void handle_debug(std::string str);
  void handle_status(std::string str);
  void handle_progress_with_message(int amt, std::string str);
  void set_message(MessageType type, QString message);
  void clear_message();
  //! May be called from any thread: the message reaches `handle_message` on the GUI thread.
  void message_callback(std::string str);
  void toggle_log_window();
  //! The status bar's progress alone (panels, mesh manager).
  void handle_progress(int amount);

  // ---- display
  void update_display(bool force = false);

  // ---- exports (ZorvaneStudioAppExport.cpp)
  void on_actionExport_Eigenvalues_triggered();
  void on_actionExport_Eigenvectors_triggered();
  void on_action_export_pca_scores_triggered();
  void on_actionExport_PCA_Mode_Points_triggered();
  void on_actionExport_PCA_Mesh_triggered();
  //! Exports the mesh of the grid's shape at the index (0 from the menu).
  void action_export_current_mesh_triggered(int index);
  void on_action_export_mesh_scalars_triggered();
  void on_action_export_current_particles_triggered();
  void action_export_particle_scalars_triggered();
  void action_export_all_subjects_particle_scalars_triggered();
  //! A menu "Export Mesh" at the cursor for the right-clicked shape.
  void handle_lightbox_right_click(int index);
  void action_export_screenshot_triggered();
  void action_export_pca_montage_triggered();

  // ---- help
  void about();
  //! Runs a fresh shortcuts dialog over this window until it is closed.
  void keyboard_shortcuts();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  friend class ExportTestAccess;

  //! The form's actions and widgets; public to the tests through findChild by object name.
  Ui_ZorvaneStudioApp* ui_ = nullptr;
  QActionGroup* action_group_ = nullptr;
  QSharedPointer<Lightbox> lightbox_;
  QSharedPointer<DataTool> data_tool_;
  QSharedPointer<GroomTool> groom_tool_;
  QSharedPointer<OptimizeTool> optimize_tool_;
  QSharedPointer<AnalysisTool> analysis_tool_;
  QSharedPointer<QuillnetTool> quillnet_tool_;
  QSharedPointer<Visualizer> visualizer_;
  QSharedPointer<PreferencesWindow> preferences_window_;
  // (the compare popup's widget goes here)
  vtkSmartPointer<StudioVtkOutputWindow> studio_vtk_output_window_;
  Preferences preferences_;
  QSharedPointer<Session> session_;
  QSharedPointer<WheelEventForwarder> wheel_event_forwarder_;
  // (the glyph and size controls go here)
  QList<QAction*> recent_file_actions_;
  LogWindow log_window_;
  QPointer<StatusBarWidget> status_bar_;
  QSharedPointer<SplashScreen> splash_screen_;
  QErrorMessage error_message_dialog_;
  // (the iso opacity sliders and domain check boxes go here)
  QString current_message_;
  // display state
  bool is_updating_display_ = false;
  // (the point-update throttle and the feature and image name lists go here)
  QSharedPointer<PythonWorker> py_worker_;
  StudioLogger studio_logger_;
  UpdateChecker update_checker_;
  Telemetry telemetry_;
};

}  // namespace zorvane
