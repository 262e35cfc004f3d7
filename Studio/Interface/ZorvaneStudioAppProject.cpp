// Saving the project from the main window.
#include <QDir>

#include "Analysis/AnalysisTool.h"
#include "Data/DataTool.h"
#include "Data/ExportUtils.h"
#include "Data/Session.h"
#include "Groom/GroomTool.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Optimize/OptimizeTool.h"
#include "Quillnet/QuillnetTool.h"
#include "ui_ZorvaneStudioApp.h"

namespace zorvane {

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
  if (saved) {
    // Forget the last message so that "Project Saved" is listed again on every save.
    clear_message();
    handle_message("Project Saved");
  }
  setWindowTitle(session_->get_display_name());
  return saved;
}

bool ZorvaneStudioApp::on_action_save_project_triggered() {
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
  save_project(name);
  preferences_.add_recent_file(name, QDir::currentPath());
}

}  // namespace zorvane
