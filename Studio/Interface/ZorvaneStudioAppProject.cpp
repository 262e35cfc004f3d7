// The project life cycle of the main window: new, open, save and save as, quit, and the
// project's folder in the desktop's file browser.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QToolButton>
#include <QUrl>

#include <exception>

#include "Analysis/AnalysisTool.h"
#include "Common/Logging.h"
#include "Data/DataTool.h"
#include "Export/ExportUtils.h"
#include "Groom/GroomTool.h"
#include "Interface/CustomSlider.h"
#include "Interface/FolderOpener.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Model/Session.h"
#include "Model/WindowRules.h"
#include "Optimize/OptimizeTool.h"
#include "Project/Project.h"
#include "Quillnet/QuillnetTool.h"
#include "Utils/StudioDialogs.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Visualizer.h"
#include "ui_ZorvaneStudioApp.h"

namespace zorvane {

bool ZorvaneStudioApp::refuse_project_change() {
  // The actions are disabled meanwhile; this stops the ways that pass them by (a drop, a
  // desktop open event, a direct call, and anything the event loop delivers in a save).
  if (session_->is_run_active()) {
    handle_warning("A groom or optimize run is going: let it finish or abort it before changing the project");
    return true;
  }
  if (session_ && session_->is_saving()) {
    handle_warning("The project is being saved: try again once the save has finished");
    return true;
  }
  return false;
}

bool ZorvaneStudioApp::settle_unsaved_changes() {
  if (!preferences_.not_saved() || !ui_->action_save_project->isEnabled()) {
    return true;
  }
  switch (StudioDialogs::instance().save_changes_question(this)) {
    case StudioDialogs::SaveAnswer::cancel:
      return false;
    case StudioDialogs::SaveAnswer::save:
      return on_action_save_project_triggered();
    case StudioDialogs::SaveAnswer::discard:
      break;
  }
  return true;
}

void ZorvaneStudioApp::on_action_new_project_triggered() {
  if (refuse_project_change() || !settle_unsaved_changes()) {
    return;
  }
  new_session();
  lightbox_->restore_initial_view();
}

void ZorvaneStudioApp::on_action_open_project_triggered() {
  if (refuse_project_change()) {
    return;
  }
  const QString filename = StudioDialogs::instance().open_file(
      this, "Open Project...", preferences_.get_last_directory(), "Zorvane Project (*.zvproj *.xlsx)");
  if (filename.isEmpty()) {
    return;
  }
  preferences_.set_last_directory(QFileInfo(filename).absolutePath());
  open_project(filename);
}

void ZorvaneStudioApp::open_project(QString filename) {
  // Every way of opening (the menu, a recent project, a drop) replaces the open project.
  if (refuse_project_change() || !settle_unsaved_changes()) {
    return;
  }
  preferences_.set_last_directory(QFileInfo(filename).absolutePath());
  // Nothing of the open is seen before it ends: the grid is drawn once then (or once the
  // tiles' surfaces arrive, see below), not for the empty session and every step between.
  Lightbox::RenderHold hold(*lightbox_);
  new_session_for_load();
  ZV_LOG_MESSAGE("Loading Project: {}", filename.toStdString());
  handle_progress(-1);
  // Lets the busy indicator and the message appear before the load.
  QCoreApplication::processEvents();

  // Recorded with the folder that is current now, once the project has opened.
  const QString working_folder = QDir::currentPath();

  session_->set_loading(true);
  bool loaded = false;
  std::string failure = "Project failed to load";
  try {
    loaded = session_->load_project(filename);
  } catch (const std::exception& e) {
    failure = std::string("Project failed to load: ") + e.what();
  }
  if (!loaded) {
    // A load that stopped half way leaves shapes and the file's name behind, and a Save
    // would then overwrite the project with what was read so far: start afresh instead. The
    // half-loaded session is dropped still loading: it announces nothing.
    new_session();
    // Through the logging facility, so that the failure is in the log file as well as in
    // the message history and the popup. A project that did not open is not recent.
    Logging::Instance().log_error(failure, __LINE__, __FILE__);
    handle_progress(100);
    return;
  }
  preferences_.add_recent_file(QFileInfo(filename).absoluteFilePath(), working_folder);
  update_recent_files();

  start_first_tiles_meshes();

  auto project = session_->get_project();
  if (project->get_supported_version() < project->get_version()) {
    handle_warning(
        "Warning: The project you have opened was created in a newer version of Zorvane\n\n"
        "Some features may not work and some settings may be incorrect or missing");
  }

  // The panel starts on its mean tab; the session takes the mesh warper's reference at the end
  // of the load.
  analysis_tool_->reset_stats();
  // The panels' many intermediate changes are not shown: the window shows the project once,
  // below, when it is loaded.
  groom_tool_->load_params();
  optimize_tool_->load_params();
  update_from_preferences();
  preferences_.set_saved(true);
  update_alignment_options();

  Parameters& studio = session_->parameters();
  analysis_tool_->set_analysis_mode(studio.get("analysis_mode", Variant("mean")));
  ui_->zoom_slider->setValue(static_cast<int>(studio.get(SETTING_ZOOM_C, Variant("4"))));
  ui_->landmarks_visible_button->setChecked(session_->get_show_landmarks());
  ui_->planes_visible_button_->setChecked(session_->get_show_planes());
  data_tool_->update_notes();
  session_->update_auto_glyph_size();
  create_glyph_submenu();
  create_iso_submenu();
  // The loaded project is shown with the popups' glyph and surface settings.
  apply_glyph_settings();

  {
    // The end of the load announces the project whole, every kind once, to every follower,
    // together with what the stored state falls back to (rarely anything): the window shows
    // everything of it in one pass.
    const QScopedValueRollback<bool> ending_load(ending_load_, true);
    const Session::ChangeBatch batch(*session_);
    session_->set_loading(false);
    // A tool state saved with a panel that this project does not allow falls back to the
    // data panel.
    const WindowFacts facts = window_facts();
    const ActionStates allowed = action_states(facts);
    if ((facts.tool == Session::ANALYSIS_C && !allowed.analysis_mode) ||
        (facts.tool == Session::OPTIMIZE_C && !allowed.optimize_mode)) {
      session_->set_tool_state(Session::DATA_C);
    }
    // The stored view may name data this project lacks: the view combo's nearest offered
    // entry, else the original shapes.
    const int stored_view = static_cast<int>(session_->get_display_mode());
    const ViewModes offered = offered_view_modes(window_facts());
    int view = view_mode_entry(stored_view, offered);
    if (!offered[static_cast<size_t>(view)]) {
      view = static_cast<int>(DisplayMode::Original);
    }
    if (view != stored_view) {
      session_->set_display_mode(static_cast<DisplayMode>(view));
    }
  }
  if (session_->is_light_project()) {
    reset_num_viewers();
  }
  setWindowTitle(session_->get_display_name());

  // The tiles' surfaces are being built: the open's one render waits for them (bounded, so
  // that a slow surface does not hide the others).
  lightbox_->wait_for_meshes(kTileMeshWaitMs);

  handle_progress(100);
  ZV_LOG_MESSAGE("Project loaded: {}", filename.toStdString());
}

bool ZorvaneStudioApp::save_project(QString file_name) {
  Parameters& studio = session_->parameters();
  studio.set(SETTING_ZOOM_C, std::to_string(ui_->zoom_slider->value()));
  studio.set("notes", data_tool_->get_notes());
  studio.set("analysis_mode", analysis_tool_->get_analysis_mode());

  data_tool_->store_data();
  groom_tool_->store_params();
  optimize_tool_->store_params();
  analysis_tool_->store_settings();
  quillnet_tool_->store_params();

  const bool saved = session_->save_project(file_name);
  // Forget the last message so that the outcome is listed again on every save. A save
  // that failed has shown why; the status bar must not go on saying the last one's.
  clear_message();
  if (saved) {
    handle_message("Project Saved");
  } else {
    set_message(MessageType::warning, "The project was not saved");
  }
  update_table();
  setWindowTitle(session_->get_display_name());
  return saved;
}

bool ZorvaneStudioApp::on_action_save_project_triggered() {
  if (refuse_project_change()) {
    return false;
  }
  const QString file_name = session_->get_filename();
  if (file_name.isEmpty()) {
    save_project_as("zvproj");
    return false;
  }
  // The result of the save, so that a close or New Project answered with Save stops when
  // the write failed instead of losing the changes.
  return save_project(file_name);
}

void ZorvaneStudioApp::save_as_zvproj_clicked() { save_project_as("zvproj"); }

void ZorvaneStudioApp::save_as_xlsx_clicked() { save_project_as("xlsx"); }

void ZorvaneStudioApp::save_project_as(QString type) {
  // A running run's result goes to the project file it started from.
  if (refuse_project_change()) {
    return;
  }
  QString filter = "Zorvane Project (*.zvproj);;XLSX files (*.xlsx)";
  QString selected = "Zorvane Project (*.zvproj)";
  if (type == "xlsx") {
    filter = "XLSX files (*.xlsx);;Zorvane Project (*.zvproj)";
    selected = "XLSX files (*.xlsx)";
  }
  const QString name = ExportUtils::get_save_filename(this, "Save Project As...", filter, selected);
  if (name.isEmpty()) {
    return;
  }
  // A project that could not be saved under the name is not there to be opened again.
  if (save_project(name)) {
    preferences_.add_recent_file(name, QDir::currentPath());
    update_recent_files();
  }
}

void ZorvaneStudioApp::on_action_quit_triggered() { QApplication::closeAllWindows(); }

void ZorvaneStudioApp::on_action_show_project_folder_triggered() {
  const QString filename = session_->get_filename();
  if (filename.isEmpty()) {
    handle_message("No project");
    return;
  }
  const QString folder = QFileInfo(filename).absolutePath();
#if defined(Q_OS_MACOS) || defined(Q_OS_WIN)
  // The platform's own handler opens the folder in its file browser.
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
    Logging::Instance().log_error("Could not open project: " + folder.toStdString() + ".", __LINE__, __FILE__);
  }
#else
  open_folder_in_file_browser(folder);
#endif
}

void ZorvaneStudioApp::on_actionShow_Tool_Window_triggered() {
  ui_->controlsDock->setVisible(true);
  ui_->controlsDock->show();
}

}  // namespace zorvane
