#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <itkPoint.h>

#include "Project/Parameters.h"

namespace zorvane {

class Optimize;
class Project;
class Subject;

//! The typed view of a project's "optimize" parameter group. The object keeps a copy
//! of the group taken at construction; setters change only that copy, and nothing
//! reaches the project before save_to_project. A key missing from the group reads as
//! its default. Every value is stored as text.
class OptimizeParameters {
 public:
  //! Reads the group and warns once per construction about every key it does not
  //! know; unknown keys are kept and written back by save_to_project.
  explicit OptimizeParameters(std::shared_ptr<Project> project);

  //! Replaces the project's "optimize" group by the whole map, unknown keys included.
  void save_to_project();

  std::vector<int> get_number_of_particles() const;
  void set_number_of_particles(std::vector<int> number_of_particles);
  double get_initial_relative_weighting() const;
  void set_initial_relative_weighting(double value);
  double get_relative_weighting() const;
  void set_relative_weighting(double value);
  double get_starting_regularization() const;
  void set_starting_regularization(double value);
  double get_ending_regularization() const;
  void set_ending_regularization(double value);
  int get_iterations_per_split() const;
  void set_iterations_per_split(int value);
  int get_optimization_iterations() const;
  void set_optimization_iterations(int value);
  bool get_use_geodesic_distance() const;
  void set_use_geodesic_distance(bool value);
  int get_geodesic_cache_multiplier() const;
  void set_geodesic_cache_multiplier(int value);
  //! Never empty: a stored list that reads as empty gives [false].
  std::vector<bool> get_use_normals() const;
  void set_use_normals(std::vector<bool> use_normals);
  double get_normals_strength() const;
  void set_normals_strength(double value);
  bool get_use_procrustes() const;
  void set_use_procrustes(bool value);
  bool get_use_procrustes_scaling() const;
  void set_use_procrustes_scaling(bool value);
  bool get_use_procrustes_rotation_translation() const;
  void set_use_procrustes_rotation_translation(bool value);
  int get_procrustes_interval() const;
  void set_procrustes_interval(int value);
  bool get_use_multiscale() const;
  void set_use_multiscale(bool value);
  int get_multiscale_particles() const;
  void set_multiscale_particles(int value);
  //! May hold "<project>", replaced by the project file's base name.
  std::string get_optimize_output_prefix() const;
  void set_optimize_output_prefix(std::string prefix);
  double get_narrow_band() const;
  void set_narrow_band(double value);
  int get_verbosity() const;
  void set_verbosity(int value);
  bool get_mesh_ffc_mode() const;
  void set_mesh_ffc_mode(bool value);
  bool get_use_landmarks() const;
  void set_use_landmarks(bool value);
  bool get_use_fixed_subjects() const;
  void set_use_fixed_subjects(bool value);
  std::string get_fixed_subjects_column() const;
  void set_fixed_subject_column(std::string column);
  std::string get_fixed_subjects_choice() const;
  void set_fixed_subjects_choice(std::string choice);
  int get_checkpoint_interval() const;
  void set_checkpoint_interval(int value);
  bool get_save_init_splits() const;
  void set_save_init_splits(bool value);
  bool get_keep_checkpoints() const;
  void set_keep_checkpoints(bool value);
  std::vector<std::string> get_field_attributes() const;
  void set_field_attributes(std::vector<std::string> field_attributes);
  std::vector<double> get_field_attribute_weights() const;
  void set_field_attribute_weights(std::vector<double> weights);
  bool get_use_geodesics_to_landmarks() const;
  void set_use_geodesics_to_landmarks(bool value);
  double get_geodesic_to_landmarks_weight() const;
  void set_geodesic_to_landmarks_weight(double value);
  bool get_use_disentangled_ssm() const;
  void set_use_disentangled_ssm(bool value);
  std::string get_particle_format() const;
  void set_particle_format(std::string format);

  //! Configures a new run from the project: every setting of the group, one input per
  //! groomed file of every subject (subject by subject, in domain order), cutting
  //! planes, free-form constraints, prefix transforms, fixed domains, initial particles
  //! and the attribute layout of mesh-based correspondence; writes the run's particle
  //! file names into the subjects. False only when loading was aborted (set_abort_load);
  //! failures are std::invalid_argument or std::runtime_error, and whatever was done
  //! before them stays done. Every numeric value of the group is range-checked first
  //! (std::invalid_argument naming the key), and landmarks used for geodesics must be
  //! finite and near their mesh.
  bool set_up_optimize(Optimize* optimize);

  //! The run's output folder, ending with "/": "optimize_output_prefix" (with
  //! "<project>" replaced by the project file's base name) beside the project file.
  //! Creates the folder; an empty prefix gives the project's folder and creates nothing.
  std::string get_output_prefix();

  //! Starting particles of every input (subject by subject, domain by domain): a fixed
  //! subject keeps its own local particles; every other subject starts from the mean of
  //! the fixed subjects' particles in the aligned frame (each fixed subject's local
  //! particles mapped by its own groomed transform), brought into the subject's frame by
  //! the inverse of its groomed transform.
  std::vector<std::vector<itk::Point<double, 3>>> get_initial_points();

  //! Whether the subject's value in the column "fixed_subjects_column" equals
  //! "fixed_subjects_choice"; false when the column is empty or the subject lacks it.
  bool is_subject_fixed(std::shared_ptr<Subject> subject);

  //! Another thread may set this at any time; a loading run stops before its next subject.
  void set_abort_load(bool value);
  //! Called with the number of subjects loaded so far, once per loaded subject.
  void set_load_callback(const std::function<void(int)>& callback);

 private:
  Parameters params_;
  std::shared_ptr<Project> project_;
  std::function<void(int)> load_callback_;
  std::atomic<bool> abort_load_{false};
};

}  // namespace zorvane
