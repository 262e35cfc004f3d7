/*
 * Fills a Project from the rows of column names and texts that a concrete reader has parsed.
 * load_subjects has to run first: it sets the domain names, by which load_landmark_definitions
 * places its rows and whose count decides the key under which load_parameters stores a group.
 * ProjectUtils resolves the column names, while transforms are parsed and checked here, so that a
 * damaged one stops the load with std::invalid_argument.
 */
#include "Project/ProjectReader.h"

#include "Utils/StringUtils.h"
#include "Utils/TransformChecks.h"
#include <vnl/vnl_matrix_fixed.h>

#include <cmath>
#include <locale>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "Project/Project.h"
#include "Project/ProjectUtils.h"
#include "Project/Variant.h"

namespace zorvane {

namespace {

//! The transform stored in a column, as `ProjectUtils::get_transforms` reads it: empty
//! for a blank text, else its numbers. Refused with std::invalid_argument, naming the
//! subject and the column, unless the text is exactly 12 or 16 finite numbers whose
//! matrix, as it is used (16: the whole matrix; 12: a translation by values 9 to 11),
//! keeps the shape whole. Read leniently, such a text turned into the identity or into a
//! transform that maps the shape onto a point, and was then written back emptied.
std::vector<double> read_transform(const std::string& subject, const std::string& column, const std::string& text) {
  std::istringstream words(text);
  std::vector<double> values;
  std::string word;
  bool numbers = true;
  while (words >> word) {
    std::istringstream number(word);
    number.imbue(std::locale::classic());
    double value = 0.0;
    // The whole word has to be one number: 1.5 passes, while 1.5x and 1,5 leave characters behind
    // and are refused.
    if (!(number >> value) || !(number >> std::ws).eof() || !std::isfinite(value)) {
      numbers = false;
      break;
    }
    values.push_back(value);
  }
  // The flag tells a blank text from one whose first word is bad: both leave no values, but only
  // the blank one means no transform.
  if (values.empty() && numbers) {
    return values;
  }
  const std::string where = "Subject " + subject + ": the transform in column " + column;
  if (!numbers || (values.size() != 12 && values.size() != 16)) {
    throw std::invalid_argument(where + " is not 12 or 16 finite numbers");
  }
  vnl_matrix_fixed<double, 4, 4> matrix;
  matrix.set_identity();
  if (values.size() == 16) {
    for (int i = 0; i < 16; i++) {
      // Row by row: value 7 lands in row 1, column 3, the y translation.
      matrix(i / 4, i % 4) = values[i];
    }
  } else {
    for (int r = 0; r < 3; r++) {
      // The first nine values must be finite numbers too, but they do not enter the matrix, just
      // as in ProjectUtils::convert_transform.
      matrix(r, 3) = values[9 + r];
    }
  }
  if (!isInvertibleTransform(matrix)) {
    throw std::invalid_argument(where + " is singular or not finite");
  }
  return values;
}

//! One transform per domain name that has the column prefix + name, in domain order.
std::vector<std::vector<double>> read_transforms(const std::string& subject, const std::string& prefix,
                                                 const std::vector<std::string>& domain_names, const StringMap& row) {
  std::vector<std::vector<double>> transforms;
  for (const auto& name : domain_names) {
    auto found = row.find(prefix + name);
    if (found != row.end()) {
      // A blank column still adds an empty entry, so the transforms after it keep their place.
      transforms.push_back(read_transform(subject, found->first, found->second));
    }
  }
  return transforms;
}

}  // namespace

void ProjectReader::load_subjects(StringMapList rows) {
  std::vector<std::shared_ptr<Subject>> subjects;
  for (const auto& row : rows) {
    auto subject = std::make_shared<Subject>();

    project_.set_domain_names(ProjectUtils::determine_domain_names(get_keys(row)));
    // Needs the domain names just set. The contour types found here matter later:
    // Project::update_subjects rebuilds the others from the file names.
    ProjectUtils::determine_domain_types(&project_, row);
    const auto domain_names = project_.get_domain_names();
    subject->set_number_of_domains(static_cast<int>(domain_names.size()));

    subject->set_original_filenames(ProjectUtils::get_values(ProjectUtils::get_input_prefixes(), domain_names, row));
    subject->set_groomed_filenames(ProjectUtils::get_values(ProjectUtils::get_groomed_prefixes(), domain_names, row));
    subject->set_landmarks_filenames(ProjectUtils::get_values({"landmarks_file_"}, domain_names, row));
    subject->set_constraints_filenames(ProjectUtils::get_values({"constraints_"}, domain_names, row));
    // Both prefixes are stripped into one map, which ProjectUtils writes back with image_: a
    // column feature_x returns as image_x.
    subject->set_feature_filenames(ProjectUtils::get_value_map({"image_", "feature_"}, row));
    subject->set_group_values(ProjectUtils::get_value_map({"group_"}, row));
    subject->set_local_particle_filenames(ProjectUtils::get_values({"local_particles_"}, domain_names, row));
    subject->set_world_particle_filenames(ProjectUtils::get_values({"world_particles_"}, domain_names, row));
    subject->set_extra_values(ProjectUtils::get_extra_columns(row));
    subject->set_table_values(row);

    std::string name;
    if (contains(row, "name")) {
      name = row.at("name");
    }
    if (contains(row, "fixed")) {
      subject->set_fixed(static_cast<bool>(Variant(row.at("fixed"))));
    }
    // The first original, groomed or local particle file gives the name, in that order; with none
    // of them the display name stays empty.
    if (name.empty()) {
      const auto originals = subject->get_original_filenames();
      const auto groomed = subject->get_groomed_filenames();
      const auto locals = subject->get_local_particle_filenames();
      if (!originals.empty()) {
        name = StringUtils::getBaseFilenameWithoutExtension(originals[0]);
      } else if (!groomed.empty()) {
        name = StringUtils::getBaseFilenameWithoutExtension(groomed[0]);
      } else if (!locals.empty()) {
        name = StringUtils::getBaseFilenameWithoutExtension(locals[0]);
      }
    }
    subject->set_display_name(name);

    // The transforms are read once the name is known, so that a refusal can name the subject.
    const std::string named = name.empty() ? "#" + std::to_string(subjects.size() + 1) : name;
    auto alignment_names = domain_names;
    // The global transform goes last, after one per domain, which is where assign_transforms
    // expects it.
    if (domain_names.size() >= 2) {
      alignment_names.push_back("global");
    }
    subject->set_groomed_transforms(read_transforms(named, "alignment_", alignment_names, row));
    subject->set_procrustes_transforms(read_transforms(named, "procrustes_", domain_names, row));

    std::string notes;
    if (contains(row, "notes")) {
      notes = row.at("notes");
    }
    subject->set_notes(notes);

    subjects.push_back(subject);
  }
  // Handed over once, after the last row, because set_subjects recomputes everything derived from
  // the subjects. It throws std::invalid_argument if a subject has files of some kind but not one
  // per domain.
  project_.set_subjects(subjects);
}

void ProjectReader::load_landmark_definitions(StringMapList rows) {
  const auto domain_names = project_.get_domain_names();
  // One list per domain, at the domain's index; a domain without landmarks keeps an empty list.
  std::vector<std::vector<LandmarkDefinition>> definitions(domain_names.size());

  auto text = [](const StringMap& row, const std::string& key) {
    auto it = row.find(key);
    return it == row.end() ? std::string() : it->second;
  };

  for (const auto& row : rows) {
    LandmarkDefinition definition;
    definition.domain_id_ = -1;
    definition.landmark_id_ = -1;
    definition.name_ = text(row, "name");
    definition.domain_ = text(row, "domain");
    for (size_t i = 0; i < domain_names.size(); i++) {
      if (domain_names[i] == definition.domain_) {
        definition.domain_id_ = static_cast<int>(i);
        break;
      }
    }
    if (definition.domain_id_ < 0) {
      continue;
    }
    // Only the exact text "true" shows the landmark; a missing column or "True" hides it.
    definition.visible_ = text(row, "visible") == "true";
    definition.color_ = text(row, "color");
    definition.comment_ = text(row, "comment");
    definitions[definition.domain_id_].push_back(definition);
  }
  project_.set_landmark_definitions(definitions);
}

void ProjectReader::load_parameters() {
  // A group the file lacks comes back empty and is stored that way, replacing what the project
  // held under the empty domain name.
  for (const auto& name : {"optimize", "studio", "project", "analysis", "quillnet"}) {
    load_parameter(name, get_parameters(name));
  }
  Project::ParameterMap groom;
  for (const auto& [domain_name, values] : get_multi_parameters("groom")) {
    groom[domain_name] = Parameters(values);
  }
  // An empty map changes nothing here, since only the entries present are set.
  project_.set_parameter_map("groom", groom);
}

void ProjectReader::load_parameter(std::string name, StringMap values) {
  project_.set_parameters(name, Parameters(values), "");
}

// Keeps the row's column order, which determine_domain_names turns into the domain order.
std::vector<std::string> ProjectReader::get_keys(const StringMap& row) {
  std::vector<std::string> keys;
  keys.reserve(row.size());
  for (const auto& entry : row) {
    keys.push_back(entry.first);
  }
  return keys;
}

bool ProjectReader::contains(const StringMap& row, const std::string& key) { return row.find(key) != row.end(); }

}  // namespace zorvane
