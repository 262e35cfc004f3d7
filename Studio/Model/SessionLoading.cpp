// Opening project files and importing shape files into the session.
#include <QDir>
#include <QFileInfo>
#include <stdexcept>

#include "Analyze/Shape.h"
#include "Analyze/SubjectShapes.h"
#include "Common/Logging.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Model/LightProjectFile.h"
#include "Model/Session.h"
#include "Model/SessionDialogs.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Utils/StringUtils.h"

namespace zorvane {

bool Session::load_project(QString filename) {
  if (!QFile::exists(filename)) {
    dialogs().critical("ZorvaneStudio", "File does not exist: " + filename);
    return false;
  }
  filename_ = QFileInfo(filename).absoluteFilePath();

  if (filename.toLower().endsWith(".xlsx") || filename.toLower().endsWith(".zvproj")) {
    return load_xl_project(filename);
  }

  LightProjectFile file;
  if (!file.read(filename.toStdString())) {
    QString text = "Error: Invalid parameter file: " + filename;
    if (!file.refusal().empty()) {
      text += "\n" + QString::fromStdString(file.refusal());
    }
    dialogs().critical("ZorvaneStudio", text);
    return false;
  }
  if (file.has("project")) {
    dialogs().critical("ZorvaneStudio",
                       "Error: This version of ZorvaneStudio only reads XLSX and legacy XML files: " + filename);
    return false;
  }
  return load_light_project(filename);
}

bool Session::load_xl_project(QString filename) {
  const QFileInfo info(filename);
  filename_ = info.absoluteFilePath();
  project_->set_project_path(info.absolutePath().toStdString());
  if (!project_->load(info.fileName().toStdString())) {
    // The files may be a mix of two sets: the failure says why and what to do.
    if (!project_->get_incomplete_save().empty()) throw std::runtime_error(project_->get_incomplete_save());
    return false;
  }

  auto& subjects = project_->get_subjects();
  const int total = static_cast<int>(subjects.size());
  auto progress = dialogs().progress("Loading Project...", 0, total);
  // The status bar shows the progress too, as it shows a run's; once per percent, so that
  // a project of many subjects is not slowed down by its reports.
  int reported = -1;
  const auto report = [&reported, total](int done) {
    const int percent = total > 0 ? static_cast<int>(100LL * done / total) : 100;
    if (percent != reported) {
      reported = percent;
      Logging::Instance().show_progress(percent, "Loading Project...");
    }
  };
  shapes_.reserve(subjects.size());
  int count = 0;
  report(count);
  for (const auto& subject : subjects) {
    auto shape = load_subject_shape(*project_, subject, mesh_manager_);
    if (!shape) {
      return false;
    }
    shapes_.push_back(shape);
    // A cancelled load leaves fewer shapes than subjects: later edits by index would hit
    // the wrong subjects, so it is reported as a failed load.
    if (progress->was_canceled()) {
      return false;
    }
    progress->set_value(++count);
    report(count);
  }

  params_ = project_->get_parameters("studio", "");
  disk_file_.take(filename_,
                  DiskFileStamp::files_a_save_writes(project_->get_subjects(), QFileInfo(filename_).absolutePath()));
  return true;
}

void Session::load_original_files(std::vector<std::string>& filenames) {
  const ChangeBatch batch(*this);
  const QDir current(".");
  for (auto& name : filenames) {
    name = current.relativeFilePath(QString::fromStdString(name)).toStdString();
  }

  for (const auto& name : filenames) {
    if (!QFile::exists(QString::fromStdString(name))) {
      ZV_LOG_ERROR("{}", "File does not exist: " + name);
      return;
    }
    auto shape = std::make_shared<Shape>();
    auto subject = std::make_shared<Subject>();
    subject->set_number_of_domains(1);
    shape->set_mesh_manager(mesh_manager_);
    // Named after the file, as a project row without a name is.
    subject->set_display_name(StringUtils::getBaseFilenameWithoutExtension(name));
    shape->set_subject(subject);
    project_->get_subjects().push_back(subject);
    shape->import_original_file(name);
    // The import labels the tile with the file name; the tile shows the subject's name,
    // as the table does and as it will once the project is opened again.
    shape->update_name();
    shapes_.push_back(shape);
    mark_unsaved();
  }

  project_->update_subjects();
  if (!filenames.empty()) {
    subjects_changed(false);
    announce(SessionChange::shapes);
  }
}

bool Session::is_supported_file_format(std::string filename) {
  for (const auto& type : Mesh::getSupportedTypes()) {
    if (StringUtils::hasSuffix(filename, type)) {
      return true;
    }
  }
  for (const auto& type : Image::getSupportedTypes()) {
    if (StringUtils::hasSuffix(filename, type)) {
      return true;
    }
  }
  return false;
}

void Session::set_project_path(QString folder) { project_->set_project_path(folder.toStdString()); }

}  // namespace zorvane
