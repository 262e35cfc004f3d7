// Writing the open project: landmark, constraint and changed particle files, the
// "studio" view state and the project file itself, read and written off the GUI thread.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/ShapeFileWrites.h"
#include "Common/Logging.h"
#include "Durable/ProjectLock.h"
#include "Durable/StagedFiles.h"
#include "Model/BackgroundStep.h"
#include "Model/FreeFileNames.h"
#include "Model/Preferences.h"
#include "Model/ProjectRun.h"
#include "Model/Session.h"
#include "Model/SessionDialogs.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Utils/StringUtils.h"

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

namespace fs = std::filesystem;

//! One particle file a save writes: its absolute name and the values it holds.
struct ParticleFile {
  std::string name;
  Eigen::VectorXd values;
};

//! The local and world particle files of every domain of every shape that a save
//! writes, with the values the shapes hold now; throws naming the first file that
//! cannot be written. Unless `all`, a fixed subject's files are left as they are: its
//! particles are an input of the optimization, and writing them again would only change
//! their text. A file the shape could not read completely when the project was opened is
//! left as it is too (with a warning): what the shape holds is not what the file holds.
std::vector<ParticleFile> particle_files(const std::vector<std::shared_ptr<Shape>>& shapes, bool all) {
  std::vector<ParticleFile> planned;
  auto add = [&](const Shape& shape, const std::string& name, const Eigen::VectorXd& values) {
    if (shape.is_incompletely_read(name)) {
      ZV_LOG_WARNING("{}", "Particle file left unchanged, it could not be read completely: " + name);
      return;
    }
    const QString absolute = QFileInfo(QString::fromStdString(name)).absoluteFilePath();
    planned.push_back({QDir::cleanPath(absolute).toStdString(), values});
  };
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
      if (i >= local.size()) {
        throw std::runtime_error("Unable to write particle file " + local_names[i]);
      }
      add(*shape, local_names[i], local[i]);
      if (i >= world_names.size()) {
        throw std::runtime_error("Unable to write particle file " + local_names[i]);
      }
      add(*shape, world_names[i], particles.get_raw_world_particles(static_cast<int>(i)));
    }
  }
  return planned;
}

//! The file names a save writes for a subject (landmark, constraint, local and world
//! particle files), as the subject names them.
struct WrittenNames {
  std::vector<std::string> landmarks, constraints, local, world;

  static WrittenNames of(const Subject& subject) {
    return {subject.get_landmarks_filenames(), subject.get_constraints_filenames(),
            subject.get_local_particle_filenames(), subject.get_world_particle_filenames()};
  }
  void give(Subject& subject) const {
    subject.set_landmarks_filenames(landmarks);
    subject.set_constraints_filenames(constraints);
    subject.set_local_particle_filenames(local);
    subject.set_world_particle_filenames(world);
  }
};

//! Names files of the project saved from (in the folder `from`) in the folder `to` of the
//! project saved into: a file in `from` or below it keeps its place relative to the
//! project's folder, a file elsewhere goes into `to` under its own name; two files never
//! get one name, and no file gets the name of one that is already there (another
//! project's, or one the project saved from names itself): those get "_2", "_3", ...
//! before their extension (FreeFileNames). One file named twice gets one name.
class NamesInFolder {
 public:
  NamesInFolder(fs::path from, fs::path to, FreeFileNames& free)
      : from_(std::move(from)), to_(fs::path(std::move(to)).lexically_normal()), free_(free) {}

  //! The name, relative to `to`, of the file that `name` (relative to `from`, or
  //! absolute) names.
  std::string operator()(const std::string& name) {
    const fs::path file = (from_ / fs::path(name)).lexically_normal();
    const auto known = given_.find(file.string());
    if (known != given_.end()) {
      return known->second;
    }
    fs::path relative = file.lexically_relative(from_);
    if (relative.empty() || *relative.begin() == "..") {
      relative = file.filename();
    }
    const std::string chosen = free_.claim(to_ / relative).lexically_relative(to_).string();
    given_[file.string()] = chosen;
    return chosen;
  }

 private:
  fs::path from_;
  fs::path to_;
  FreeFileNames& free_;
  std::map<std::string, std::string> given_;
};

//! After a Save As from the folder `from` into the folder `to` (another one, or the same
//! one under another project file): the files a save writes for the project belong to the
//! project saved into, and the files of the project saved from never change: the files
//! the two would share are copied, as the save writes them under their new names. Every
//! landmark and constraint file the subjects name (and, when the save writes them, every
//! particle file) is named in the new folder (NamesInFolder), from `before`, the names as
//! the project saved from gave them. A file that could not be
//! read completely keeps its name: it is not written. Input and groomed files stay where
//! they are, named from the new folder.
void name_files_in_new_folder(const std::vector<std::shared_ptr<Shape>>& shapes,
                              const std::vector<WrittenNames>& before, const fs::path& from, const fs::path& to,
                              bool particles, FreeFileNames& free) {
  NamesInFolder names(from, to, free);
  for (size_t i = 0; i < shapes.size() && i < before.size(); i++) {
    const Shape& shape = *shapes[i];
    auto subject = shape.get_subject();
    if (!subject) {
      continue;
    }
    const WrittenNames now = WrittenNames::of(*subject);
    auto moved = [&](const std::vector<std::string>& old_names, const std::vector<std::string>& current) {
      std::vector<std::string> result = current;
      for (size_t k = 0; k < old_names.size() && k < result.size(); k++) {
        if (!old_names[k].empty() && !shape.is_incompletely_read(current[k])) {
          result[k] = names(old_names[k]);
        }
      }
      return result;
    };
    WrittenNames next = now;
    next.landmarks = moved(before[i].landmarks, now.landmarks);
    next.constraints = moved(before[i].constraints, now.constraints);
    if (particles) {
      next.local = moved(before[i].local, now.local);
      next.world = moved(before[i].world, now.world);
    }
    next.give(*subject);
  }
}

//! `after`, the names a shape gave its subject's files of one kind (landmarks or
//! constraints) when it prepared them, with every name it made itself (where `before` had
//! none) kept only when it is free (FreeFileNames: no file has it, be it another project's
//! of the folder or a link, and no other file of this project): a taken one is named for
//! the project, "<project>_" before it, numbered when even that is taken. The names
//! relative to `folder`, the project's. `changed`: a name was replaced.
std::vector<std::string> own_default_names(const std::vector<std::string>& before,
                                           const std::vector<std::string>& after, const std::string& project,
                                           const fs::path& folder, FreeFileNames& free, bool& changed) {
  std::vector<std::string> names = after;
  for (size_t d = 0; d < names.size(); d++) {
    if (names[d].empty() || (d < before.size() && !before[d].empty())) {
      continue;
    }
    const fs::path made = (folder / names[d]).lexically_normal();
    if (free.free(made)) {
      free.reserve(made);
      continue;
    }
    const fs::path chosen = free.claim(made.parent_path() / (project + "_" + made.filename().string()));
    names[d] = chosen.lexically_relative(folder).string();
    changed = true;
  }
  return names;
}

//! What `prepare` (a shape's prepare_landmarks or prepare_constraints) plans to write,
//! with the names it made for files its subject did not name yet made the project's own
//! (own_default_names): prepared again under those names when one was taken.
template <class Prepare, class Get, class Set>
ShapeFileWrites prepare_own_files(Shape& shape, Prepare prepare, Get get, Set set, const std::string& project,
                                  const fs::path& folder, FreeFileNames& free) {
  auto subject = shape.get_subject();
  if (!subject) {
    return prepare(shape);
  }
  const std::vector<std::string> before = get(*subject);
  ShapeFileWrites planned = prepare(shape);
  bool changed = false;
  const auto names = own_default_names(before, get(*subject), project, folder, free, changed);
  if (!changed) {
    return planned;
  }
  set(*subject, names);
  return prepare(shape);
}

//! The folders the files of `names` (absolute) lie in that do not exist yet and lie in
//! or below `root`.
std::set<std::string> missing_folders_below(const std::vector<std::string>& names, const fs::path& root) {
  std::set<std::string> folders;
  for (const auto& name : names) {
    const fs::path folder = fs::path(name).parent_path();
    const fs::path relative = folder.lexically_relative(root);
    if (!relative.empty() && *relative.begin() != ".." && !fs::exists(folder)) {
      folders.insert(folder.string());
    }
  }
  return folders;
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

}  // namespace

bool Session::save_project(QString filename) {
  // The event loop runs below: whatever it delivers (a run's end, a timer) must not start
  // a second save over this one.
  if (saving_) {
    ZV_LOG_WARNING("{}", "The project is already being saved");
    return false;
  }
  saving_ = true;
  // Whatever waited for the save's end goes on once it has ended, failed or not.
  const auto saving = qScopeGuard([this] {
    saving_ = false;
    auto waiting = std::move(after_saving_);
    after_saving_.clear();
    for (auto& [context, action] : waiting) {
      if (context) {
        QTimer::singleShot(0, context, std::move(action));
      }
    }
  });
  if (filename.isEmpty()) {
    filename = filename_;
  }
  const QString previous_filename = filename_;
  const QFileInfo info(filename);
  const std::string previous_path = project_->get_project_path();
  const std::string previous_folder = QDir::currentPath().toStdString();
  const std::string names_folder = previous_path.empty() ? previous_folder : previous_path;
  // The names of the files a save writes, as the subjects gave them before the save: a
  // Save As into another folder names them anew.
  std::vector<WrittenNames> written_names;
  for (const auto& shape : shapes_) {
    written_names.push_back(shape->get_subject() ? WrittenNames::of(*shape->get_subject()) : WrittenNames{});
  }
  bool renamed = false;
  // A save that fails leaves the session as it was: its file name (the window's title,
  // the next Save), the folder its subjects' file names are relative to, and the names
  // a Save As gave the files it writes. The guard is dismissed once the save succeeded.
  auto restore = qScopeGuard([&] {
    filename_ = previous_filename;
    if (project_->get_project_path() != previous_path) {
      try {
        project_->set_project_path(names_folder);
      } catch (const std::exception& e) {
        ZV_LOG_WARNING("{}", std::string("The project's folder could not be set back: ") + e.what());
      }
    }
    for (size_t i = 0; i < shapes_.size() && i < written_names.size(); i++) {
      if (auto subject = shapes_[i]->get_subject()) {
        written_names[i].give(*subject);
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
    // The files are read off the GUI thread: a project of thousands of subjects names
    // thousands of them.
    const QStringList companions =
        DiskFileStamp::files_a_save_writes(project_->get_subjects(), QString::fromStdString(names_folder));
    const QString project_folder = info.absolutePath();
    const QString file = filename_;
    // The refusal's text, or empty once the lock is held and the files are in place; with
    // `changed`, whether they changed since `stamp` was taken.
    auto lock_and_compare = [&](const DiskFileStamp& stamp, bool& changed) {
      std::string refused;
      BackgroundStep::run(
          [&](const BackgroundStep::Report&) {
            try {
              lock = std::make_unique<ProjectLock>(target, "ZorvaneStudio save");
            } catch (const ProjectBusy& e) {
              refused = e.what();
              return;
            }
            refused = recover_folders(project_folder, companions);
            changed = refused.empty() && stamp.changed_since(file);
          },
          nullptr);
      return refused;
    };
    bool changed = false;
    // The step's own copy: nothing the event loop delivers meanwhile changes what it reads.
    const DiskFileStamp last_written = disk_file_;
    std::string refused = lock_and_compare(last_written, changed);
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
    while (changed) {
      DiskFileStamp asked;
      BackgroundStep::run([&](const BackgroundStep::Report&) { asked.take(file, companions); }, nullptr);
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
      refused = lock_and_compare(asked, changed);
      if (!refused.empty()) {
        return show(&SessionDialogs::critical, "Error saving project", QString::fromStdString(refused));
      }
    }

    // The dialog only shows that the save runs; a save cannot be cancelled half-way.
    progress = dialogs().progress("Saving Project...", 0, 100);
    // Saved into its own folder, the names are already relative to it: rewriting them
    // resolves every file the project names on the GUI thread (a third of a second at
    // 1,600 subjects) and changes none of them.
    if (fs::path(previous_path).lexically_normal() == fs::path(project_folder.toStdString()).lexically_normal()) {
      QDir::setCurrent(project_folder);
    } else {
      project_->set_project_path(project_folder.toStdString());
    }
    // A running or stopped run's particles are shown, never saved: the files keep the
    // last finished result that the project names.
    const bool particles_written = !run_particles_shown_ && particles_present();
    // After a Save As (into another folder, or beside the project under another name) the
    // files a save writes are the new project's own: a later save of either project never
    // changes the other's. (A project saved for the first time has no such files yet.)
    const fs::path folder = fs::path(project_folder.toStdString()).lexically_normal();
    renamed = !previous_filename.isEmpty() && QDir::cleanPath(previous_filename) != QDir::cleanPath(filename_);
    FreeFileNames free_names;
    if (renamed) {
      name_files_in_new_folder(shapes_, written_names, names_folder, folder, particles_written, free_names);
    }
    for (const auto& name : DiskFileStamp::files_a_save_writes(project_->get_subjects(), project_folder)) {
      free_names.reserve(name.toStdString());
    }
    progress->set_value(5);

    // What every file holds is taken here, on the GUI thread, and written off it. Over
    // another writer's files, and into a new folder, every particle file is written,
    // changed here or not: the project shown is saved whole, never its project file over
    // the other writer's particles or beside particle files it does not have.
    std::vector<ShapeFileWrites> landmarks;
    std::vector<ShapeFileWrites> constraints;
    // A name a shape makes for a file its subject did not name yet is the project's own
    // only where no file has it (another project's of the folder): own_default_names.
    const std::string project_name = StringUtils::getBaseFilenameWithoutExtension(target);
    for (const auto& shape : shapes_) {
      landmarks.push_back(prepare_own_files(
          *shape, [](Shape& s) { return s.prepare_landmarks(); },
          [](const Subject& subject) { return subject.get_landmarks_filenames(); },
          [](Subject& subject, const std::vector<std::string>& names) { subject.set_landmarks_filenames(names); },
          project_name, folder, free_names));
    }
    for (const auto& shape : shapes_) {
      constraints.push_back(prepare_own_files(
          *shape, [](Shape& s) { return s.prepare_constraints(); },
          [](const Subject& subject) { return subject.get_constraints_filenames(); },
          [](Subject& subject, const std::vector<std::string>& names) { subject.set_constraints_filenames(names); },
          project_name, folder, free_names));
    }
    const bool particles = particles_written && (unsaved_particles_ || overwrite || renamed);
    const auto particle_values =
        particles ? particle_files(shapes_, overwrite || renamed) : std::vector<ParticleFile>();
    project_->set_parameters("studio", params_, "");
    project_->update_subjects();
    const auto copy = ProjectRun::deep_copy(*project_, target);
    // An edit that the event loop delivers from here on (a panel's end) is not in the copy.
    const auto edits_in_copy = unsaved_edits_;

    // Everything the save writes is one set: the landmark, constraint and particle files
    // and the project file that names them are all written before any file is replaced,
    // and a save that fails or ends half-way leaves the files of the last save, all of
    // them (the next open completes or undoes it). Every writer reports failure by its
    // exception: each one ends the save at once, so the work is never marked saved after
    // a file was lost.
    std::vector<std::string> new_names;
    if (renamed) {
      for (const auto& name : DiskFileStamp::files_a_save_writes(copy->get_subjects(), project_folder)) {
        new_names.push_back(name.toStdString());
      }
    }
    DiskFileStamp written;
    BackgroundStep::run(
        [&](const BackgroundStep::Report& report) {
          for (const auto& folder : missing_folders_below(new_names, project_folder.toStdString())) {
            fs::create_directories(folder);
          }
          size_t total = 1 + particle_values.size();
          for (size_t i = 0; i < landmarks.size(); i++) {
            total += landmarks[i].size() + constraints[i].size();
          }
          size_t done = 0;
          int shown = 5;
          auto wrote = [&](size_t files) {
            done += files;
            const int value = 5 + static_cast<int>(90 * done / total);
            if (value != shown) {
              shown = value;
              report(value);
            }
          };
          StagedFiles files(target);
          std::string failure;
          for (const auto& planned : landmarks) {
            if (!planned.write(files, &failure)) {
              throw std::runtime_error(failure.empty() ? "Unable to write landmark files" : failure);
            }
            wrote(planned.size());
          }
          for (const auto& planned : constraints) {
            if (!planned.write(files, &failure)) {
              throw std::runtime_error(failure.empty() ? "Unable to write constraint files" : failure);
            }
            wrote(planned.size());
          }
          for (const auto& planned : particle_values) {
            if (!Particles::save_particles_file(files.stage(planned.name), planned.values)) {
              throw std::runtime_error("Unable to write particle file " + planned.name);
            }
            wrote(1);
          }
          // The writer throws when it cannot write; a false result is treated the same way.
          if (!copy->save_staged(target, files)) {
            throw std::runtime_error("Unable to write project file " + target);
          }
          wrote(1);
          files.commit();
          written.take(file, DiskFileStamp::files_a_save_writes(copy->get_subjects(), project_folder));
        },
        progress.get());
    project_->set_filename(target);
    project_->set_parameters("project", copy->get_parameters("project"));
    disk_file_ = written;
    lock.reset();
    if (particles) {
      unsaved_particles_ = false;
    }
    // Announced also when it was saved already: the name it is saved under may be new. An
    // edit made while the files were written is not in them: the work stays unsaved.
    if (unsaved_edits_ == edits_in_copy) {
      preferences_.set_saved(true);
    }
    announce(SessionChange::saved_state);
    progress->set_value(100);
    restore.dismiss();
    return true;
  } catch (const std::exception& e) {
    return show(&SessionDialogs::warning, "Error saving project", QString("Error saving project: ") + e.what());
  }
}

void Session::after_saving(QObject* context, std::function<void()> action) {
  if (!saving_) {
    action();
    return;
  }
  after_saving_.emplace_back(context, std::move(action));
}

void Session::take_written_files(const QString& project_file, const DiskFileStamp& written) {
  if (QFileInfo(project_file).absoluteFilePath() == QFileInfo(filename_).absoluteFilePath()) {
    disk_file_ = written;
  }
}

}  // namespace zorvane
