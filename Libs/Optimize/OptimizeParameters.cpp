#include "Optimize/OptimizeParameters.h"

#include <algorithm>
#include <iterator>

#include "Common/Logging.h"
#include "Project/Project.h"

namespace zorvane {

namespace Keys {
constexpr const char* number_of_particles = "number_of_particles";
constexpr const char* initial_relative_weighting = "initial_relative_weighting";
constexpr const char* relative_weighting = "relative_weighting";
constexpr const char* starting_regularization = "starting_regularization";
constexpr const char* ending_regularization = "ending_regularization";
constexpr const char* iterations_per_split = "iterations_per_split";
constexpr const char* optimization_iterations = "optimization_iterations";
constexpr const char* use_geodesic_distance = "use_geodesic_distance";
constexpr const char* geodesic_cache_multiplier = "geodesic_cache_multiplier";
constexpr const char* use_normals = "use_normals";
constexpr const char* normals_strength = "normals_strength";
constexpr const char* procrustes = "procrustes";
constexpr const char* procrustes_scaling = "procrustes_scaling";
constexpr const char* procrustes_rotation_translation = "procrustes_rotation_translation";
constexpr const char* procrustes_interval = "procrustes_interval";
constexpr const char* multiscale = "multiscale";
constexpr const char* multiscale_particles = "multiscale_particles";
constexpr const char* optimize_output_prefix = "optimize_output_prefix";
constexpr const char* narrow_band = "narrow_band";
constexpr const char* verbosity = "verbosity";
constexpr const char* mesh_ffc_mode = "mesh_ffc_mode";
constexpr const char* use_landmarks = "use_landmarks";
constexpr const char* use_fixed_subjects = "use_fixed_subjects";
constexpr const char* fixed_subjects_column = "fixed_subjects_column";
constexpr const char* fixed_subjects_choice = "fixed_subjects_choice";
constexpr const char* checkpointing_interval = "checkpointing_interval";
constexpr const char* save_init_splits = "save_init_splits";
constexpr const char* keep_checkpoints = "keep_checkpoints";
constexpr const char* field_attributes = "field_attributes";
constexpr const char* field_attribute_weights = "field_attribute_weights";
constexpr const char* use_geodesics_to_landmarks = "use_geodesics_to_landmarks";
constexpr const char* geodesics_to_landmarks_weight = "geodesics_to_landmarks_weight";
constexpr const char* use_disentangled_ssm = "use_disentangled_ssm";
constexpr const char* particle_format = "particle_format";
}  // namespace Keys

namespace {

const char* const known_keys[] = {Keys::number_of_particles,
                                  Keys::initial_relative_weighting,
                                  Keys::relative_weighting,
                                  Keys::starting_regularization,
                                  Keys::ending_regularization,
                                  Keys::iterations_per_split,
                                  Keys::optimization_iterations,
                                  Keys::use_geodesic_distance,
                                  Keys::geodesic_cache_multiplier,
                                  Keys::use_normals,
                                  Keys::normals_strength,
                                  Keys::procrustes,
                                  Keys::procrustes_scaling,
                                  Keys::procrustes_rotation_translation,
                                  Keys::procrustes_interval,
                                  Keys::multiscale,
                                  Keys::multiscale_particles,
                                  Keys::optimize_output_prefix,
                                  Keys::narrow_band,
                                  Keys::verbosity,
                                  Keys::mesh_ffc_mode,
                                  Keys::use_landmarks,
                                  Keys::use_fixed_subjects,
                                  Keys::fixed_subjects_column,
                                  Keys::fixed_subjects_choice,
                                  Keys::checkpointing_interval,
                                  Keys::save_init_splits,
                                  Keys::keep_checkpoints,
                                  Keys::field_attributes,
                                  Keys::field_attribute_weights,
                                  Keys::use_geodesics_to_landmarks,
                                  Keys::geodesics_to_landmarks_weight,
                                  Keys::use_disentangled_ssm,
                                  Keys::particle_format};
static_assert(std::size(known_keys) == 34, "the optimize group has 34 keys");

bool is_known_key(const std::string& key) {
  return std::any_of(std::begin(known_keys), std::end(known_keys), [&](const char* known) { return key == known; });
}

}  // namespace

OptimizeParameters::OptimizeParameters(std::shared_ptr<Project> project) : project_(std::move(project)) {
  params_ = project_->get_parameters("optimize");
  for (const auto& entry : params_.get_map()) {
    if (!is_known_key(entry.first)) {
      // The key is data: it is logged as plain text, never as a pattern.
      Logging::Instance().log_warning("Unknown Optimization parameter: " + entry.first, __LINE__, __FILE__);
    }
  }
}

void OptimizeParameters::save_to_project() { project_->set_parameters("optimize", params_); }

namespace {

//! The stored text, or the default in its stored form, read as T. Copy-initialisation
//! picks the Variant conversion to T itself.
template <typename T>
T read(const Parameters& params, const char* key, const Variant& default_value) {
  T value = params.get(key, default_value);
  return value;
}

}  // namespace

std::vector<int> OptimizeParameters::get_number_of_particles() const {
  return read<std::vector<int>>(params_, Keys::number_of_particles, std::vector<int>{128});
}
void OptimizeParameters::set_number_of_particles(std::vector<int> number_of_particles) {
  params_.set(Keys::number_of_particles, number_of_particles);
}

double OptimizeParameters::get_initial_relative_weighting() const {
  return read<double>(params_, Keys::initial_relative_weighting, 0.05);
}
void OptimizeParameters::set_initial_relative_weighting(double value) {
  params_.set(Keys::initial_relative_weighting, value);
}

double OptimizeParameters::get_relative_weighting() const { return read<double>(params_, Keys::relative_weighting, 1.0); }
void OptimizeParameters::set_relative_weighting(double value) { params_.set(Keys::relative_weighting, value); }

double OptimizeParameters::get_starting_regularization() const {
  return read<double>(params_, Keys::starting_regularization, 1000.0);
}
void OptimizeParameters::set_starting_regularization(double value) {
  params_.set(Keys::starting_regularization, value);
}

double OptimizeParameters::get_ending_regularization() const {
  return read<double>(params_, Keys::ending_regularization, 10.0);
}
void OptimizeParameters::set_ending_regularization(double value) { params_.set(Keys::ending_regularization, value); }

int OptimizeParameters::get_iterations_per_split() const { return read<int>(params_, Keys::iterations_per_split, 1000); }
void OptimizeParameters::set_iterations_per_split(int value) { params_.set(Keys::iterations_per_split, value); }

int OptimizeParameters::get_optimization_iterations() const {
  return read<int>(params_, Keys::optimization_iterations, 1000);
}
void OptimizeParameters::set_optimization_iterations(int value) { params_.set(Keys::optimization_iterations, value); }

bool OptimizeParameters::get_use_geodesic_distance() const {
  return read<bool>(params_, Keys::use_geodesic_distance, false);
}
void OptimizeParameters::set_use_geodesic_distance(bool value) { params_.set(Keys::use_geodesic_distance, value); }

int OptimizeParameters::get_geodesic_cache_multiplier() const {
  return read<int>(params_, Keys::geodesic_cache_multiplier, 0);
}
void OptimizeParameters::set_geodesic_cache_multiplier(int value) {
  params_.set(Keys::geodesic_cache_multiplier, value);
}

std::vector<bool> OptimizeParameters::get_use_normals() const {
  // The default's stored form "false" reads as no entry at all (only 0 and 1 read as
  // list entries), so an empty list stands for the single entry false.
  auto use_normals = read<std::vector<bool>>(params_, Keys::use_normals, false);
  if (use_normals.empty()) {
    use_normals.push_back(false);
  }
  return use_normals;
}
void OptimizeParameters::set_use_normals(std::vector<bool> use_normals) { params_.set(Keys::use_normals, use_normals); }

double OptimizeParameters::get_normals_strength() const { return read<double>(params_, Keys::normals_strength, 10.0); }
void OptimizeParameters::set_normals_strength(double value) { params_.set(Keys::normals_strength, value); }

bool OptimizeParameters::get_use_procrustes() const { return read<bool>(params_, Keys::procrustes, false); }
void OptimizeParameters::set_use_procrustes(bool value) { params_.set(Keys::procrustes, value); }

bool OptimizeParameters::get_use_procrustes_scaling() const {
  return read<bool>(params_, Keys::procrustes_scaling, false);
}
void OptimizeParameters::set_use_procrustes_scaling(bool value) { params_.set(Keys::procrustes_scaling, value); }

bool OptimizeParameters::get_use_procrustes_rotation_translation() const {
  return read<bool>(params_, Keys::procrustes_rotation_translation, true);
}
void OptimizeParameters::set_use_procrustes_rotation_translation(bool value) {
  params_.set(Keys::procrustes_rotation_translation, value);
}

int OptimizeParameters::get_procrustes_interval() const { return read<int>(params_, Keys::procrustes_interval, 10); }
void OptimizeParameters::set_procrustes_interval(int value) { params_.set(Keys::procrustes_interval, value); }

bool OptimizeParameters::get_use_multiscale() const { return read<bool>(params_, Keys::multiscale, false); }
void OptimizeParameters::set_use_multiscale(bool value) { params_.set(Keys::multiscale, value); }

int OptimizeParameters::get_multiscale_particles() const { return read<int>(params_, Keys::multiscale_particles, 32); }
void OptimizeParameters::set_multiscale_particles(int value) { params_.set(Keys::multiscale_particles, value); }

std::string OptimizeParameters::get_optimize_output_prefix() const {
  return read<std::string>(params_, Keys::optimize_output_prefix, "<project>_particles");
}
void OptimizeParameters::set_optimize_output_prefix(std::string prefix) {
  params_.set(Keys::optimize_output_prefix, prefix);
}

double OptimizeParameters::get_narrow_band() const { return read<double>(params_, Keys::narrow_band, 4.0); }
void OptimizeParameters::set_narrow_band(double value) { params_.set(Keys::narrow_band, value); }

int OptimizeParameters::get_verbosity() const { return read<int>(params_, Keys::verbosity, 0); }
void OptimizeParameters::set_verbosity(int value) { params_.set(Keys::verbosity, value); }

bool OptimizeParameters::get_mesh_ffc_mode() const {
  // The default is stored as the digit 0 and read as a bool.
  return read<bool>(params_, Keys::mesh_ffc_mode, 0);
}
void OptimizeParameters::set_mesh_ffc_mode(bool value) { params_.set(Keys::mesh_ffc_mode, value); }

bool OptimizeParameters::get_use_landmarks() const { return read<bool>(params_, Keys::use_landmarks, false); }
void OptimizeParameters::set_use_landmarks(bool value) { params_.set(Keys::use_landmarks, value); }

bool OptimizeParameters::get_use_fixed_subjects() const {
  return read<bool>(params_, Keys::use_fixed_subjects, false);
}
void OptimizeParameters::set_use_fixed_subjects(bool value) { params_.set(Keys::use_fixed_subjects, value); }

std::string OptimizeParameters::get_fixed_subjects_column() const {
  return read<std::string>(params_, Keys::fixed_subjects_column, "");
}
void OptimizeParameters::set_fixed_subject_column(std::string column) {
  params_.set(Keys::fixed_subjects_column, column);
}

std::string OptimizeParameters::get_fixed_subjects_choice() const {
  return read<std::string>(params_, Keys::fixed_subjects_choice, "");
}
void OptimizeParameters::set_fixed_subjects_choice(std::string choice) {
  params_.set(Keys::fixed_subjects_choice, choice);
}

int OptimizeParameters::get_checkpoint_interval() const { return read<int>(params_, Keys::checkpointing_interval, 0); }
void OptimizeParameters::set_checkpoint_interval(int value) { params_.set(Keys::checkpointing_interval, value); }

bool OptimizeParameters::get_save_init_splits() const { return read<bool>(params_, Keys::save_init_splits, false); }
void OptimizeParameters::set_save_init_splits(bool value) { params_.set(Keys::save_init_splits, value); }

bool OptimizeParameters::get_keep_checkpoints() const { return read<bool>(params_, Keys::keep_checkpoints, false); }
void OptimizeParameters::set_keep_checkpoints(bool value) { params_.set(Keys::keep_checkpoints, value); }

std::vector<std::string> OptimizeParameters::get_field_attributes() const {
  return read<std::vector<std::string>>(params_, Keys::field_attributes, std::vector<std::string>{});
}
void OptimizeParameters::set_field_attributes(std::vector<std::string> field_attributes) {
  params_.set(Keys::field_attributes, field_attributes);
}

std::vector<double> OptimizeParameters::get_field_attribute_weights() const {
  return read<std::vector<double>>(params_, Keys::field_attribute_weights, std::vector<double>{});
}
void OptimizeParameters::set_field_attribute_weights(std::vector<double> weights) {
  params_.set(Keys::field_attribute_weights, weights);
}

bool OptimizeParameters::get_use_geodesics_to_landmarks() const {
  return read<bool>(params_, Keys::use_geodesics_to_landmarks, false);
}
void OptimizeParameters::set_use_geodesics_to_landmarks(bool value) {
  params_.set(Keys::use_geodesics_to_landmarks, value);
}

double OptimizeParameters::get_geodesic_to_landmarks_weight() const {
  return read<double>(params_, Keys::geodesics_to_landmarks_weight, 1.0);
}
void OptimizeParameters::set_geodesic_to_landmarks_weight(double value) {
  params_.set(Keys::geodesics_to_landmarks_weight, value);
}

bool OptimizeParameters::get_use_disentangled_ssm() const {
  return read<bool>(params_, Keys::use_disentangled_ssm, false);
}
void OptimizeParameters::set_use_disentangled_ssm(bool value) { params_.set(Keys::use_disentangled_ssm, value); }

std::string OptimizeParameters::get_particle_format() const {
  return read<std::string>(params_, Keys::particle_format, "particles");
}
void OptimizeParameters::set_particle_format(std::string format) { params_.set(Keys::particle_format, format); }

void OptimizeParameters::set_abort_load(bool value) { abort_load_ = value; }

void OptimizeParameters::set_load_callback(const std::function<void(int)>& callback) { load_callback_ = callback; }

}  // namespace zorvane
