// Adding shape files to the open project: the import action, the files named at start-up
// and files dropped on the main window.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <exception>
#include <string>
#include <vector>

#include "Groom/GroomTool.h"
#include "Interface/StatusBarWidget.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Model/Session.h"
#include "Optimize/OptimizeTool.h"
#include "Project/Project.h"
#include "Utils/StudioDialogs.h"
#include "Visualization/Visualizer.h"
#include "ui_ZorvaneStudioApp.h"

namespace zorvane {

namespace {

//! The local files among the URLs that name a supported shape file, in their order.
QStringList supported_local_files(const QMimeData* data) {
  QStringList files;
  if (!data || !data->hasUrls()) {
    return files;
  }
  for (const QUrl& url : data->urls()) {
    const QString file = url.toLocalFile();
    if (!file.isEmpty() && Session::is_supported_file_format(file.toStdString())) {
      files << file;
    }
  }
  return files;
}

}  // namespace

void ZorvaneStudioApp::on_action_import_triggered() {
  if (refuse_project_change()) {
    return;
  }
  const QStringList files =
      StudioDialogs::instance().open_files(this, "Import Files...", preferences_.get_last_directory(),
                                           "Supported types (*.nrrd *.nii *.nii.gz *.mha *.vtk *.ply *.vtp *.obj *.stl)");
  if (files.isEmpty()) {
    return;
  }
  preferences_.set_last_directory(QFileInfo(files[0]).absolutePath());
  // The new shapes are shown in their original form, once, with the import's changes.
  const Session::ChangeBatch batch(*session_);
  session_->set_display_mode(DisplayMode::Original);
  import_files(files);
}

void ZorvaneStudioApp::import_files(QStringList file_names) {
  if (refuse_project_change()) {
    return;
  }
  handle_message("Loading Files...");
  status_bar_->set_progress(-1);
  QApplication::processEvents();

  std::vector<std::string> names;
  names.reserve(file_names.size());
  for (const QString& name : file_names) {
    names.push_back(name.toStdString());
  }

  // The readers report bad input with std::invalid_argument and others with their own
  // types: any exception is shown, and the busy indicator still ends below.
  bool first_import = false;
  bool loaded = false;
  // The imported shapes, and the feature map a first import shows them with, are announced
  // together when the import ends.
  const Session::ChangeBatch batch(*session_);
  const int shapes_before = session_->get_num_shapes();
  try {
    first_import = session_->get_shapes().empty() && !file_names.empty();
    if (first_import) {
      session_->set_project_path(QFileInfo(file_names[0]).absolutePath());
    }
    session_->load_original_files(names);
    session_->get_project()->update_subjects();
    loaded = true;
  } catch (const std::exception& e) {
    handle_error(e.what());
  }

  if (loaded) {
    try {
      if (!file_names.empty()) {
        preferences_.set_last_directory(QFileInfo(file_names[0]).absolutePath());
      }
      if (first_import) {
        set_feature_map(session_->get_default_feature_map());
      }
    } catch (const std::exception& e) {
      handle_error(e.what());
    }
  }

  if (session_->get_num_shapes() != shapes_before) {
    // Files imported before a missing one are shown too, though the session announced none.
    const Session::Edit imported(*session_, SessionChange::shapes);
  }
  handle_message("Files loaded");
  status_bar_->set_progress(100);
}

void ZorvaneStudioApp::dragEnterEvent(QDragEnterEvent* event) {
  // While a run or a save is going the drop would be refused: the drag is not taken.
  const bool busy = session_->is_run_active() || session_->is_saving();
  if (!busy && !supported_local_files(event->mimeData()).isEmpty()) {
    setFocus(Qt::OtherFocusReason);
    event->accept();
  } else {
    event->ignore();
  }
}

void ZorvaneStudioApp::dragLeaveEvent(QDragLeaveEvent* event) {
  clearFocus();
  QMainWindow::dragLeaveEvent(event);
}

void ZorvaneStudioApp::dropEvent(QDropEvent* event) {
  const QStringList files = supported_local_files(event->mimeData());
  if (files.isEmpty() || refuse_project_change()) {
    event->ignore();
    return;
  }
  import_files(files);
  event->accept();
}

}  // namespace zorvane
