#include "Project/Project.h"

#include "Common/Logging.h"
#include "Mesh/Mesh.h"
#include "Mesh/MeshUtils.h"
#include "Durable/StagedFiles.h"
#include "Utils/StringUtils.h"
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cctype>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>

#include "Project/ExcelProjectReader.h"
#include "Project/ExcelProjectWriter.h"
#include "Project/JsonProjectReader.h"
#include "Project/JsonProjectWriter.h"
#include "Project/ProjectUtils.h"

namespace zorvane {

namespace fs = boost::filesystem;

namespace {

//! The types of the given files, keeping 'C' for every index that had it before:
//! a file name alone never tells a contour from a mesh.
std::vector<DomainType> rebuild_domain_types(const std::vector<std::string>& filenames,
                                             const std::vector<DomainType>& previous) {
  std::vector<DomainType> types;
  for (size_t i = 0; i < filenames.size(); i++) {
    DomainType type = ProjectUtils::determine_domain_type(filenames[i]);
    if (i < previous.size() && previous[i] == DomainType::Contour) {
      type = DomainType::Contour;
    }
    types.push_back(type);
  }
  return types;
}

bool path_exists(const std::string& name) {
  boost::system::error_code error;
  return !name.empty() && fs::exists(fs::path(name), error);
}

//! The format version a file declares in its "project" group; a file without a readable
//! number is taken for the version this build writes.
int read_version(const Parameters& project_parameters) {
  constexpr int unstated = 2;
  const std::string text = project_parameters.get("version", Variant(""));
  std::istringstream stream(text);
  int version = unstated;
  if (stream >> version) {
    return version;
  }
  // A whole number too large for an int is a version from far ahead, not an unstated
  // one: read as the largest, it still draws the newer-version warning.
  std::istringstream words(text);
  std::string word;
  words >> word;
  const size_t sign = !word.empty() && word[0] == '+' ? 1 : 0;
  if (word.size() > sign && std::all_of(word.begin() + static_cast<std::ptrdiff_t>(sign), word.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; })) {
    return std::numeric_limits<int>::max();
  }
  if (!word.empty()) {
    ZV_LOG_WARNING("The project file's version \"{}\" is not a whole number; it is read as version {}", text,
                   unstated);
  }
  return unstated;
}

}  // namespace

Project::Project()
    : default_landmark_colors_{"#ffaf4e", "#74ff7a", "#8fd6ff", "#ff0000", "#ffe900", "#6c00d4",
                               "#0000ff", "#ff5e7a", "#ffffa5", "#ff00ff", "#c27600", "#9f8fff"},
      domain_names_{"1"} {}

bool Project::load(const std::string& filename) {
  filename_ = filename;
  const bool json = StringUtils::hasSuffix(filename, "zvproj");
  const bool workbook = StringUtils::hasSuffix(filename, "xlsx");
  // Before anything is read: the interrupted save may be the one that makes the file.
  const fs::path folder = fs::path(filename).parent_path();
  incomplete_save_.clear();
  // A set whose living owner is putting its files in place is a mix until it ends: not
  // read. One that could not be completed is read with its warning, remembered for the
  // callers that make a result of the files (`get_incomplete_save`), and the load is
  // not reported as done.
  auto recover = [&](const std::string& inside) {
    const auto recovered = StagedFiles::recover(inside);
    if (!recovered.going.empty()) throw std::runtime_error(recovered.going);
    if (incomplete_save_.empty()) incomplete_save_ = recovered.incomplete;
  };
  if (json || workbook) {
    recover(folder.string());
  }
  // Said plainly: the readers would report a missing file as a parse or archive error.
  if ((json || workbook) && !path_exists(filename)) {
    throw std::runtime_error("Project file does not exist: " + filename);
  }
  if (!json && !workbook) {
    throw std::runtime_error("Unsupported project file type: " + filename +
                             ", supported filetypes are xlsx and zvproj");
  }
  bool loaded = false;
  if (json) {
    JsonProjectReader reader(*this);
    loaded = reader.read_project(filename);
  } else {
    ExcelProjectReader reader(*this);
    loaded = reader.read_project(filename);
  }
  version_ = read_version(get_parameters("project", ""));
  // The files the project names may lie in other folders (after a Save As into another
  // folder, output folders beside the project's, a script's run that kept its record
  // beside its particle files): a save left there by an ended process is finished before
  // they are read (they are read after the project, so in time).
  std::set<std::string> named_folders;
  for (const auto& subject : subjects_) {
    for (const auto& names : {subject->get_groomed_filenames(), subject->get_local_particle_filenames(),
                              subject->get_world_particle_filenames(), subject->get_landmarks_filenames(),
                              subject->get_constraints_filenames()}) {
      for (const auto& name : names) {
        if (name.empty()) continue;
        const fs::path file(name);
        const fs::path inside = (file.is_absolute() ? file : folder / file).parent_path();
        if (inside.lexically_normal() != folder.lexically_normal()) {
          named_folders.insert(inside.lexically_normal().string());
        }
      }
    }
  }
  for (const auto& inside : named_folders) {
    recover(inside);
  }
  // What was read may be a mix of two sets: never reported as loaded.
  return loaded && incomplete_save_.empty();
}

bool Project::save(const std::string& filename) {
  filename_ = filename;
  Parameters project_parameters = get_parameters("project", "");
  project_parameters.set("version", Variant(version_));
  set_parameters("project", project_parameters, "");

  update_subjects();

  if (StringUtils::hasSuffix(filename, "zvproj")) {
    return JsonProjectWriter::write_project(*this, filename);
  }
  return ExcelProjectWriter::write_project(*this, filename);
}

bool Project::save_staged(const std::string& filename, StagedFiles& files) {
  bool saved = false;
  // The writer takes the format from the name's ending, which the staged name keeps.
  files.write(filename, [&](const std::string& staged) {
    saved = save(staged);
  });
  filename_ = filename;
  return saved;
}

void Project::set_project_path(const std::string& path) {
  ZV_LOG_DEBUG("Setting project path to {}", path);

  const fs::path old_base = project_path_.empty() ? fs::current_path() : fs::absolute(fs::path(project_path_));
  const fs::path new_base(path);

  // Names that exist are rewritten relative to the new folder; missing ones are kept.
  auto rewrite = [&](const std::string& name) -> std::string {
    if (!path_exists(name)) {
      return name;
    }
    fs::path entry(name);
    if (entry.is_relative()) {
      entry = old_base / entry;
    }
    return fs::relative(fs::canonical(entry), new_base).string();
  };
  for (auto& subject : subjects_) {
    subject->rewrite_file_names(rewrite);
  }

  project_path_ = path;
  fs::current_path(new_base);
}

void Project::set_subjects(const std::vector<std::shared_ptr<Subject>>& subjects) {
  subjects_ = subjects;
  update_subjects();
}

void Project::update_subjects() {
  if (subjects_.empty()) {
    originals_present_ = false;
    groomed_present_ = false;
    particles_present_ = false;
    images_present_ = false;
    return;
  }

  const auto& first = subjects_[0];
  const auto originals = first->get_original_filenames();
  const auto groomed = first->get_groomed_filenames();
  originals_present_ = !originals.empty();
  groomed_present_ = !groomed.empty();
  particles_present_ = !first->get_world_particle_filenames().empty();
  images_present_ = !first->get_feature_filenames().empty();

  original_domain_types_ = rebuild_domain_types(originals, original_domain_types_);
  groomed_domain_types_ = rebuild_domain_types(groomed, groomed_domain_types_);

  while (domain_names_.size() < original_domain_types_.size()) {
    domain_names_.push_back(std::to_string(domain_names_.size() + 1));
  }

  determine_feature_names();

  // Asked once: asking per subject scans every subject for each one.
  const bool fixed_present = get_fixed_subjects_present();
  for (auto& subject : subjects_) {
    subject->set_table_values(ProjectUtils::convert_subject_to_map(this, subject.get(), fixed_present));
  }
}

bool Project::get_fixed_subjects_present() const {
  return std::any_of(subjects_.begin(), subjects_.end(), [](const auto& subject) { return subject->is_fixed(); });
}

void Project::determine_feature_names() {
  if (subjects_.empty()) {
    return;
  }
  const auto& first = subjects_[0];
  feature_names_.clear();
  for (const auto& entry : first->get_feature_filenames()) {
    feature_names_.push_back(entry.first);
  }
  image_names_ = feature_names_;

  const auto originals = first->get_original_filenames();
  for (size_t i = 0; i < original_domain_types_.size(); i++) {
    if (original_domain_types_[i] != DomainType::Mesh || i >= originals.size() || !path_exists(originals[i])) {
      continue;
    }
    try {
      Mesh mesh = MeshUtils::threadSafeReadMesh(originals[i]);
      vtkPointData* point_data = mesh.polyData()->GetPointData();
      std::vector<std::string> names;
      for (int array = 0; array < point_data->GetNumberOfArrays(); array++) {
        const char* name = point_data->GetArrayName(array);
        names.push_back(name ? name : "");
      }
      feature_names_.insert(feature_names_.end(), names.begin(), names.end());
    } catch (const std::exception&) {
      ZV_LOG_ERROR("Unable to read features from mesh: {}", originals[i]);
    }
  }
}

Parameters Project::get_parameters(const std::string& name, const std::string& domain_name) const {
  auto group = parameters_.find(name);
  if (group == parameters_.end()) {
    return Parameters();
  }
  if (group->second.size() == 1) {
    return group->second.begin()->second;
  }
  auto entry = group->second.find(domain_name);
  if (entry == group->second.end()) {
    return Parameters();
  }
  return entry->second;
}

void Project::set_parameters(const std::string& name, const Parameters& parameters, const std::string& domain_name) {
  // A one-domain project keeps its groups under the empty name, whatever domain is named.
  const std::string key = domain_names_.size() == 1 ? std::string() : domain_name;
  parameters_[name][key] = parameters;
}

Project::ParameterMap Project::get_parameter_map(const std::string& name) const {
  ParameterMap map;
  map[""] = get_parameters(name, "");
  for (const auto& domain_name : domain_names_) {
    map[domain_name] = get_parameters(name, domain_name);
  }
  return map;
}

void Project::set_parameter_map(const std::string& name, const ParameterMap& map) {
  for (const auto& [domain_name, parameters] : map) {
    set_parameters(name, parameters, domain_name);
  }
}

void Project::clear_parameters(const std::string& name) { parameters_.erase(name); }

std::vector<std::string> Project::get_headers() const {
  std::vector<std::string> headers;
  if (!subjects_.empty()) {
    for (const auto& entry : subjects_[0]->get_table_values()) {
      headers.push_back(entry.first);
    }
  }
  return headers;
}

std::vector<std::string> Project::get_string_column(const std::string& name) const {
  std::vector<std::string> column;
  for (const auto& subject : subjects_) {
    const auto values = subject->get_table_values();
    auto it = values.find(name);
    if (it != values.end()) {
      column.push_back(it->second);
    }
  }
  return column;
}

std::vector<std::string> Project::get_group_names() const {
  std::vector<std::string> names;
  if (!subjects_.empty()) {
    for (const auto& entry : subjects_[0]->get_group_values()) {
      names.push_back(entry.first);
    }
  }
  return names;
}

std::vector<std::string> Project::get_group_values(const std::string& group_name) const {
  std::set<std::string> values;
  for (const auto& subject : subjects_) {
    const auto groups = subject->get_group_values();
    auto it = groups.find(group_name);
    if (it != groups.end()) {
      values.insert(it->second);
    }
  }
  return std::vector<std::string>(values.begin(), values.end());
}

std::vector<LandmarkDefinition> Project::get_landmarks(int domain_id) const {
  if (domain_id < 0 || domain_id >= static_cast<int>(landmark_definitions_.size())) {
    return {};
  }
  return landmark_definitions_[domain_id];
}

bool Project::get_landmarks_present() const {
  return std::any_of(landmark_definitions_.begin(), landmark_definitions_.end(),
                     [](const auto& list) { return !list.empty(); });
}

void Project::ensure_landmark_list(int domain_id) {
  if (domain_id < 0) {
    throw std::out_of_range("negative landmark domain index " + std::to_string(domain_id));
  }
  if (static_cast<int>(landmark_definitions_.size()) <= domain_id) {
    landmark_definitions_.resize(domain_id + 1);
  }
}

void Project::set_landmarks(int domain_id, const std::vector<LandmarkDefinition>& landmarks) {
  ensure_landmark_list(domain_id);
  landmark_definitions_[domain_id] = landmarks;
}

void Project::new_landmark(int domain_id) {
  // Appended in place: a subject carrying thousands of landmarks adds as many
  // definitions, and copying the list for each would make loading quadratic.
  ensure_landmark_list(domain_id);
  auto& landmarks = landmark_definitions_[domain_id];
  LandmarkDefinition definition;
  definition.domain_id_ = domain_id;
  definition.landmark_id_ = -1;
  definition.name_ = std::to_string(landmarks.size() + 1);
  definition.visible_ = true;
  definition.color_ = default_landmark_colors_[landmarks.size() % default_landmark_colors_.size()];
  landmarks.push_back(definition);
}

std::string Project::get_next_landmark_name(int domain_id) {
  ensure_landmark_list(domain_id);
  return std::to_string(landmark_definitions_[domain_id].size() + 1);
}

std::string Project::get_next_landmark_color(int domain_id) const {
  // A domain without a list has no landmarks yet.
  const size_t count = get_landmarks(domain_id).size();
  return default_landmark_colors_[count % default_landmark_colors_.size()];
}

}  // namespace zorvane
