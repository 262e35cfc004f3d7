// Reading a legacy light project file (lists of particle and groomed files) into the
// session: each listed subject becomes a subject of the project and a shape.
#include <QFile>

#include <iostream>

#include "Analyze/Shape.h"
#include "Common/Logging.h"
#include "Model/LightProjectFile.h"
#include "Model/Session.h"
#include "Model/SessionDialogs.h"
#include "Project/Project.h"
#include "Project/Subject.h"

namespace zorvane {

namespace {

std::string join(const std::vector<std::string>& names) {
  std::string joined;
  for (size_t i = 0; i < names.size(); i++) {
    // The separator goes before every name but the first: "a" and "b" give "a, b", and an empty
    // list gives an empty string.
    joined += (i ? ", " : "") + names[i];
  }
  return joined;
}

std::vector<std::string> slice(const std::vector<std::string>& names, size_t first, size_t count) {
  std::vector<std::string> part;
  // The second bound cuts the range short at the end of the list: two names from index 4 of a list
  // of five give just one.
  for (size_t i = first; i < first + count && i < names.size(); i++) {
    part.push_back(names[i]);
  }
  return part;
}

//! The name without folder and without every "_world.particles".
std::string shape_name(std::string world_file) {
  const std::string marker = "_world.particles";
  // Every occurrence goes before the folder is cut off, so "run/s1_world.particles" becomes
  // "run/s1" and then "s1".
  for (size_t at = world_file.find(marker); at != std::string::npos; at = world_file.find(marker)) {
    world_file.erase(at, marker.size());
  }
  const size_t slash = world_file.rfind('/');
  return slash == std::string::npos ? world_file : world_file.substr(slash + 1);
}

//! Appends the named files to `groomed`; false (logged) at the first missing one.
bool add_existing(const std::vector<std::string>& names, std::vector<std::string>& groomed) {
  for (const auto& name : names) {
    if (!QFile::exists(QString::fromStdString(name))) {
      ZV_LOG_ERROR("{}", "File does not exist: " + name);
      return false;
    }
    groomed.push_back(name);
  }
  return true;
}

}  // namespace

bool Session::load_light_project(QString filename) {
  std::cerr << "Loading old XML parameter file...\n";
  is_light_project_ = true;

  LightProjectFile file;
  const bool parsed = file.read(filename.toStdString());
  // A domain count that is not a whole number of at least 1 cannot divide the lists.
  const int domains_per_shape = parsed ? file.domains_per_shape() : 0;
  // A file that could not be parsed reaches this with a count of 0, so both failures share one
  // message; the parser's refusal is added when it gave one.
  if (!parsed || domains_per_shape < 1) {
    QString text = "Error: Invalid parameter file" + filename;
    if (!file.refusal().empty()) {
      text += "\n" + QString::fromStdString(file.refusal());
    }
    dialogs().critical("ZorvaneStudio", text);
    return false;
  }

  const LightProjectLists lists = light_project_lists(file);
  // Checked before the domain names are made: one name per domain of a count such as
  // 2147483647 would take gigabytes.
  if (!light_project_domains_fit(domains_per_shape, lists)) {
    ZV_LOG_ERROR("Error, domains_per_shape is {} but {} local particle files are listed", domains_per_shape,
                 lists.local.size());
    return false;
  }

  std::vector<std::string> domain_names;
  // The domains are named by their numbers: a count of 2 gives "0" and "1".
  for (int i = 0; i < domains_per_shape; i++) {
    domain_names.push_back(std::to_string(i));
  }
  project_->set_domain_names(domain_names);

  const std::vector<std::string>& local_point_files = lists.local;
  const std::vector<std::string>& world_point_files = lists.world;
  const bool local_given = lists.local_given;
  std::vector<std::string> groomed_files;

  // Groomed files of either kind need the local particle files they belong to.
  const auto add_groomed = [&](const char* key) {
    const auto files = file.words(key);
    // A key that lists nothing is no error, which lets a project come without groomed files.
    if (files.empty()) {
      return true;
    }
    if (!local_given) {
      ZV_LOG_ERROR("Error, {} specified, but not local_particle_files", key);
      return false;
    }
    return add_existing(files, groomed_files);
  };
  // Both keys append to the same list, distance transforms first, and the first failure ends the
  // load.
  if (!add_groomed("distance_transform_files") || !add_groomed("mesh_files")) {
    return false;
  }
  // Groomed files are counted per domain, like particle files: 3 shapes of 2 domains need 6 of
  // each. An empty list passes. The equal counts let the loaders below use the same index for
  // files of the same shape.
  if (!groomed_files.empty() && groomed_files.size() != local_point_files.size()) {
    ZV_LOG_ERROR("{}", "Error, mismatch in number of distance_transforms and particle files");
    return false;
  }
  if (local_point_files.size() != world_point_files.size()) {
    ZV_LOG_ERROR("{}", "Error, mismatch in number of local and world particle files");
    return false;
  }

  // Every check of the lists is done by now, so a file refused above has added no shapes. Points
  // go first: they create the shapes, and the groomed files then attach to the same ones by index.
  load_point_files(local_point_files, world_point_files, domains_per_shape);
  load_groomed_files(groomed_files, domains_per_shape);

  set_display_mode(DisplayMode::Reconstructed);
  set_tool_state(Session::ANALYSIS_C);
  std::cerr << "Old XML parameter file loaded\n";
  return true;
}

// Splits the flat lists into runs of domains_per_shape files, one run per shape. Read failures are
// logged and do not change the result, which is true in every case.
bool Session::load_point_files(std::vector<std::string> local_point_files,
                               std::vector<std::string> world_point_files, int domains_per_shape) {
  // At least 1, since it divides the list size below.
  const size_t d = static_cast<size_t>(std::max(1, domains_per_shape));
  // Whole shapes only: 6 files with 2 domains give 3 shapes, and shape 1 takes files 2 and 3.
  const size_t count = local_point_files.size() / d;
  for (size_t i = 0; i < count; i++) {
    // A subject and a shape are made only past the end of shapes_, and are appended together;
    // existing shapes are reused by position.
    if (i >= shapes_.size()) {
      auto subject = std::make_shared<Subject>();
      subject->set_number_of_domains(static_cast<int>(d));
      auto shape = std::make_shared<Shape>();
      shape->set_mesh_manager(mesh_manager_);
      shape->set_subject(subject);
      project_->get_subjects().push_back(subject);
      shapes_.push_back(shape);
    }
    auto shape = shapes_[i];
    // The shape is named after the world file of its first domain; the bounds test leaves the name
    // empty if the world list is shorter.
    const std::string name = i * d < world_point_files.size() ? shape_name(world_point_files[i * d]) : "";

    // A file that cannot be read is reported and the rest of the population still loads.
    const auto local = slice(local_point_files, i * d, d);
    const auto world = slice(world_point_files, i * d, d);
    // The reader's reason (the file and line it could not read) follows the file names.
    std::string reason;
    bool imported = false;
    try {
      imported = shape->import_local_point_files(local);
    } catch (const std::exception& e) {
      reason = std::string(" (") + e.what() + ")";
    }
    if (!imported) {
      ZV_LOG_ERROR("{}", "Unable to load point files: " + join(local) + reason);
    }
    // Both are reset for the second import. A leftover reason would be blamed on the world files,
    // and a leftover true would hide an exception thrown while reading them.
    reason.clear();
    imported = false;
    try {
      imported = shape->import_global_point_files(world);
    } catch (const std::exception& e) {
      reason = std::string(" (") + e.what() + ")";
    }
    if (!imported) {
      ZV_LOG_ERROR("{}", "Unable to load point files: " + join(world) + reason);
    }
    shape->set_annotations({name, name, name, name}, true);
  }

  project_->update_subjects();
  // One announcement for the whole batch, after the loop, so listeners see all the shapes; an
  // empty list changed nothing and stays quiet.
  if (!local_point_files.empty()) {
    announce(SessionChange::shapes | SessionChange::particles);
  }
  return true;
}

// Uses the same split by domain as load_point_files. After that call, with lists of equal length,
// shape i already exists and receives its groomed files here; with no shapes yet, they are
// created.
void Session::load_groomed_files(std::vector<std::string> file_names, int domains_per_shape) {
  const size_t d = static_cast<size_t>(std::max(1, domains_per_shape));
  const size_t count = file_names.size() / d;
  for (size_t i = 0; i < count; i++) {
    if (i >= shapes_.size()) {
      auto subject = std::make_shared<Subject>();
      auto shape = std::make_shared<Shape>();
      shape->set_mesh_manager(mesh_manager_);
      shape->set_subject(subject);
      project_->get_subjects().push_back(subject);
      shapes_.push_back(shape);
    }
    auto shape = shapes_[i];
    // The first domain's file name without its folder. It is passed to set_annotations after the
    // name taken from the world file, when both lists are given.
    std::string name = file_names[i * d];
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
      name = name.substr(slash + 1);
    }
    shape->set_annotations({name, name, name, name}, true);
    // All d files of the subject, in domain order: with 2 domains, subject 1 gets files 2 and 3.
    shape->get_subject()->set_groomed_filenames(slice(file_names, i * d, d));
  }

  project_->update_subjects();
  if (!file_names.empty()) {
    announce(SessionChange::shapes | SessionChange::groomed_files);
  }
}

}  // namespace zorvane
