#pragma once

#include <QSharedPointer>
#include <QWeakPointer>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Model/DiskFileStamp.h"

namespace zorvane {

class Particles;
class Project;
class Session;
class StagedFiles;
class Subject;

//! What a groom or optimize run owns from the moment it starts: the session it runs for,
//! and its own copy of that session's project, in which every file name is absolute
//! (resolved against the folder of the project file) and every transform holds the
//! numbers the saved project file holds (six decimals), so that the run reads what the
//! command line reads from that file. The run reads and writes only the copy, so nothing
//! the user does meanwhile (editing or saving the project, another project changing the
//! working folder) changes what the run reads or where it writes; its results go back to
//! the session it started from, and only there.
//!
//! Made and used on the GUI thread, except `project()` and `commit_groom`, which the run's
//! thread alone uses while the run is going (`written_files` is read once it has ended).
//! The session is held weakly: once it is gone, `session()` is null and the results have
//! nowhere to go.
class ProjectRun {
 public:
  //! Copies the session's project and remembers its subjects and the particles their
  //! shapes show now.
  explicit ProjectRun(const QSharedPointer<Session>& session);
  ~ProjectRun();
  ProjectRun(const ProjectRun&) = delete;
  ProjectRun& operator=(const ProjectRun&) = delete;

  //! The run's own project.
  std::shared_ptr<Project> project() const { return project_; }
  //! The number of subjects the run works on.
  int subject_count() const { return static_cast<int>(subjects_.size()); }
  //! The project file the run started from (absolute).
  const std::string& project_file() const { return project_file_; }

  //! The session the run belongs to; null once it is gone.
  QSharedPointer<Session> session() const { return session_.toStrongRef(); }

  //! For every shape of `session`, the position of its subject among the run's subjects,
  //! or -1 for a subject the run does not have.
  std::vector<int> run_subjects_of_shapes(Session& session) const;

  //! Values given per run subject rearranged per shape of `session` (a default value for
  //! a shape whose subject the run does not have): the session may have lost subjects
  //! since the run started.
  template <class T>
  std::vector<T> per_shape(Session& session, const std::vector<T>& per_subject) const {
    std::vector<T> values;
    for (const int index : run_subjects_of_shapes(session)) {
      values.push_back(index >= 0 && static_cast<size_t>(index) < per_subject.size()
                           ? per_subject[static_cast<size_t>(index)]
                           : T());
    }
    return values;
  }

  //! The particles the shapes of `session` showed when the run started: the particles
  //! that its project's files hold, since a run starts only after a save.
  std::vector<Particles> particles_at_start(Session& session) const;

  //! Gives the session's subjects that are still there the groomed files and transforms
  //! the run recorded in its copy, the names relative to the project's folder again.
  void apply_groom_results(Session& session) const;
  //! The same for the particle file names the run's set-up gave its subjects.
  void apply_particle_file_names(Session& session) const;

  //! Puts a groom run's result in place once it groomed into `files` (its staged set,
  //! anchored at the project file), as the command line's groom does: under the
  //! project's lock ("ZorvaneStudio groom"), after what ended writers left half done in
  //! the project's folder was finished, the project file joins the set and the set is
  //! committed, so that the groomed files and the project file that names them replace
  //! the earlier ones together. The project file is the project as the session held it
  //! when the run started, with the groomed files and transforms the run recorded, its
  //! names as the file keeps them. Another writer that saved the project file while the
  //! run went (a command-line run, a script's save: it is not what the session last wrote
  //! or read when the run started) would lose its work: the commit is refused then,
  //! saying so, and nothing is replaced. The groomed files are kept all the same, put in
  //! place under names no file had (beside the earlier ones, numbered: never the names a
  //! later groom of the project writes), which the run's project names from then on
  //! (`groom_kept`), so that the groom can be saved as a new project. The files the
  //! project file names are not compared: the commit leaves them as they are (a landmark
  //! file edited meanwhile by another program). Throws ProjectBusy while another writer
  //! holds the lock and std::runtime_error when the project changed so or the set cannot
  //! be committed; nothing is replaced then.
  void commit_groom(StagedFiles& files);
  //! The commit was refused over a project file changed meanwhile and the groomed files
  //! were kept under names of their own (see commit_groom).
  bool groom_kept() const { return groom_kept_; }
  //! After `commit_groom`: the project file as it left it, and the files it names as
  //! they were when the run started (the commit did not write them).
  const DiskFileStamp& written_files() const { return written_; }

  //! A copy of `project` whose subjects are copies too, named `project_file`: whatever
  //! changes the project or its subjects afterwards leaves it as it is.
  static std::shared_ptr<Project> deep_copy(const Project& project, const std::string& project_file);
  //! A deep copy of `project` (its subjects copied too) whose file names are absolute,
  //! relative ones taken from `folder`, whose groomed and Procrustes transforms are as
  //! the project file stores them, and whose file name is `project_file`.
  static std::shared_ptr<Project> copy_with_absolute_names(Project& project, const std::string& folder,
                                                           const std::string& project_file);
  //! `name` relative to `folder` when it is absolute; other names as they are.
  static std::string relative_name(const std::string& name, const std::string& folder);

 private:
  //! `subject` gets the groomed files (relative to the project's folder again) and
  //! transforms that the run recorded in `result`.
  void take_groom_results(const Subject& result, Subject& subject) const;
  //! Puts the groomed files staged in `files` in place under free names beside their
  //! targets, replacing nothing, names them so in the run's project and discards the set.
  void keep_groomed_files(StagedFiles& files);
  //! Runs `apply` on every (run copy, session subject) pair whose session subject exists.
  template <class Apply>
  void for_each_subject(Apply apply) const;

  QWeakPointer<Session> session_;
  std::string project_file_;
  std::string folder_;
  std::shared_ptr<Project> project_;
  //! The session's project as it was when the run started, its names unchanged: what a
  //! groom's commit writes as the project file.
  std::shared_ptr<Project> saved_;
  //! The project file and the files it names as the session last wrote or read them,
  //! when the run started.
  DiskFileStamp started_;
  DiskFileStamp written_;
  bool groom_kept_ = false;
  //! The session's subjects, in the order of the copy's.
  std::vector<std::weak_ptr<Subject>> subjects_;
  //! Per subject, the particles its shape showed at the start.
  std::vector<Particles> start_particles_;
};

}  // namespace zorvane
