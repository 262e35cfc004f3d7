/*
 * Builds the main window and replaces the session it works on. The constructor creates the form,
 * message routing, tool panels, viewer grid and visualizer, joins their signals to the window's
 * slots, and then makes the first session. From then on new_session swaps in an empty session,
 * reconnects the form's controls to it, hands it to the panels and refreshes the window in one
 * pass. The panels, grid and visualizer are shared by successive sessions, so they must exist
 * before new_session runs. The grid gets its render window later, in initialize_vtk, and the
 * startup event and update check wait until the splash screen has been accepted.
 */
#include "Interface/ZorvaneStudioApp.h"

#include <QVTKOpenGLNativeWidget.h>
#include <vtkAutoInit.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkOutputWindow.h>

#include <QActionGroup>
#include <QScopedValueRollback>
#include <QTimer>

#include "Analysis/AnalysisTool.h"
#include "Analyze/MeshManager.h"
#include "Common/Logging.h"
#include "Data/DataTool.h"
#include "Groom/GroomTool.h"
#include "Interface/PreferencesWindow.h"
#include "Interface/SplashScreen.h"
#include "Interface/StatusBarWidget.h"
#include "Interface/WheelEventForwarder.h"
#include "Model/Session.h"
#include "Optimize/LiveFrames.h"
#include "Optimize/OptimizeTool.h"
#include "Optimize/RedrawPacer.h"
#include "Python/PythonWorker.h"
#include "Quillnet/QuillnetTool.h"
#include "Utils/StudioDialogs.h"
#include "Visualization/Lightbox.h"
#include "Visualization/StudioVtkOutputWindow.h"
#include "Visualization/Visualizer.h"
#include "ui_ZorvaneStudioApp.h"

// The render window and interactor classes come from these modules' object factories.
VTK_MODULE_INIT(vtkRenderingOpenGL2);
VTK_MODULE_INIT(vtkInteractionStyle);

namespace zorvane {

// The key is stored in project files: with another text here, zoom levels saved earlier would no
// longer be found.
const std::string ZorvaneStudioApp::SETTING_ZOOM_C = "zoom_state";

// The update checker and telemetry are built from preferences_, which works because the class
// declares preferences_ before them; members are initialized in declaration order, whatever the
// order written here.
ZorvaneStudioApp::ZorvaneStudioApp()
    : log_window_(nullptr), error_message_dialog_(nullptr), update_checker_(preferences_), telemetry_(preferences_) {
  ui_ = new Ui_ZorvaneStudioApp;
  // Besides creating the widgets, setupUi connects slots named on_<object>_<signal> to the form's
  // objects, which is why slots such as on_action_import_mode_triggered have no connect here.
  // Renaming such an object or slot still compiles but drops the connection.
  ui_->setupUi(this);
  setAcceptDrops(true);

  status_bar_ = new StatusBarWidget(this);
  connect(status_bar_, &StatusBarWidget::toggle_log_window, this, &ZorvaneStudioApp::toggle_log_window);

  studio_vtk_output_window_ = vtkSmartPointer<StudioVtkOutputWindow>::New();
  vtkOutputWindow::SetInstance(studio_vtk_output_window_);

  // The callbacks stay registered until the destructor calls remove_callbacks. The connections
  // below are automatic ones, so a message emitted from another thread is queued to the window's
  // thread instead of running its handler there.
  studio_logger_.register_callbacks();
  connect(&studio_logger_, &StudioLogger::message, this, &ZorvaneStudioApp::handle_message);
  connect(&studio_logger_, &StudioLogger::error, this, &ZorvaneStudioApp::handle_error);
  connect(&studio_logger_, &StudioLogger::warning, this, &ZorvaneStudioApp::handle_warning);
  connect(&studio_logger_, &StudioLogger::debug, this, &ZorvaneStudioApp::handle_debug);
  connect(&studio_logger_, &StudioLogger::status, this, &ZorvaneStudioApp::handle_status);
  connect(&studio_logger_, &StudioLogger::progress, this, &ZorvaneStudioApp::handle_progress_with_message);
  telemetry_.set_note_writer([this](const std::string& text) { log_line(text); });

  ui_->feature_widget->hide();
  ui_->image_widget->hide();

  recent_file_actions_ << ui_->action_recent1 << ui_->action_recent2 << ui_->action_recent3 << ui_->action_recent4
                       << ui_->action_recent5 << ui_->action_recent6 << ui_->action_recent7 << ui_->action_recent8;
  for (QAction* action : recent_file_actions_) {
    connect(action, SIGNAL(triggered()), this, SLOT(handle_open_recent()));
  }
  update_recent_files();

  py_worker_ = QSharedPointer<PythonWorker>::create();
  py_worker_->set_vtk_output_window(studio_vtk_output_window_);

  splash_screen_ = QSharedPointer<SplashScreen>::create(this, preferences_);
  connect(splash_screen_.data(), &SplashScreen::open_project, this, &ZorvaneStudioApp::open_project);

  wheel_event_forwarder_ = QSharedPointer<WheelEventForwarder>::create(ui_->vertical_scroll_bar);
  ui_->qvtkWidget->installEventFilter(wheel_event_forwarder_.data());
  // With this policy Qt emits customContextMenuRequested for a right click instead of calling the
  // widget's own context menu handler.
  ui_->qvtkWidget->setContextMenuPolicy(Qt::CustomContextMenu);

  analysis_tool_ = QSharedPointer<AnalysisTool>::create(preferences_);
  analysis_tool_->set_app(this);
  // The stack becomes the Qt parent of the panel while the shared pointer also owns it. That works
  // because the window's members are destroyed before its base class deletes child widgets: the
  // panel goes through the pointer and takes itself out of the stack, so it is deleted once. The
  // panels added below rely on the same order.
  ui_->stacked_widget->addWidget(analysis_tool_.data());
  connect(analysis_tool_.data(), &AnalysisTool::update_view, this, &ZorvaneStudioApp::handle_display_setting_changed);
  // The principal mode and its value reach the window through the session (analysis view).
  connect(analysis_tool_.data(), &AnalysisTool::progress, this, &ZorvaneStudioApp::handle_progress);

  quillnet_tool_ = QSharedPointer<QuillnetTool>::create(preferences_);
  quillnet_tool_->set_app(this);
  ui_->stacked_widget->addWidget(quillnet_tool_.data());
  connect(quillnet_tool_.data(), &QuillnetTool::progress, this, &ZorvaneStudioApp::handle_progress);
  connect(quillnet_tool_.data(), &QuillnetTool::update_view, this, &ZorvaneStudioApp::handle_display_setting_changed);

  const QByteArray geometry = preferences_.get_window_geometry();
  // Without stored geometry, as on a first start, the form's own size stands; the same goes for
  // the state below.
  if (!geometry.isEmpty()) {
    restoreGeometry(geometry);
  }
  const QByteArray state = preferences_.get_window_state();
  if (!state.isEmpty()) {
    // The 0 is a version number and must equal the one closeEvent gives to saveState: restoreState
    // rejects a state saved under another number and leaves the layout alone.
    restoreState(state, 0);
  }

  ui_->action_import_mode->setChecked(true);
  ui_->stacked_widget->setCurrentIndex(0);

  // An action group is exclusive by default, so checking one mode unchecks the others. The import
  // action, already checked above, becomes the group's checked action when it is added.
  action_group_ = new QActionGroup(this);
  action_group_->addAction(ui_->action_import_mode);
  action_group_->addAction(ui_->action_groom_mode);
  action_group_->addAction(ui_->action_optimize_mode);
  action_group_->addAction(ui_->action_analysis_mode);
  action_group_->addAction(ui_->action_quillnet_mode);

  lightbox_ = QSharedPointer<Lightbox>::create();
  connect(lightbox_.data(), &Lightbox::right_click, this, &ZorvaneStudioApp::handle_lightbox_right_click);

  visualizer_ = QSharedPointer<Visualizer>::create(preferences_);
  visualizer_->set_lightbox(lightbox_);
  points_pacer_ = std::make_unique<RedrawPacer>([this] { draw_points(); });
  live_frames_ = std::make_unique<LiveFrames>();

  data_tool_ = QSharedPointer<DataTool>::create(preferences_);
  connect(data_tool_.data(), &DataTool::import_button_clicked, this, &ZorvaneStudioApp::on_action_import_triggered);
  ui_->stacked_widget->addWidget(data_tool_.data());

  groom_tool_ = QSharedPointer<GroomTool>::create(preferences_, telemetry_);
  ui_->stacked_widget->addWidget(groom_tool_.data());
  connect(groom_tool_.data(), &GroomTool::groom_complete, this, &ZorvaneStudioApp::handle_groom_complete);
  connect(groom_tool_.data(), &GroomTool::progress, this, &ZorvaneStudioApp::handle_progress);

  optimize_tool_ = QSharedPointer<OptimizeTool>::create(preferences_, telemetry_);
  ui_->stacked_widget->addWidget(optimize_tool_.data());
  connect(optimize_tool_.data(), SIGNAL(optimize_complete()), this, SLOT(handle_optimize_complete()));
  connect(optimize_tool_.data(), &OptimizeTool::optimize_start, this, &ZorvaneStudioApp::handle_optimize_start);
  connect(optimize_tool_.data(), &OptimizeTool::status, this, &ZorvaneStudioApp::handle_status);
  optimize_tool_->set_line_writer([this](const std::string& text) { log_line(text); });
  connect(optimize_tool_.data(), &OptimizeTool::progress, this, &ZorvaneStudioApp::handle_progress);

  preferences_window_ = QSharedPointer<PreferencesWindow>::create(this, preferences_);
  // Connections in the SIGNAL/SLOT form are matched by text at run time: after a rename they still
  // compile, but fail with a warning on the console.
  connect(preferences_window_.data(), SIGNAL(clear_cache()), this, SLOT(handle_clear_cache()));
  connect(preferences_window_.data(), SIGNAL(update_view()), this, SLOT(handle_color_scheme()));
  connect(preferences_window_.data(), SIGNAL(slider_update()), this, SLOT(handle_slider_update()));

  connect(ui_->alignment_combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &ZorvaneStudioApp::handle_alignment_changed);
  // Must come before new_session, which reads the compare settings through
  // handle_compare_settings_changed.
  create_compare_submenu();
  // Needs the panels, the grid and the visualizer created above, since it uses them without
  // checking for null.
  new_session();
  update_from_preferences();

  // Connected after the first session is set up, so index changes made while its lists are filled
  // do not reach these two slots. When a later session is made, the connections are already in
  // place.
  connect(ui_->features, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &ZorvaneStudioApp::update_feature_map_selection);
  connect(ui_->image_combo_, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &ZorvaneStudioApp::image_combo_changed);
  connect(ui_->feature_uniform_scale, &QCheckBox::toggled, this, &ZorvaneStudioApp::set_feature_uniform_scale);
  connect(ui_->glyphs_visible_button, SIGNAL(clicked()), this, SLOT(handle_glyph_changed()));
  connect(ui_->surface_visible_button, SIGNAL(clicked()), this, SLOT(handle_glyph_changed()));

  connect(ui_->actionAbout, &QAction::triggered, this, &ZorvaneStudioApp::about);
  connect(ui_->actionKeyboard_Shortcuts, &QAction::triggered, this, &ZorvaneStudioApp::keyboard_shortcuts);
  connect(ui_->action_export_pca_montage, &QAction::triggered, this,
          &ZorvaneStudioApp::action_export_pca_montage_triggered);
  connect(ui_->action_export_screenshot, &QAction::triggered, this,
          &ZorvaneStudioApp::action_export_screenshot_triggered);
  connect(ui_->action_export_particle_scalars, &QAction::triggered, this,
          &ZorvaneStudioApp::action_export_particle_scalars_triggered);
  connect(ui_->action_export_all_subjects_particle_scalars, &QAction::triggered, this,
          &ZorvaneStudioApp::action_export_all_subjects_particle_scalars_triggered);
  // The (not checkable) action's checked flag, false, is the index of the grid's first shape.
  connect(ui_->action_export_current_mesh, &QAction::triggered, this,
          &ZorvaneStudioApp::action_export_current_mesh_triggered);
  connect(ui_->action_check_for_updates, &QAction::triggered, this,
          [this]() { update_checker_.run_manual_update_check(); });
  // Without an update address there is nothing to ask.
  ui_->action_check_for_updates->setEnabled(update_checker_.has_update_address());

  // Clears again what the start-up steps since new_session may have marked as changed; closeEvent
  // decides by this flag whether to ask about saving.
  preferences_.set_saved(true);

  connect(ui_->save_as_zvproj, &QAction::triggered, this, &ZorvaneStudioApp::save_as_zvproj_clicked);
  connect(ui_->save_as_xlsx, &QAction::triggered, this, &ZorvaneStudioApp::save_as_xlsx_clicked);

  update_feature_map_scale();

  ZV_LOG_MESSAGE("Zorvane Studio Initialized");
  ZV_LOG_DEBUG("Debug logging enabled");

  // Qt emits accepted when the dialog is accepted, not when it is rejected, so a rejected splash
  // screen does not lead to splash_screen_closed through this connection.
  connect(splash_screen_.data(), &QDialog::accepted, this, &ZorvaneStudioApp::splash_screen_closed);
}

void ZorvaneStudioApp::new_session_for_load() {
  // The flag must be set before the call because new_session reads it midway. The rollback puts
  // the former value back on leaving, even by an exception, so a later plain new_session does not
  // start out as loading.
  const QScopedValueRollback<bool> for_load(session_for_load_, true);
  new_session();
}

void ZorvaneStudioApp::new_session() {
  // This drops the window's hold on the old session, but a panel that shares it keeps it alive
  // until its set_session call below.
  session_ = QSharedPointer<Session>::create(preferences_);
  session_->set_dialogs(std::make_shared<StudioSessionDialogs>(this));
  // The display of an empty session would be replaced at once by the project's.
  session_->set_loading(session_for_load_);
  setWindowTitle(session_->get_display_name());

  Session* session = session_.data();
  // The new session compares as the popup and its button show, before anyone follows it.
  handle_compare_settings_changed();
  MeshManager* mesh_manager = session_->get_mesh_manager().get();
  connect(mesh_manager, &MeshManager::progress, this, &ZorvaneStudioApp::handle_progress);
  connect(mesh_manager, &MeshManager::status, this, &ZorvaneStudioApp::handle_status);
  // Every change of the session reaches the window through its one announcement.
  connect(session, &Session::changed, this, &ZorvaneStudioApp::apply_session_changes);
  connect(session, &Session::new_mesh, this, &ZorvaneStudioApp::handle_new_mesh);
  // Queued: the save that asked has returned (and any run that saved has ended) first.
  // The user chose the file on disk over the changes shown, which are dropped unasked.
  connect(
      session, &Session::reload_requested, this,
      [this](QString filename) {
        preferences_.set_saved(true);
        open_project(filename);
      },
      Qt::QueuedConnection);
  // The window outlives its sessions: one connection, however many sessions came before.
  connect(ui_->feature_auto_scale, &QCheckBox::toggled, this, &ZorvaneStudioApp::update_feature_map_scale,
          Qt::UniqueConnection);
  // The session is the receiver here and below, so Qt removes these connections when it is
  // destroyed. That is why they can be made afresh for each session without UniqueConnection.
  connect(ui_->feature_auto_scale, &QCheckBox::toggled, session, &Session::set_feature_auto_scale);
  connect(ui_->feature_min, qOverload<double>(&QDoubleSpinBox::valueChanged), session,
          &Session::set_feature_range_min);
  connect(ui_->feature_max, qOverload<double>(&QDoubleSpinBox::valueChanged), session,
          &Session::set_feature_range_max);
  QComboBox* axis = ui_->image_axis_;
  // Passing the session as context ends the connection with it, so the captured raw pointer is not
  // used after the session has gone. An index of -1, sent when the combo is emptied, gives an
  // empty axis name.
  connect(axis, qOverload<int>(&QComboBox::currentIndexChanged), session,
          [session, axis](int index) { session->set_image_axis(axis->itemText(index)); });
  // The signal clicked comes from the user's clicks and not from setChecked, so code that updates
  // these buttons does not write back to the session. The planes button below uses toggled, which
  // also reports changes made by code.
  connect(ui_->image_3d_mode_, &QCheckBox::clicked, session, &Session::set_image_3d_mode);
  connect(ui_->image_share_window_and_level_, &QCheckBox::clicked, session,
          &Session::set_image_share_window_and_level);
  connect(ui_->image_sync_slices, &QCheckBox::clicked, session, &Session::set_image_sync_slice);
  connect(ui_->planes_visible_button_, &QToolButton::toggled, session, &Session::set_show_planes);
  connect(ui_->landmarks_visible_button, &QToolButton::clicked, session, &Session::set_show_landmarks);

  visualizer_->clear_viewers();
  data_tool_->set_session(session_);
  analysis_tool_->set_session(session_);
  visualizer_->set_session(session_);
  groom_tool_->set_session(session_);
  optimize_tool_->set_session(session_);
  quillnet_tool_->set_session(session_);
  data_tool_->update_notes();

  create_glyph_submenu();
  create_iso_submenu();
  update_table();
  update_alignment_options();
  update_from_preferences();
  lightbox_->clear_renderers();
  analysis_tool_->reset_stats();

  // Cleared after the panels and lists were filled, so that whatever those steps marked as changed
  // does not count as unsaved work.
  preferences_.set_saved(true);
  // A new session is in the data tool: the panel, the mode actions, the analysis panel's
  // active flag and the views follow it (its lists were filled above).
  WindowRefreshes refreshes = window_refreshes(SessionChanges::all());
  refreshes.project = false;
  refreshes.points = false;
  apply_refreshes(refreshes);
  visualizer_->update_viewer_properties();
  // If the combo already stands at 0, Qt sends no change signal and the view mode slot does not
  // run.
  ui_->view_mode_combobox->setCurrentIndex(0);
}

// The constructor's new_session has already used the grid by now, so grid calls made there must
// cope with having no render window yet.
void ZorvaneStudioApp::initialize_vtk() {
  lightbox_->set_render_window(ui_->qvtkWidget->renderWindow());
  // The grid starts with the layout the Viewers slider shows.
  on_zoom_slider_valueChanged();
}

QSharedPointer<PythonWorker> ZorvaneStudioApp::get_py_worker() { return py_worker_; }

// The caller shares ownership, so a kept pointer holds an old session alive after new_session has
// replaced it. Ask again instead of storing the result across project changes.
QSharedPointer<Session> ZorvaneStudioApp::session() { return session_; }

// A reference to the window's own member: it is valid only as long as the window exists.
Preferences& ZorvaneStudioApp::prefs() { return preferences_; }

void ZorvaneStudioApp::show_splash_screen() { splash_screen_->show(); }

void ZorvaneStudioApp::hide_splash_screen() { splash_screen_->hide(); }

void ZorvaneStudioApp::splash_screen_closed() {
  // Waits one second (1000 ms) after the splash screen is accepted. With the window as context,
  // the call is dropped if the window is destroyed in the meantime.
  QTimer::singleShot(1000, this, [this]() {
    telemetry_.record_event("startup", {});
    update_checker_.run_auto_update_check();
  });
}

}  // namespace zorvane
