#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Project/StringMap.h"

namespace zorvane {

//! One row of a project: per domain the input, groomed, particle, landmark and
//! constraint files, the grooming and Procrustes transforms, and the subject's
//! display name, notes, fixed flag, features, groups, extra and table values.
class Subject {
 public:
  using StringList = std::vector<std::string>;
  using TransformList = std::vector<std::vector<double>>;

  int get_number_of_domains() const { return number_of_domains_; }
  void set_number_of_domains(int number_of_domains) { number_of_domains_ = number_of_domains; }

  std::string get_display_name() const { return display_name_; }
  //! Also writes the table value "name".
  void set_display_name(const std::string& display_name);

  bool is_fixed() const { return fixed_; }
  void set_fixed(bool fixed) { fixed_ = fixed; }

  StringList get_original_filenames() const { return original_filenames_; }
  void set_original_filenames(const StringList& filenames) { original_filenames_ = filenames; }
  StringList get_groomed_filenames() const { return groomed_filenames_; }
  void set_groomed_filenames(const StringList& filenames) { groomed_filenames_ = filenames; }
  StringList get_local_particle_filenames() const { return local_particle_filenames_; }
  void set_local_particle_filenames(const StringList& filenames) { local_particle_filenames_ = filenames; }
  StringList get_world_particle_filenames() const { return world_particle_filenames_; }
  void set_world_particle_filenames(const StringList& filenames) { world_particle_filenames_ = filenames; }
  StringList get_landmarks_filenames() const { return landmarks_filenames_; }
  void set_landmarks_filenames(const StringList& filenames) { landmarks_filenames_ = filenames; }
  StringList get_constraints_filenames() const { return constraints_filenames_; }
  void set_constraints_filenames(const StringList& filenames) { constraints_filenames_ = filenames; }

  TransformList get_groomed_transforms() const { return groomed_transforms_; }
  void set_groomed_transforms(const TransformList& transforms) { groomed_transforms_ = transforms; }
  //! Grows the list to index + 1 entries when needed (new entries empty), then replaces entry index.
  void set_groomed_transform(int index, const std::vector<double>& transform);
  TransformList get_procrustes_transforms() const { return procrustes_transforms_; }
  void set_procrustes_transforms(const TransformList& transforms) { procrustes_transforms_ = transforms; }

  StringMap get_feature_filenames() const { return feature_filenames_; }
  void set_feature_filenames(const StringMap& feature_filenames) { feature_filenames_ = feature_filenames; }
  StringMap get_group_values() const { return group_values_; }
  void set_group_values(const StringMap& group_values) { group_values_ = group_values; }
  //! The value of one group; a group the subject lacks is added with an empty value.
  std::string get_group_value(const std::string& group_name);
  StringMap get_extra_values() const { return extra_values_; }
  void set_extra_values(const StringMap& extra_values) { extra_values_ = extra_values; }
  StringMap get_table_values() const { return table_values_; }
  void set_table_values(const StringMap& table_values) { table_values_ = table_values; }

  //! Replaces every file name the subject holds by `rewrite` of it: the original,
  //! groomed, local and world particle, landmark, constraint and feature files (the lists
  //! keep their order, the features their names). One place that knows them all, for
  //! whoever moves a subject's files between relative and absolute names.
  void rewrite_file_names(const std::function<std::string(const std::string&)>& rewrite);

  std::string get_notes() const { return notes_; }
  //! Also writes the table value "notes".
  void set_notes(const std::string& notes);

 private:
  int number_of_domains_ = 0;
  std::string display_name_;
  bool fixed_ = false;
  StringList original_filenames_;
  StringList groomed_filenames_;
  StringList local_particle_filenames_;
  StringList world_particle_filenames_;
  StringList landmarks_filenames_;
  StringList constraints_filenames_;
  TransformList groomed_transforms_;
  TransformList procrustes_transforms_;
  StringMap feature_filenames_;
  StringMap group_values_;
  StringMap extra_values_;
  StringMap table_values_;
  std::string notes_;
};

}  // namespace zorvane
