#pragma once

#include <vtkSmartPointer.h>

#include <string>
#include <vector>

#include "Project/DomainType.h"
#include "Project/StringMap.h"

class vtkTransform;

namespace zorvane {

class Project;
class Subject;

//! Conversions between a subject and its row in a project file (column key to text),
//! shared by the JSON and the spreadsheet formats.
class ProjectUtils {
 public:
  //! The subject's row. Throws std::invalid_argument when the subject's file or
  //! transform lists do not fit the project's domain names.
  static StringMap convert_subject_to_map(Project* project, Subject* subject);
  //! The same, with the answer of `Project::get_fixed_subjects_present` given: callers
  //! that convert every subject ask it once rather than once per subject.
  static StringMap convert_subject_to_map(Project* project, Subject* subject, bool fixed_subjects_present);

  //! Domain names implied by a row's keys: the input columns, else the groomed
  //! columns, else the single name "1".
  static std::vector<std::string> determine_domain_names(const std::vector<std::string>& keys);
  //! Sets the project's original and groomed domain types from a row's columns.
  static void determine_domain_types(Project* project, const StringMap& row);
  //! Mesh when the name ends with a mesh extension, image otherwise.
  static DomainType determine_domain_type(const std::string& filename);

  static std::vector<std::string> get_input_prefixes();
  static std::vector<std::string> get_groomed_prefixes();

  //! Per domain name, the texts of the columns prefix + domain name, with backslashes
  //! turned into forward slashes.
  static std::vector<std::string> get_values(const std::vector<std::string>& prefixes,
                                             const std::vector<std::string>& domain_names, const StringMap& row);
  static std::vector<std::vector<double>> get_transforms(const std::string& prefix,
                                                         const std::vector<std::string>& domain_names,
                                                         const StringMap& row);
  //! Columns beginning with one of the prefixes, keyed by the rest of the column key.
  static StringMap get_value_map(const std::vector<std::string>& prefixes, const StringMap& row);
  //! Columns whose keys begin with none of the reserved prefixes.
  static StringMap get_extra_columns(const StringMap& row);

  static bool starts_with(const std::string& text, const std::string& prefix);
  //! The numbers in fixed form with six decimals, separated by single blanks.
  static std::string transform_to_string(const std::vector<double>& values);
  //! The numbers of a transform's text as the project's reader takes them: read in the
  //! classic locale up to the first text that is no number.
  static std::vector<double> transform_from_string(const std::string& text);

  static std::vector<std::string> convert_domain_types(const std::vector<DomainType>& domain_types);
  static std::vector<std::string> convert_groomed_domain_types(const std::vector<DomainType>& domain_types);

  //! 16 values: the 4x4 matrix row by row; 12 values: the translation in 9 to 11;
  //! any other count: the identity.
  static vtkSmartPointer<vtkTransform> convert_transform(const std::vector<double>& values);
  static std::vector<double> convert_transform(vtkSmartPointer<vtkTransform> transform);

  //! The domain name written for landmark list `index`: the project's domain name at
  //! that index, or index + 1 as decimal text (with a warning) when there is none.
  //! Both project writers call it once per non-empty list.
  static std::string get_landmark_list_domain_name(const std::vector<std::string>& domain_names, int index);
};

//! Puts one file column per domain into the row (prefix + "_" + domain name).
void assign_keys(StringMap& row, const std::vector<std::string>& prefixes, const std::vector<std::string>& filenames,
                 const std::vector<std::string>& domain_names);

//! Puts one transform column per transform into the row; the entry past the last
//! domain goes under prefix + "_global".
void assign_transforms(StringMap& row, const std::string& prefix, const std::vector<std::vector<double>>& transforms,
                       const std::vector<std::string>& domain_names);

}  // namespace zorvane
