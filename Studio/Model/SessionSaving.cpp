// Writing the open project: landmark, constraint and changed particle files, the
// "studio" view state and the project file itself.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <QEventLoop>

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Common/Logging.h"
#include "Durable/ProjectLock.h"
#include "Durable/StagedFiles.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Model/SessionDialogs.h"
#include "Project/Project.h"
#include "Project/Subject.h"

namespace zorvane {

namespace {

//! True when the file can be written: it exists and is writable, or it can be created.
//! A file made to find out is removed again: a save that fails later leaves no empty
//! project file behind.
bool writable(const QString& filename) {
  if (QFile::exists(filename)) {
    return QFileInfo(filename).isWritable();
  }
  QFile file(filename);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    return false;
  }
  file.close();
  file.remove();
  return true;
}

bool all_exist(const std::vector<std::string>& names) {
  return std::all_of(names.begin(), names.end(),
                     [](const std::string& name) { return QFile::exists(QString::fromStdString(name)); });
}

//! Stages one particle file, unless the shape could not read that file completely when the
//! project was opened: what the shape holds is not what the file holds, so the file is
//! left as it is (with a warning). False when the write fails.
bool stage_particles_unless_unread(const Shape& shape, StagedFiles& files, const std::string& filename,
                                   const Eigen::VectorXd& values) {
  if (shape.is_incompletely_read(filename)) {
    ZV_LOG_WARNING("{}", "Particle file left unchanged, it could not be read completely: " + filename);
    return true;
  }
  return Particles::save_particles_file(files.stage(filename), values);
}

//! Writes every shape's local and world particle files of every domain under the staged
//! names of `files`; throws naming the first file that cannot be written. Unless `all`, a
//! fixed subject's files are left as they are: its particles are an input of the
//! optimization, and writing them again would only change their text.
void stage_particle_files(const std::vector<std::shared_ptr<Shape>>& shapes, StagedFiles& files, bool all) {
  for (const auto& shape : shapes) {
    const auto subject = shape->get_subject();
    if (!all && subject->is_fixed() && all_exist(subject->get_local_particle_filenames()) &&
        all_exist(subject->get_world_particle_filenames())) {
      continue;
    }
    const auto local_names = subject->get_local_particle_filenames();
    const auto world_names = subject->get_world_particle_filenames();
    const Particles particles = shape->get_particles();
    const auto local = particles.get_local_particles();
    for (size_t i = 0; i < local_names.size(); i++) {
      if (i >= local.size() || !stage_particles_unless_unread(*shape, files, local_names[i], local[i])) {
        throw std::runtime_error("Unable to write particle file " + local_names[i]);
      }
      if (i >= world_names.size() ||
          !stage_particles_unless_unread(*shape, files, world_names[i],
                                         particles.get_raw_world_particles(static_cast<int>(i)))) {
        throw std::runtime_error("Unable to write particle file " +
                                 (i < world_names.size() ? world_names[i] : local_names[i]));
      }
    }
  }
}

//! Completes or undoes what ended writers left half-committed in the project's folder and
//! in the folders of the files a save rewrites (a run without a project to anchor its
//! files, as a script's optimization, keeps its record beside them). Returns the message
//! of a set whose living owner still puts its files in place ("" when there is none);
//! throws std::runtime_error with the warning of a set that could not be completed.
std::string recover_folders(const QString& project_folder, const QStringList& files) {
  std::set<QString> folders{QDir::cleanPath(project_folder)};
  for (const auto& file : files) {
    folders.insert(QDir::cleanPath(QFileInfo(file).absolutePath()));
  }
  for (const auto& folder : folders) {
    if (!QFileInfo(folder).isDir()) {
      continue;
    }
    const auto recovered = StagedFiles::recover(folder.toStdString());
    if (!recovered.going.empty()) {
      return recovered.going;
    }
    if (!recovered.incomplete.empty()) {
      throw std::runtime_error(recovered.incomplete);
    }
  }
  return "";
}

//! Marks a save as going for as long as it lives.
class SavingMark {
 public:
  explicit SavingMark(bool& saving) : saving_(saving) { saving_ = true; }
  ~SavingMark() { saving_ = false; }
  SavingMark(const SavingMark&) = delete;
  SavingMark& operator=(const SavingMark&) = delete;

 private:
  bool& saving_;
};

}  // namespace

bool Session::save_project(QString filename) {
  // The event loop runs below: whatever it delivers (a run's end, a timer) must not start
  // a second save over this one.
  if (saving_) {
    ZV_LOG_WARNING("{}", "The project is already being saved");
    return false;
  }
  const SavingMark saving(saving_);
  if (filename.isEmpty()) {
    filename = filename_;
  }
  const QFileInfo info(filename);
  // A save that fails leaves the session as it was: its file name (the window's title,
  // the next Save) and the folder its subjects' file names are relative to. The guard is
  // dismissed once the save succeeded.
  const QString previous_filename = filename_;
  const std::string previous_path = project_->get_project_path();
  const std::string previous_folder = QDir::currentPath().toStdString();
  auto restore = qScopeGuard([&] {
    filename_ = previous_filename;
    if (project_->get_project_path() != previous_path) {
      try {
        project_->set_project_path(previous_path.empty() ? previous_folder : previous_path);
      } catch (const std::exception& e) {
        ZV_LOG_WARNING("{}", std::string("The project's folder could not be set back: ") + e.what());
      }
    }
  });
  filename_ = info.absoluteFilePath();
  const std::string target = filename_.toStdString();

  // Every box below is shown once the progress dialog is closed and the project's lock is
  // released: a box under the progress dialog would look like a save that froze, and a
  // lock held while the user reads it would refuse every run meanwhile.
  std::unique_ptr<ProgressReporter> progress;
  std::unique_ptr<ProjectLock> lock;
  auto show = [&](void (SessionDialogs::*box)(const QString&, const QString&), const QString& title,
                  const QString& text) {
    if (progress) {
      progress->close();
    }
    progress.reset();
    lock.reset();
    (dialogs().*box)(title, text);
    return false;
  };

  if (!writable(filename_)) {
    return show(&SessionDialogs::warning, "Read only", "The file is in read only mode");
  }
  try {
    // One writer of the project at a time: a run of the command-line program or a script
    // that writes it now is left to finish, and this save is refused at once, losing
    // nothing shown here. Held from the comparison below through the end of the commit,
    // so that nothing can change the files between the comparison and the write; let go
    // while a question is open, and the comparison made again once it is held back.
    // What an ended writer left half-committed in the folder is completed (or undone)
    // first, so that the comparison sees the files that are really there: left to this
    // save's own staging, a run's completed result would be written over unasked.
    const QString names_folder = project_->get_project_path().empty()
                                     ? QDir::currentPath()
                                     : QString::fromStdString(project_->get_project_path());
    const QStringList companions = DiskFileStamp::files_a_save_writes(project_->get_subjects(), names_folder);
    // The refusal's text, or empty once the lock is held and the files are in place.
    auto lock_and_recover = [&]() -> std::string {
      try {
        lock = std::make_unique<ProjectLock>(target, "ZorvaneStudio save");
      } catch (const ProjectBusy& e) {
        return e.what();
      }
      return recover_folders(info.absolutePath(), companions);
    };
    std::string refused = lock_and_recover();
    if (!refused.empty()) {
      return show(&SessionDialogs::critical, "Error saving project", QString::fromStdString(refused));
    }

    // Something else (a run of the command-line program, an editor, a second window) may
    // have rewritten the project file or the files it names since this session read or
    // wrote them: replacing them unasked would lose that work. Asked before anything is
    // written, and Overwrite then writes every file of the project shown. The question
    // is about the files as they are when it is asked: changed again before the answer
    // (a run that ended meanwhile), they are asked about again.
    bool overwrite = false;
    if (disk_file_.changed_since(filename_)) {
      for (;;) {
        DiskFileStamp asked;
        asked.take(filename_, companions);
        lock.reset();
        const auto answer = dialogs().changed_file_question(filename_);
        if (answer == SessionDialogs::ChangedFileAnswer::reload) {
          Q_EMIT reload_requested(filename_);
          return false;
        }
        if (answer == SessionDialogs::ChangedFileAnswer::cancel) {
          return false;
        }
        overwrite = true;
        refused = lock_and_recover();
        if (!refused.empty()) {
          return show(&SessionDialogs::critical, "Error saving project", QString::fromStdString(refused));
        }
        if (!asked.changed_since(filename_)) {
          break;
        }
      }
    }

    // The dialog only shows that the save runs; a save cannot be cancelled half-way.
    progress = dialogs().progress("Saving Project...", 0, 100);
    project_->set_project_path(info.absolutePath().toStdString());

    progress->set_value(5);
    // Lets the dialog appear; what the user types meanwhile waits for the save to end, so
    // that no action replaces the project under it.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    // Everything the save writes is one set: the landmark, constraint and particle files
    // and the project file that names them are all written before any file is replaced,
    // and a save that fails or ends half-way leaves the files of the last save, all of
    // them (the next open completes or undoes it). Every writer reports failure by its
    // result: each one ends the save at once, so the work is never marked saved after a
    // file was lost.
    StagedFiles files(target);
    for (const auto& shape : shapes_) {
      std::string failure;
      if (!shape->store_landmarks(files, &failure)) {
        throw std::runtime_error(failure.empty() ? "Unable to write landmark files" : failure);
      }
    }
    for (const auto& shape : shapes_) {
      std::string failure;
      if (!shape->store_constraints(files, &failure)) {
        throw std::runtime_error(failure.empty() ? "Unable to write constraint files" : failure);
      }
    }

    // A running or stopped run's particles are shown, never saved: the files keep the
    // last finished result that the project names. Over another writer's files every
    // particle file is written, changed here or not: the project shown is saved whole,
    // never its project file over the other writer's particles.
    const bool particles = (unsaved_particles_ || overwrite) && !run_particles_shown_ && particles_present();
    if (particles) {
      stage_particle_files(shapes_, files, overwrite);
    }

    project_->set_parameters("studio", params_, "");

    // The writer throws when it cannot write; a false result is treated the same way.
    if (!project_->save_staged(target, files)) {
      throw std::runtime_error("Unable to write project file " + target);
    }
    files.commit();
    disk_file_.take(filename_, DiskFileStamp::files_a_save_writes(project_->get_subjects(), info.absolutePath()));
    lock.reset();
    if (particles) {
      unsaved_particles_ = false;
    }
    // Announced also when it was saved already: the name it is saved under may be new.
    preferences_.set_saved(true);
    announce(SessionChange::saved_state);
    progress->set_value(100);
    restore.dismiss();
    return true;
  } catch (const std::exception& e) {
    return show(&SessionDialogs::warning, "Error saving project", QString("Error saving project: ") + e.what());
  }
}

void Session::take_written_files(const QString& project_file, const DiskFileStamp& written) {
  if (QFileInfo(project_file).absoluteFilePath() == QFileInfo(filename_).absoluteFilePath()) {
    disk_file_ = written;
  }
}

}  // namespace zorvane
