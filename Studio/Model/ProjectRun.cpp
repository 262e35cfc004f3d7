#include "Model/ProjectRun.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Durable/FileSync.h"
#include "Durable/ProjectLock.h"
#include "Durable/StagedFiles.h"
#include "Model/FreeFileNames.h"
#include "Model/Session.h"
#include "Project/LockedProjectSave.h"
#include "Project/Project.h"
#include "Project/ProjectUtils.h"
#include "Project/Subject.h"

namespace zorvane {

namespace fs = std::filesystem;

namespace {

std::string absolute_name(const std::string& name, const fs::path& folder) {
  if (name.empty()) {
    return name;
  }
  const fs::path path(name);
  return (path.is_absolute() ? path : folder / path).lexically_normal().string();
}

template <class Map>
std::vector<std::string> mapped(const std::vector<std::string>& names, Map map) {
  std::vector<std::string> result;
  result.reserve(names.size());
  for (const auto& name : names) {
    result.push_back(map(name));
  }
  return result;
}

//! The transforms as the project file holds them: each number through the file's
//! six-decimal text and read back as the file's reader reads it. A transform with a
//! number that is not finite, which no file holds, is left for the run to refuse.
std::vector<std::vector<double>> as_stored(const std::vector<std::vector<double>>& transforms) {
  std::vector<std::vector<double>> stored;
  for (const auto& transform : transforms) {
    if (!std::all_of(transform.begin(), transform.end(), [](double value) { return std::isfinite(value); })) {
      stored.push_back(transform);
      continue;
    }
    stored.push_back(ProjectUtils::transform_from_string(ProjectUtils::transform_to_string(transform)));
  }
  return stored;
}

}  // namespace

ProjectRun::ProjectRun(const QSharedPointer<Session>& session) : session_(session) {
  project_file_ = QFileInfo(session->get_filename()).absoluteFilePath().toStdString();
  folder_ = QFileInfo(session->get_filename()).absolutePath().toStdString();
  auto project = session->get_project();
  project_ = copy_with_absolute_names(*project, folder_, project_file_);
  saved_ = deep_copy(*project, project_file_);
  started_ = session->disk_file_stamp();
  for (const auto& subject : project->get_subjects()) {
    subjects_.push_back(subject);
  }
  start_particles_.resize(subjects_.size());
  const auto shapes = session->get_shapes();
  const auto indices = run_subjects_of_shapes(*session);
  for (size_t i = 0; i < shapes.size() && i < indices.size(); i++) {
    if (indices[i] >= 0) {
      start_particles_[static_cast<size_t>(indices[i])] = shapes[i]->get_particles();
    }
  }
}

ProjectRun::~ProjectRun() = default;

std::shared_ptr<Project> ProjectRun::deep_copy(const Project& project, const std::string& project_file) {
  auto copy = std::make_shared<Project>(project);
  for (auto& subject : copy->get_subjects()) {
    subject = std::make_shared<Subject>(*subject);
  }
  copy->set_filename(project_file);
  return copy;
}

std::shared_ptr<Project> ProjectRun::copy_with_absolute_names(Project& project, const std::string& folder,
                                                              const std::string& project_file) {
  auto copy = deep_copy(project, project_file);
  const fs::path base(folder);
  auto absolute = [&base](const std::string& name) { return absolute_name(name, base); };
  for (const auto& subject : copy->get_subjects()) {
    subject->rewrite_file_names(absolute);
    // A groom in this session leaves its transforms finer than the project file keeps
    // them; the run reads them as the saved file holds them, as the command line does.
    // The optimization magnifies even that difference into other particles.
    subject->set_groomed_transforms(as_stored(subject->get_groomed_transforms()));
    subject->set_procrustes_transforms(as_stored(subject->get_procrustes_transforms()));
  }
  return copy;
}

std::string ProjectRun::relative_name(const std::string& name, const std::string& folder) {
  const fs::path path(name);
  if (!path.is_absolute()) {
    return name;
  }
  const fs::path relative = path.lexically_relative(fs::path(folder));
  return relative.empty() ? name : relative.string();
}

std::vector<int> ProjectRun::run_subjects_of_shapes(Session& session) const {
  std::unordered_map<const Subject*, int> positions;
  for (size_t i = 0; i < subjects_.size(); i++) {
    if (auto subject = subjects_[i].lock()) {
      positions[subject.get()] = static_cast<int>(i);
    }
  }
  std::vector<int> indices;
  for (const auto& shape : session.get_shapes()) {
    const auto found = positions.find(shape->get_subject().get());
    indices.push_back(found == positions.end() ? -1 : found->second);
  }
  return indices;
}

std::vector<Particles> ProjectRun::particles_at_start(Session& session) const {
  return per_shape(session, start_particles_);
}

template <class Apply>
void ProjectRun::for_each_subject(Apply apply) const {
  const auto& copies = project_->get_subjects();
  for (size_t i = 0; i < subjects_.size() && i < copies.size(); i++) {
    if (auto subject = subjects_[i].lock()) {
      apply(*copies[i], *subject);
    }
  }
}

void ProjectRun::take_groom_results(const Subject& result, Subject& subject) const {
  auto relative = [this](const std::string& name) { return relative_name(name, folder_); };
  subject.set_groomed_filenames(mapped(result.get_groomed_filenames(), relative));
  subject.set_groomed_transforms(result.get_groomed_transforms());
}

void ProjectRun::apply_groom_results(Session& session) const {
  for_each_subject([&](const Subject& result, Subject& subject) { take_groom_results(result, subject); });
  session.get_project()->update_subjects();
}

void ProjectRun::commit_groom(StagedFiles& files) {
  // Held from before the folder is recovered through the end of the commit: a writer
  // that ended there must not be completed later over this project file, and no other
  // writer may commit in between.
  const ProjectLock lock(project_file_, "ZorvaneStudio groom");
  finish_interrupted_saves(project_file_);
  // The project file written below is the project as the run started from it: over what
  // another writer saved meanwhile it would drop that work without a word. The files it
  // names are not replaced, and what changed in them stays: they are not compared.
  if (started_.project_file_changed_since(QString::fromStdString(project_file_))) {
    keep_groomed_files(files);
    throw std::runtime_error("The project file has changed on disk since the groom started: " + project_file_ +
                             ". It was left as it is, so as not to lose those changes; the groomed files were kept "
                             "under new names beside the earlier ones, to be saved as a new project.");
  }
  const auto& results = project_->get_subjects();
  const auto& subjects = saved_->get_subjects();
  for (size_t i = 0; i < subjects.size() && i < results.size(); i++) {
    take_groom_results(*results[i], *subjects[i]);
  }
  // The writer throws when it cannot write; a false result is treated the same way.
  if (!saved_->save_staged(project_file_, files)) {
    throw std::runtime_error("Unable to write project file " + project_file_);
  }
  files.commit();
  // The files the project file names were not compared, and this commit did not write
  // them: a later save compares them with what they held when the run started.
  written_ = started_;
  written_.retake_project_file(QString::fromStdString(project_file_));
}

void ProjectRun::keep_groomed_files(StagedFiles& files) {
  FreeFileNames free;
  std::vector<std::string> kept;
  std::set<std::string> folders;
  for (const auto& subject : project_->get_subjects()) {
    auto names = subject->get_groomed_filenames();
    for (auto& name : names) {
      if (name.empty()) {
        continue;
      }
      // A subject the run did not groom (a fixed one) keeps its groomed files as they are:
      // the set has none of its names.
      bool staged = false;
      std::string chosen;
      try {
        files.write_as(name, [&](const std::string& written) {
          staged = true;
          // Never the name itself, free or not: a later groom of the project writes there.
          free.reserve(name);
          chosen = free.claim(name).string();
          // A second name of the written file; a copy where the file system has no links.
          std::error_code error;
          fs::create_hard_link(written, chosen, error);
          if (error) {
            fs::copy_file(written, chosen);
          }
        });
      } catch (const std::exception&) {
        if (staged) {
          throw;
        }
        continue;
      }
      name = chosen;
      kept.push_back(chosen);
      folders.insert(fs::path(chosen).parent_path().string());
    }
    subject->set_groomed_filenames(names);
  }
  size_t failed = 0;
  if (const int error = syncFiles(kept, failed); error != 0) {
    throw std::runtime_error("Unable to write file: " + kept[failed] + " (" + std::strerror(error) + ")");
  }
  for (const auto& folder : folders) {
    syncFolder(folder);
  }
  files.discard();
  groom_kept_ = true;
}

void ProjectRun::apply_particle_file_names(Session& session) const {
  auto relative = [this](const std::string& name) { return relative_name(name, folder_); };
  for_each_subject([&](const Subject& result, Subject& subject) {
    subject.set_local_particle_filenames(mapped(result.get_local_particle_filenames(), relative));
    subject.set_world_particle_filenames(mapped(result.get_world_particle_filenames(), relative));
  });
  session.get_project()->update_subjects();
}

}  // namespace zorvane
