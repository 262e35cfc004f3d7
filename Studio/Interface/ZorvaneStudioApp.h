#pragma once

#include <vtkSmartPointer.h>

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "Analyze/DisplayMode.h"
#include "Common/EigenForward.h"
#include "Interface/ErrorPopup.h"
#include "Interface/LogWindow.h"
#include "Interface/MessageType.h"
#include "Interface/StudioLogger.h"
#include "Interface/Telemetry.h"
#include "Interface/UpdateChecker.h"
#include "Model/Preferences.h"
#include "Model/SessionChange.h"
#include "Model/WindowRules.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QCloseEvent;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDropEvent;
class QLabel;
class vtkPolyData;
class Ui_ZorvaneStudioApp;
class CustomSlider;

namespace zorvane {

class AnalysisTool;
class CompareWidget;
class DataTool;
class GroomTool;
class Lightbox;
class LiveFrames;
class OptimizeTool;
class PreferencesWindow;
class PythonWorker;
class RedrawPacer;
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
  //! As `new_session`, for a project about to be loaded into the new session: the session
  //! counts as loading from the start, so the grid and the views wait for the project
  //! instead of being laid out and drawn for an empty one first.
  void new_session_for_load();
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
  // The writers themselves are functions of their own (Export/StatisticsExports.h,
  // Export/GridExports.h); these report their failures through handle_error.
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
  //! Enables the actions that the open project and the runs allow (action_states).
  void enable_possible_actions();
  void handle_groom_complete();
  void handle_optimize_start();
  void handle_optimize_complete();
  //! The project's subjects changed: the lists that name them and the grid's size follow (a
  //! step of `apply_refreshes`).
  void handle_project_changed();
  //! Where the window follows the session's announcements: the refreshes `window_refreshes`
  //! asks for the announced kinds are applied (`apply_refreshes`). A session left without
  //! shapes is replaced by a new one.
  void apply_session_changes(SessionChanges changes);
  //! The one place that brings the window up to date: the panel of the tool, the project's
  //! lists, the actions, the view combo and feature row, the tiles and their particles, in
  //! that order, under one render hold, so the grid is drawn once, in one pass: its steps
  //! change nothing in the session (what a step tells it is announced after the pass, as a
  //! further pass that the session logs as an error). Also the way for what the window keeps
  //! itself (the glyph settings, the alignment, a panel's view).
  void apply_refreshes(const WindowRefreshes& refreshes);
  void handle_clear_cache();
  void handle_color_scheme();
  void on_action_preferences_triggered();

  // ---- message routing
  void handle_message(std::string str);
  void handle_error(std::string str);
  void handle_warning(std::string str);
  void handle_debug(std::string str);
  //! A status text shows in the status bar until the next message or status; an empty
  //! one shows again the last message, which stays until one of the same or higher
  //! importance (a message, a warning, an error) comes.
  void handle_status(std::string str);
  //! A line for the log and the message history, never the status bar (a note such as
  //! telemetry's state must not replace what the status bar reports).
  void log_line(const std::string& text);
  void handle_progress_with_message(int amt, std::string str);
  void set_message(MessageType type, QString message);
  void clear_message();
  //! May be called from any thread: the message reaches `handle_message` on the GUI thread.
  void message_callback(std::string str);
  void toggle_log_window();
  //! The status bar's progress alone (panels, mesh manager).
  void handle_progress(int amount);

  // ---- display and view modes (ZorvaneStudioAppDisplay.cpp)
  //! Fills the viewer tiles for the current tool and analysis mode; without `force` only
  //! when that mode changed since the last fill.
  void update_display(bool force = false);
  void update_view_combo();
  void update_view_mode();
  bool should_reconstruct_view_show();
  void set_view_combo_item_enabled(int index, bool enabled);
  bool is_view_combo_item_enabled(int index);
  void on_view_mode_combobox_currentIndexChanged(QString text);
  void display_mode_shape();
  void handle_display_setting_changed();
  void handle_pca_update();
  void handle_pca_changed();
  void handle_mca_changed();
  void handle_slider_update();
  void handle_new_mesh();
  //! Redraws the particles, paced: changes that come sooner than the pacer's interval
  //! after the last redraw are drawn together at its end, the newest shown.
  void handle_points_changed();
  void update_from_preferences();

  // ---- feature maps and images (ZorvaneStudioAppFeatures.cpp)
  std::string get_feature_map();
  void set_feature_map(std::string name);
  void update_feature_map_selection(int index);
  bool get_feature_uniform_scale();
  void set_feature_uniform_scale(bool uniform);
  void update_feature_map_scale();
  void image_combo_changed(int index);
  void update_table();

  // ---- viewer grid, zoom and alignment (ZorvaneStudioAppGrid.cpp)
  void reset_num_viewers();
  void on_zoom_slider_valueChanged();
  void update_scrollbar();
  void on_vertical_scroll_bar_valueChanged();
  void update_alignment_options();
  //! Starts building, in the background, the surfaces the first tiles of a project just
  //! loaded will show, so that they are built while the panels are restored.
  void start_first_tiles_meshes();
  void handle_alignment_changed();
  void on_center_checkbox_stateChanged();
  void on_auto_view_button_clicked();

  // ---- importing shapes (ZorvaneStudioAppImport.cpp)
  void on_action_import_triggered();
  void import_files(QStringList file_names);

  // ---- glyph, opacity and compare popups (ZorvaneStudioAppPopups.cpp)
  void create_glyph_submenu();
  void create_iso_submenu();
  void handle_glyph_changed();
  void handle_opacity_changed();
  void create_compare_submenu();
  void update_compare_menu();
  void handle_compare_settings_changed();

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
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  //! What the window's rules are decided by, as the session and the panels hold it now.
  WindowFacts window_facts();
  //! The glyph and surface settings of the popups and buttons go to the visualizer (the tiles
  //! are not refilled: handle_glyph_changed does that).
  void apply_glyph_settings();
  //! The automatic glyph size of the session's particles (computed anew) differs from the
  //! glyphs' size by more than a tenth.
  bool glyphs_need_resize();
  //! One pass of apply_refreshes: its steps in their order.
  void apply_pass(const WindowRefreshes& refreshes);
  //! A mode action: the session's tool becomes `tool` (with its display mode and cameras, by
  //! the session's tool rules).
  void choose_tool(const std::string& tool);

 private:
  friend struct DisplayTestAccess;
  friend class ExportTestAccess;

  //! How long a picture of newly shown tiles (an opened project, a run's result) waits
  //! for their surfaces: drawn once, complete, unless a surface is slow.
  static constexpr int kTileMeshWaitMs = 500;

  //! True (after a warning) while a groom or optimize run or a save of the project is
  //! going: then nothing may replace or rewrite the project.
  bool refuse_project_change();
  //! Before the project is replaced: with unsaved changes that Save can write, asks
  //! whether to save them. False when the user cancels or the save did not happen.
  bool settle_unsaved_changes();

  //! Shows `text` in the error popup with its `type`, above the main window: the popup
  //! is the window's own (window managers stack it over its owner) and is raised each
  //! time, so neither it nor the messages queued behind it stay hidden under the window.
  //! A text identical to one still waiting to be read is not shown again, and nothing is
  //! shown once the window is closing.
  void show_error_popup(const QString& text, const QString& type);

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
  CompareWidget* compare_widget_ = nullptr;
  vtkSmartPointer<StudioVtkOutputWindow> studio_vtk_output_window_;
  Preferences preferences_;
  QSharedPointer<Session> session_;
  QSharedPointer<WheelEventForwarder> wheel_event_forwarder_;
  CustomSlider* glyph_size_slider_ = nullptr;
  CustomSlider* glyph_quality_slider_ = nullptr;
  QLabel* glyph_size_label_ = nullptr;
  QLabel* glyph_quality_label_ = nullptr;
  QCheckBox* glyph_auto_size_ = nullptr;
  QCheckBox* glyph_arrow_scale_ = nullptr;
  QList<QAction*> recent_file_actions_;
  LogWindow log_window_;
  QPointer<StatusBarWidget> status_bar_;
  QSharedPointer<SplashScreen> splash_screen_;
  ErrorPopup error_message_dialog_;
  std::vector<CustomSlider*> iso_opacity_sliders_;
  std::vector<QCheckBox*> glyph_visible_buttons_;
  QString current_message_;
  //! The last message the status bar showed, and its kind: what an empty status restores.
  QString shown_message_;
  MessageType shown_type_ = MessageType::normal;
  //! Set while `log_line` writes: its message goes to the history alone.
  bool log_line_only_ = false;
  // display state
  std::string displayed_analysis_mode_;
  bool is_updating_display_ = false;
  //! Set while a pass of apply_refreshes runs: its first step sets the glyphs for the particles it
  //! draws (draw_points leaves them to it).
  bool in_pass_ = false;
  //! The passes apply_refreshes has made since the window was made (read by the benchmarks).
  int refresh_passes_ = 0;
  //! Set once the window has decided to close: no popup opens after that.
  bool closing_ = false;
  //! Set by `new_session_for_load` while it makes the session.
  bool session_for_load_ = false;
  //! Set while `open_project` ends the load: the announcement of the whole project is no
  //! removal of its last subject, and a project without subjects stays open.
  bool ending_load_ = false;
  // the paced particle redraws
  std::unique_ptr<RedrawPacer> points_pacer_;
  void draw_points();
  //! How the grid draws while an optimize run streams its particles.
  std::unique_ptr<LiveFrames> live_frames_;
  QStringList current_feature_list_;
  QStringList current_image_list_;
  QSharedPointer<PythonWorker> py_worker_;
  StudioLogger studio_logger_;
  UpdateChecker update_checker_;
  Telemetry telemetry_;
};

}  // namespace zorvane
