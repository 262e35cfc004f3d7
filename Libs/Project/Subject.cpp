/*
 * Keeps a subject's display name and notes mirrored in its table values, grows the groomed
 * transform list on demand, and rewrites the stored file names in place.
 */
#include "Project/Subject.h"

#include <stdexcept>

namespace zorvane {

void Subject::set_display_name(const std::string& display_name) {
  display_name_ = display_name;
  // A later set_table_values replaces the whole map, so this entry lasts only if the new map
  // carries it too.
  table_values_["name"] = display_name;
}

void Subject::set_notes(const std::string& notes) {
  notes_ = notes;
  table_values_["notes"] = notes;
}

void Subject::set_groomed_transform(int index, const std::vector<double>& transform) {
  if (index < 0) {
    throw std::out_of_range("negative groomed transform index " + std::to_string(index));
  }
  if (groomed_transforms_.size() <= static_cast<size_t>(index)) {
    groomed_transforms_.resize(index + 1);
  }
  groomed_transforms_[index] = transform;
}

std::string Subject::get_group_value(const std::string& group_name) {
  // operator[] appends an empty value for a group the subject lacks.
  return group_values_[group_name];
}

void Subject::rewrite_file_names(const std::function<std::string(const std::string&)>& rewrite) {
  for (StringList* list : {&original_filenames_, &groomed_filenames_, &local_particle_filenames_,
                           &world_particle_filenames_, &landmarks_filenames_, &constraints_filenames_}) {
    for (auto& name : *list) {
      name = rewrite(name);
    }
  }
  // The ordered map's iterators give read-only access to the pair; it.value() is the way to change
  // a mapped text without touching its key or position.
  for (auto it = feature_filenames_.begin(); it != feature_filenames_.end(); ++it) {
    it.value() = rewrite(it->second);
  }
}

}  // namespace zorvane
