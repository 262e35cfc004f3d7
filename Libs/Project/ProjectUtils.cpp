/*
 * Translates between a Subject and its row of column names and texts. A per-domain column is named
 * by a prefix and a domain name, such as shape_A, so reading starts with determine_domain_names,
 * whose result, stored in the project, guides determine_domain_types and get_values. Writing goes
 * through convert_subject_to_map, which builds the same names with assign_keys and
 * assign_transforms and refuses lists that do not fit the domain count. The remaining functions
 * convert transforms between text, number lists and VTK objects.
 */
#include "Project/ProjectUtils.h"

#include "Common/Logging.h"
#include "Mesh/Mesh.h"
#include "Utils/StringUtils.h"
#include <fmt/format.h>
#include <vtkMatrix4x4.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>

#include <algorithm>
#include <locale>
#include <sstream>
#include <stdexcept>

#include "Project/Project.h"
#include "Project/Subject.h"

namespace zorvane {

namespace {

// These columns define the domains: what follows the prefix is the domain name.
const std::vector<std::string> input_prefixes{"segmentation_", "shape_", "mesh_", "contour_"};
const std::vector<std::string> groomed_prefixes{"groomed_", "groomed_contour_"};

// A column whose key begins with any of these belongs to the project's own columns and
// is never an extra value. The first three are prefixes too: "names" and "fixed_size"
// are reserved like "name" and "fixed".
const std::vector<std::string> reserved_prefixes{
    "name", "notes", "fixed",
    "segmentation_", "shape_", "mesh_", "contour_", "groomed_", "groomed_contour_",
    "landmarks_file_", "constraints_", "alignment_", "procrustes_",
    "image_", "feature_", "group_", "local_particles", "world_particles"};

//! The entries of row whose key is one of the prefixes followed by name, in row order
//! (each prefix names at most one key). Looked up rather than scanned, so that reading
//! a row is linear in its number of columns.
std::vector<StringMap::const_iterator> find_keys(const std::vector<std::string>& prefixes, const std::string& name,
                                                 const StringMap& row) {
  std::vector<StringMap::const_iterator> found;
  for (const auto& prefix : prefixes) {
    auto it = row.find(prefix + name);
    // Keeps a column from being returned twice when the caller lists a prefix twice.
    if (it != row.end() && std::find(found.begin(), found.end(), it) == found.end()) {
      found.push_back(it);
    }
  }
  // Sorting by column position makes the result independent of the order of the prefixes.
  // get_input_prefixes and determine_domain_types list them differently, yet the file names and
  // the types come out in the same order.
  std::sort(found.begin(), found.end(),
            [&row](StringMap::const_iterator a, StringMap::const_iterator b) { return a - row.begin() < b - row.begin(); });
  return found;
}

// For one landmark file in a two-domain project the text ends in "mismatch (1 vs 2)".
std::string mismatch_message(const std::string& prefix, size_t count, size_t domains) {
  return prefix + " filenames and number of domains mismatch (" + std::to_string(count) + " vs " +
         std::to_string(domains) + ")";
}

}  // namespace

// Scans all subjects for the fixed flag on every call. A loop over the subjects should ask once
// and use the overload below, as Project::update_subjects does.
StringMap ProjectUtils::convert_subject_to_map(Project* project, Subject* subject) {
  return convert_subject_to_map(project, subject, project->get_fixed_subjects_present());
}

StringMap ProjectUtils::convert_subject_to_map(Project* project, Subject* subject, bool fixed_subjects_present) {
  const auto domain_names = project->get_domain_names();
  StringMap row;
  row["name"] = subject->get_display_name();
  // The column is written for every subject or for none, so that an unfixed subject says "false"
  // when another one is fixed.
  if (fixed_subjects_present) {
    row["fixed"] = subject->is_fixed() ? "true" : "false";
  }
  row["notes"] = subject->get_notes();

  // Without known domain types the files are still written, under the family word
  // of a plain shape; dropping them would lose every other subject's files because
  // the types are taken from the first subject alone.
  const auto original_filenames = subject->get_original_filenames();
  auto input_words = convert_domain_types(project->get_original_domain_types());
  if (input_words.empty() && !original_filenames.empty()) {
    input_words = {"shape"};
  }
  // Throws std::invalid_argument unless there are no files or exactly one per domain; the same
  // holds for each list of files below.
  assign_keys(row, input_words, original_filenames, domain_names);

  for (const auto& [name, filename] : subject->get_feature_filenames()) {
    row["image_" + name] = filename;
  }
  for (const auto& [name, value] : subject->get_group_values()) {
    row["group_" + name] = value;
  }

  assign_keys(row, {"landmarks_file"}, subject->get_landmarks_filenames(), domain_names);
  assign_keys(row, {"constraints"}, subject->get_constraints_filenames(), domain_names);

  const auto groomed_filenames = subject->get_groomed_filenames();
  // Same fallback as for the originals: without known types the files are written under the plain
  // groomed word.
  auto groomed_words = convert_groomed_domain_types(project->get_groomed_domain_types());
  if (groomed_words.empty() && !groomed_filenames.empty()) {
    groomed_words = {"groomed"};
  }
  assign_keys(row, groomed_words, groomed_filenames, domain_names);

  assign_keys(row, {"local_particles"}, subject->get_local_particle_filenames(), domain_names);
  assign_keys(row, {"world_particles"}, subject->get_world_particle_filenames(), domain_names);

  assign_transforms(row, "alignment", subject->get_groomed_transforms(), domain_names);
  assign_transforms(row, "procrustes", subject->get_procrustes_transforms(), domain_names);

  // Written last, so an extra value whose key equals a column set above replaces it. Values from
  // get_extra_columns cannot do so, as it leaves out the reserved prefixes.
  for (const auto& [key, value] : subject->get_extra_values()) {
    row[key] = value;
  }
  return row;
}

// The names follow the column order: the keys name, shape_B, shape_A give B, A. That order then
// indexes the domains in file lists, types and landmark lists.
std::vector<std::string> ProjectUtils::determine_domain_names(const std::vector<std::string>& keys) {
  std::vector<std::string> names;
  for (const auto& key : keys) {
    for (const auto& prefix : input_prefixes) {
      if (starts_with(key, prefix)) {
        names.push_back(key.substr(prefix.size()));
        break;
      }
    }
  }
  // Groomed columns name the domains only when no input column does; otherwise a project holding
  // both would count each domain twice.
  if (names.empty()) {
    const std::string groomed = "groomed_";
    for (const auto& key : keys) {
      if (starts_with(key, groomed)) {
        names.push_back(key.substr(groomed.size()));
      }
    }
  }
  // A row without any shape column still gets one domain, named as in a new Project, so the result
  // is never empty.
  if (names.empty()) {
    names.push_back("1");
  }
  return names;
}

// The project's domain names must be set from the same row before this call, since columns are
// looked up by them. A domain without a matching column adds no type.
void ProjectUtils::determine_domain_types(Project* project, const StringMap& row) {
  const auto domain_names = project->get_domain_names();
  std::vector<DomainType> original_types;
  for (const auto& name : domain_names) {
    for (const auto& match : find_keys({"segmentation_", "mesh_", "contour_", "shape_"}, name, row)) {
      const std::string& key = match->first;
      if (starts_with(key, "segmentation_")) {
        original_types.push_back(DomainType::Image);
      } else if (starts_with(key, "mesh_")) {
        original_types.push_back(DomainType::Mesh);
      } else if (starts_with(key, "contour_")) {
        original_types.push_back(DomainType::Contour);
      } else {
        // The prefix shape_ says nothing about the kind of file, so the file name decides.
        original_types.push_back(determine_domain_type(match->second));
      }
    }
  }
  project->set_original_domain_types(original_types);

  std::vector<DomainType> groomed_types;
  for (const auto& name : domain_names) {
    for (const auto& match : find_keys({"groomed_contour_", "groomed_"}, name, row)) {
      // The longer prefix has to be tested, because groomed_ begins both kinds of column.
      groomed_types.push_back(starts_with(match->first, "groomed_contour_") ? DomainType::Contour
                                                                           : determine_domain_type(match->second));
    }
  }
  project->set_groomed_domain_types(groomed_types);
}

// The letter case of the file name does not matter. An ending that is not a mesh type is not
// refused but counts as an image, and a contour is never reported, so callers must know contours
// from the column prefix.
DomainType ProjectUtils::determine_domain_type(const std::string& filename) {
  const std::string lower = StringUtils::toLower(filename);
  for (const auto& extension : Mesh::getSupportedTypes()) {
    if (StringUtils::hasSuffix(lower, extension)) {
      return DomainType::Mesh;
    }
  }
  return DomainType::Image;
}

std::vector<std::string> ProjectUtils::get_input_prefixes() { return input_prefixes; }

std::vector<std::string> ProjectUtils::get_groomed_prefixes() { return groomed_prefixes; }

// Values come domain by domain, and within a domain in column order. A missing column adds
// nothing, while an empty text is kept as an entry.
std::vector<std::string> ProjectUtils::get_values(const std::vector<std::string>& prefixes,
                                                  const std::vector<std::string>& domain_names,
                                                  const StringMap& row) {
  std::vector<std::string> values;
  for (const auto& name : domain_names) {
    for (const auto& match : find_keys(prefixes, name, row)) {
      // Backslashes become slashes, so names written with Windows separators also work on other
      // platforms.
      values.push_back(StringUtils::replace_string(match->second, "\\", "/"));
    }
  }
  return values;
}

std::vector<std::vector<double>> ProjectUtils::get_transforms(const std::string& prefix,
                                                              const std::vector<std::string>& domain_names,
                                                              const StringMap& row) {
  std::vector<std::vector<double>> transforms;
  for (const auto& text : get_values({prefix}, domain_names, row)) {
    transforms.push_back(transform_from_string(text));
  }
  return transforms;
}

// Reads numbers up to the first text that is not one: "1 2 x 4" gives 1 and 2. Neither the count
// nor the values are checked here; the project reader does that in its own read_transform.
std::vector<double> ProjectUtils::transform_from_string(const std::string& text) {
  std::istringstream stream(text);
  // The classic locale keeps the point as the decimal sign, whatever the global locale is.
  stream.imbue(std::locale::classic());
  std::vector<double> transform;
  double value = 0;
  while (stream >> value) {
    transform.push_back(value);
  }
  return transform;
}

StringMap ProjectUtils::get_value_map(const std::vector<std::string>& prefixes, const StringMap& row) {
  StringMap map;
  for (const auto& [key, value] : row) {
    for (const auto& prefix : prefixes) {
      if (starts_with(key, prefix)) {
        // When two prefixes leave the same name, the later column wins: image_x followed by
        // feature_x keeps the value of feature_x.
        map[key.substr(prefix.size())] = value;
      }
    }
  }
  return map;
}

// The keys stay whole, unlike in get_value_map, so convert_subject_to_map can write the columns
// back under their own names.
StringMap ProjectUtils::get_extra_columns(const StringMap& row) {
  StringMap extra;
  for (const auto& [key, value] : row) {
    bool reserved = false;
    for (const auto& prefix : reserved_prefixes) {
      reserved = reserved || starts_with(key, prefix);
    }
    if (!reserved) {
      extra[key] = value;
    }
  }
  return extra;
}

bool ProjectUtils::starts_with(const std::string& text, const std::string& prefix) {
  // A text shorter than the prefix compares unequal, and position 0 is valid even for an empty
  // text, so no length check is needed.
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string ProjectUtils::transform_to_string(const std::vector<double>& values) {
  std::string text;
  for (size_t i = 0; i < values.size(); i++) {
    if (i > 0) {
      text += " ";
    }
    // Rounded to six decimals with a point: 1 and 0.5 give "1.000000 0.500000". An empty list
    // gives an empty text, which is read back as no transform.
    text += fmt::format("{:.6f}", values[i]);
  }
  return text;
}

// Images and meshes share the word shape, so a column segmentation_1 is written back as shape_1
// and its type is then found from the file name. The words carry no underscore; assign_keys adds
// it.
std::vector<std::string> ProjectUtils::convert_domain_types(const std::vector<DomainType>& domain_types) {
  std::vector<std::string> words;
  for (auto type : domain_types) {
    words.push_back(type == DomainType::Contour ? "contour" : "shape");
  }
  return words;
}

std::vector<std::string> ProjectUtils::convert_groomed_domain_types(const std::vector<DomainType>& domain_types) {
  std::vector<std::string> words;
  for (auto type : domain_types) {
    words.push_back(type == DomainType::Contour ? "groomed_contour" : "groomed");
  }
  return words;
}

vtkSmartPointer<vtkTransform> ProjectUtils::convert_transform(const std::vector<double>& values) {
  auto transform = vtkSmartPointer<vtkTransform>::New();
  transform->Identity();
  if (values.size() == 16) {
    // VTK takes the sixteen numbers row by row, so the translation stands at indices 3, 7 and 11.
    // A list of any size other than 12 or 16 leaves the identity.
    transform->SetMatrix(values.data());
  } else if (values.size() == 12) {
    // The older twelve-number form: only its translation counts.
    transform->Translate(values[9], values[10], values[11]);
  }
  return transform;
}

std::vector<double> ProjectUtils::convert_transform(vtkSmartPointer<vtkTransform> transform) {
  if (!transform) {
    throw std::invalid_argument("null transform");
  }
  transform->Update();
  vtkMatrix4x4* matrix = transform->GetMatrix();
  std::vector<double> values;
  values.reserve(16);
  for (int row = 0; row < 4; row++) {
    for (int column = 0; column < 4; column++) {
      // Element (row, column) ends up at index 4 * row + column, the order the overload above
      // reads. A transform made from twelve numbers therefore comes back as sixteen.
      values.push_back(matrix->GetElement(row, column));
    }
  }
  return values;
}

// A list beyond the known domains gets its number counted from one: with two names, index 2 gives
// "3", the same name Project::update_subjects would add for a third domain.
std::string ProjectUtils::get_landmark_list_domain_name(const std::vector<std::string>& domain_names, int index) {
  if (index >= 0 && index < static_cast<int>(domain_names.size())) {
    return domain_names[index];
  }
  ZV_LOG_WARNING("Landmark list {} has no project domain name, writing it as {}", index, index + 1);
  return std::to_string(index + 1);
}

void assign_keys(StringMap& row, const std::vector<std::string>& prefixes, const std::vector<std::string>& filenames,
                 const std::vector<std::string>& domain_names) {
  // Tested before the domain names, so a subject without files of this kind writes no column and
  // is no error even when there are no domains.
  if (filenames.empty() || prefixes.empty()) {
    return;
  }
  if (domain_names.empty()) {
    throw std::invalid_argument("Empty domains");
  }
  if (filenames.size() != domain_names.size()) {
    throw std::invalid_argument(mismatch_message(prefixes[0], filenames.size(), domain_names.size()));
  }
  for (size_t i = 0; i < domain_names.size(); i++) {
    // With one word per file each domain takes its own: shape and contour with domains A and B
    // give shape_A and contour_B. Otherwise the first word serves all domains, as for
    // landmarks_file.
    const auto& prefix = prefixes.size() == filenames.size() ? prefixes[i] : prefixes[0];
    row[prefix + "_" + domain_names[i]] = filenames[i];
  }
}

void assign_transforms(StringMap& row, const std::string& prefix, const std::vector<std::vector<double>>& transforms,
                       const std::vector<std::string>& domain_names) {
  if (transforms.empty()) {
    return;
  }
  // One transform more than there are domains is allowed: the global one.
  if (transforms.size() != domain_names.size() && transforms.size() != domain_names.size() + 1) {
    throw std::invalid_argument(mismatch_message(prefix, transforms.size(), domain_names.size()));
  }
  for (size_t i = 0; i < transforms.size(); i++) {
    // With domains A and B, three alignment transforms become alignment_A, alignment_B and
    // alignment_global; the index past the last domain gets the global name.
    const std::string name = i < domain_names.size() ? domain_names[i] : "global";
    row[prefix + "_" + name] = ProjectUtils::transform_to_string(transforms[i]);
  }
}

}  // namespace zorvane
