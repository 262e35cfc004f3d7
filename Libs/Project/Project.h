#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Project/DomainType.h"
#include "Project/LandmarkDefinition.h"
#include "Project/Parameters.h"
#include "Project/Subject.h"

namespace zorvane {

class StagedFiles;

//! The content of a project file: subjects, domain names and types, named parameter
//! groups per domain, landmark definitions, and values derived from the first subject.
class Project {
 public:
  using ParameterMap = std::map<std::string, Parameters>;

  Project();

  //! Reads a ".zvproj" or ".xlsx" file (chosen by the name's ending) into this project.
  //! A save of the project's folder that an ended process left half done is first
  //! completed or undone (`StagedFiles::recover`, which says which), and so are those of
  //! the folders of every groomed, particle, landmark and constraint file it names. Throws
  //! std::runtime_error "A save of <file> is putting its new files in place (process
  //! <pid> on <host>); open the project again when it ends" while another process is in
  //! the middle of replacing the files. A save that could not be completed (a folder
  //! that cannot be written, a folder of the set that is not there, a folder whose
  //! records cannot be listed) is read with its warning, see `get_incomplete_save`, and
  //! gives false: what was read may be a mix of two sets.
  bool load(const std::string& filename);
  //! After `load`: the warning of an interrupted save that could not be completed, whose
  //! files are a mix of two sets ("" when there is none). What makes a result of the
  //! project's files refuses such a project.
  const std::string& get_incomplete_save() const { return incomplete_save_; }
  //! Writes the project; names ending in "zvproj" get the JSON form, every other name
  //! the spreadsheet form.
  bool save(const std::string& filename);
  //! The same as one file of the set `files`: the project is written under its staged
  //! name and replaces `filename` when `files` is committed, together with the files
  //! it names (the particle or groomed files of a run).
  bool save_staged(const std::string& filename, StagedFiles& files);

  std::string get_filename() const { return filename_; }
  void set_filename(const std::string& filename) { filename_ = filename; }

  //! Rewrites the subjects' existing file names relative to `path` and makes `path`
  //! the process's working folder.
  void set_project_path(const std::string& path);
  //! The folder last given to `set_project_path`; empty before.
  std::string get_project_path() const { return project_path_; }

  int get_version() const { return version_; }
  int get_supported_version() const { return supported_version_; }

  std::vector<std::shared_ptr<Subject>>& get_subjects() { return subjects_; }
  void set_subjects(const std::vector<std::shared_ptr<Subject>>& subjects);
  int get_number_of_subjects() const { return static_cast<int>(subjects_.size()); }

  //! Recomputes the presence flags, domain types, feature names and every subject's
  //! table values from the subjects (the flags, types and features from the first one).
  void update_subjects();

  bool get_originals_present() const { return originals_present_; }
  bool get_groomed_present() const { return groomed_present_; }
  bool get_particles_present() const { return particles_present_; }
  bool get_images_present() const { return images_present_; }
  bool get_fixed_subjects_present() const;

  std::vector<std::string> get_feature_names() const { return feature_names_; }
  std::vector<std::string> get_image_names() const { return image_names_; }
  void determine_feature_names();

  std::vector<std::string> get_domain_names() const { return domain_names_; }
  void set_domain_names(const std::vector<std::string>& domain_names) { domain_names_ = domain_names; }
  int get_number_of_domains_per_subject() const { return static_cast<int>(domain_names_.size()); }

  std::vector<DomainType> get_original_domain_types() const { return original_domain_types_; }
  void set_original_domain_types(const std::vector<DomainType>& types) { original_domain_types_ = types; }
  std::vector<DomainType> get_groomed_domain_types() const { return groomed_domain_types_; }
  void set_groomed_domain_types(const std::vector<DomainType>& types) { groomed_domain_types_ = types; }

  //! A group that holds exactly one entry answers every domain with it.
  Parameters get_parameters(const std::string& name, const std::string& domain_name = "") const;
  //! In a one-domain project the entry is stored under the empty domain name.
  void set_parameters(const std::string& name, const Parameters& parameters, const std::string& domain_name = "");
  //! The empty name and every domain name, each answered by get_parameters.
  ParameterMap get_parameter_map(const std::string& name) const;
  void set_parameter_map(const std::string& name, const ParameterMap& map);
  void clear_parameters(const std::string& name);

  std::vector<std::string> get_headers() const;
  std::vector<std::string> get_string_column(const std::string& name) const;
  std::vector<std::string> get_group_names() const;
  //! Sorted, without duplicates, over the subjects that have the group.
  std::vector<std::string> get_group_values(const std::string& group_name) const;

  std::vector<LandmarkDefinition> get_landmarks(int domain_id) const;
  std::vector<std::vector<LandmarkDefinition>> get_all_landmark_definitions() const { return landmark_definitions_; }
  void set_landmark_definitions(const std::vector<std::vector<LandmarkDefinition>>& definitions) {
    landmark_definitions_ = definitions;
  }
  bool get_landmarks_present() const;
  void set_landmarks(int domain_id, const std::vector<LandmarkDefinition>& landmarks);
  void new_landmark(int domain_id);
  std::string get_next_landmark_name(int domain_id);
  std::string get_next_landmark_color(int domain_id) const;

 private:
  //! Grows the landmark table until it has a list for the domain.
  void ensure_landmark_list(int domain_id);

  std::vector<std::shared_ptr<Subject>> subjects_;
  std::string filename_;
  std::string incomplete_save_;
  std::string project_path_;
  std::vector<std::string> default_landmark_colors_;
  bool originals_present_ = false;
  bool groomed_present_ = false;
  bool particles_present_ = false;
  bool images_present_ = false;
  std::vector<std::string> feature_names_;
  std::vector<std::string> image_names_;
  std::vector<std::vector<LandmarkDefinition>> landmark_definitions_;
  std::vector<std::string> domain_names_;
  std::vector<DomainType> original_domain_types_;
  std::vector<DomainType> groomed_domain_types_;
  std::map<std::string, ParameterMap> parameters_;
  int supported_version_ = 2;
  int version_ = 2;
};

}  // namespace zorvane
