/*
 * Turns the "optimize" settings group of a project into setter calls on an Optimize object and
 * loads the project's groomed shapes into it. Optimize::SetUpOptimize builds an
 * OptimizeParameters, whose constructor copies the group into params_; the getters read from there
 * with a default, and the setters write there until save_to_project hands the group back.
 * set_up_optimize first range-checks the stored numbers, then passes on the settings, checks every
 * subject, reads the constraints, and finally loads the domains one by one. Throughout, a domain
 * is addressed by one running index, subject position times domains per subject plus domain
 * position, so constraints, transforms, initial points and output names must keep that order.
 */
#include "Optimize/OptimizeParameters.h"

#include <itkImage.h>
#include <vnl/vnl_matrix_fixed.h>
#include <vnl/vnl_vector_fixed.h>
#include <vtkCell.h>
#include <vtkFloatArray.h>
#include <vtkLinearTransform.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>

#include <Eigen/Core>
#include <algorithm>
#include <boost/filesystem.hpp>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "Common/Logging.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Mesh/MeshUtils.h"
#include "Optimize/Constraints/Constraints.h"
#include "Optimize/ImageBatch.h"
#include "Optimize/Optimize.h"
#include "Optimize/OptimizeInputChecks.h"
#include "Optimize/PointFileChecks.h"
#include "Optimize/Sampler.h"
#include "Particles/ParticleFile.h"
#include "Particles/ParticleSystemEvaluation.h"
#include "Project/Project.h"
#include "Project/ProjectUtils.h"
#include "Project/Subject.h"
#include "Utils/CheckedNumbers.h"
#include "Utils/StringUtils.h"
#include "Utils/UniqueNames.h"

namespace zorvane {

namespace Keys {
// These strings are the names under which the values are stored in the project. Changing one makes
// its getter miss values stored under the old name and return the default instead, while the
// constructor logs the old name as unknown.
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

// A new key belongs both in Keys and in this list: the list only decides which stored names the
// constructor warns about, and the getters work without it.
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
// Counts the entries of the list, so the number has to change together with it. A name added to
// Keys alone does not trip it.
static_assert(std::size(known_keys) == 34, "the optimize group has 34 keys");

// The comparison is between a std::string and a C string, so it compares the text, exactly and
// with case.
bool is_known_key(const std::string& key) {
  return std::any_of(std::begin(known_keys), std::end(known_keys), [&](const char* known) { return key == known; });
}

}  // namespace

// The argument is moved into project_ before the body runs, so the body has to use project_; the
// parameter is already empty by then.
OptimizeParameters::OptimizeParameters(std::shared_ptr<Project> project) : project_(std::move(project)) {
  // Unknown entries are reported below but stay in params_, so save_to_project passes them back
  // with the rest of the group.
  params_ = project_->get_parameters("optimize");
  for (const auto& entry : params_.get_map()) {
    if (!is_known_key(entry.first)) {
      // The key is data: it is logged as plain text, never as a pattern.
      Logging::Instance().log_warning("Unknown Optimization parameter: " + entry.first, __LINE__, __FILE__);
    }
  }
}

// No setter calls this: a changed value stays in params_ until the caller saves, and then the
// whole group is stored at once.
void OptimizeParameters::save_to_project() { project_->set_parameters("optimize", params_); }

namespace {

//! The stored text, or the default in its stored form, read as T. Copy-initialisation
//! picks the Variant conversion to T itself.
template <typename T>
T read(const Parameters& params, const char* key, const Variant& default_value) {
  // The named variable of type T is what makes this copy-initialisation. Writing
  // T(params.get(...)) would be direct initialisation, which also considers the constructors of T,
  // such as those of a vector, and could pick another conversion.
  T value = params.get(key, default_value);
  return value;
}

}  // namespace

// Without a stored value the result is a list with the single entry 128, not a bare number,
// because the key holds a whitespace-separated list.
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

// The getter itself does not check the range; set_up_optimize refuses a negative count through
// numeric_keys before it reads this value.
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

// Must not be negative, because set_up_optimize converts it to an unsigned size; numeric_keys sets
// the lower limit of 0.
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
  // set_up_optimize reads element 0 without checking the size, so this method has to return at
  // least one entry.
  if (use_normals.empty()) {
    use_normals.push_back(false);
  }
  return use_normals;
}
void OptimizeParameters::set_use_normals(std::vector<bool> use_normals) { params_.set(Keys::use_normals, use_normals); }

double OptimizeParameters::get_normals_strength() const { return read<double>(params_, Keys::normals_strength, 10.0); }
void OptimizeParameters::set_normals_strength(double value) { params_.set(Keys::normals_strength, value); }

// When false, set_up_optimize passes an interval of 0 whatever get_procrustes_interval returns;
// the stored interval is left as it is.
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

// Gates get_multiscale_particles in the same way as the Procrustes switch gates its interval: when
// false, the optimizer is given 0.
bool OptimizeParameters::get_use_multiscale() const { return read<bool>(params_, Keys::multiscale, false); }
void OptimizeParameters::set_use_multiscale(bool value) { params_.set(Keys::multiscale, value); }

int OptimizeParameters::get_multiscale_particles() const { return read<int>(params_, Keys::multiscale_particles, 32); }
void OptimizeParameters::set_multiscale_particles(int value) { params_.set(Keys::multiscale_particles, value); }

// "<project>" is a placeholder that get_output_prefix replaces with the base name of the project
// file; this getter returns it unreplaced.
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

// The value that is_subject_fixed looks for in the column named by get_fixed_subjects_column.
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

// Goes together with get_field_attribute_weights, entry by entry: set_up_optimize throws when the
// two lists differ in length.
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

// One weight shared by all landmarks: set_up_optimize appends it once for each landmark when
// use_geodesics_to_landmarks is on.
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

// Used twice by set_up_optimize: as the format given to the optimizer and as the extension of the
// particle file names, for example "knee_local.particles" with the default.
std::string OptimizeParameters::get_particle_format() const {
  return read<std::string>(params_, Keys::particle_format, "particles");
}
void OptimizeParameters::set_particle_format(std::string format) { params_.set(Keys::particle_format, format); }

// set_up_optimize looks at the flag once per subject, in its checking loop and again in its
// loading loop, so a load stops at the next subject and not in the middle of one. It then returns
// false, and what was already passed to the optimizer stays there.
void OptimizeParameters::set_abort_load(bool value) { abort_load_ = value; }

// The callback receives the number of subjects loaded so far, counting up from 1 in steps of one.
// Calls can come in bursts, because subjects made of images only count once their batch has been
// set up.
void OptimizeParameters::set_load_callback(const std::function<void(int)>& callback) { load_callback_ = callback; }


namespace {

using PointType = itk::Point<double, 3>;
using PlanePoint = vnl_vector_fixed<double, 3>;

//! The input kind at a domain position: contour, mesh, or (any other value) image.
DomainType domain_type_at(const std::vector<DomainType>& types, size_t position) {
  // A position past the end of the list, for example with an empty list, also falls through to
  // Image.
  if (position < types.size() && (types[position] == DomainType::Contour || types[position] == DomainType::Mesh)) {
    return types[position];
  }
  return DomainType::Image;
}

//! Identity; at least 12 values put values 9, 10 and 11 into the translation column;
//! exactly 16 values are the whole matrix, row by row.
vnl_matrix_fixed<double, 4, 4> prefix_transform(const std::vector<std::vector<double>>& transforms, size_t position) {
  vnl_matrix_fixed<double, 4, 4> matrix;
  // The default constructor of a vnl fixed matrix leaves the elements unset, so the identity must
  // be written before a partial fill or an early return.
  matrix.set_identity();
  // A subject that has no transform stored for this domain gets the identity.
  if (position >= transforms.size()) {
    return matrix;
  }
  const auto& values = transforms[position];
  // With 12 to 15 values only the translation is taken and the values before index 9 are not used.
  // With exactly 16, the block below overwrites these three elements again.
  if (values.size() >= 12) {
    matrix(0, 3) = values[9];
    matrix(1, 3) = values[10];
    matrix(2, 3) = values[11];
  }
  if (values.size() == 16) {
    for (int i = 0; i < 16; i++) {
      // Row by row: value 7 goes to row 1, column 3 (7 / 4 = 1, 7 % 4 = 3).
      matrix(i / 4, i % 4) = values[i];
    }
  }
  return matrix;
}

//! Why a free-form constraint leaves the run nothing to enforce on `surface`, or empty
//! when it can be used. The run converts the older boundary form and applies the paint
//! only once it starts; a constraint that fails there is logged and dropped and the run
//! goes on unconstrained. So it is tried here first, on copies of both.
std::string free_form_constraint_problem(const FreeFormConstraint& constraint, vtkPolyData* surface) {
  FreeFormConstraint trial = constraint;
  auto target = vtkSmartPointer<vtkPolyData>::New();
  // DeepCopy duplicates the data arrays as well, so the paint written to the trial surface cannot
  // reach the surface that the run will use.
  target->DeepCopy(surface);
  // Conversion is tried only when the constraint has no painted data yet but does have boundaries.
  // Its own check of canApply gives this case a message that points to the boundaries.
  if (!trial.getInoutPolyData() && !trial.boundaries().empty()) {
    trial.convertLegacyFFC(target);
    if (!trial.canApply()) {
      return "its boundaries mark no region on the surface";
    }
  }
  if (!trial.canApply()) {
    return "it holds no painted points";
  }
  trial.applyToPolyData(target);
  // SafeDownCast gives null when the array is missing or is not a float array. The loop is then
  // skipped and the constraint counts as excluding the whole surface.
  vtkFloatArray* paint = vtkFloatArray::SafeDownCast(target->GetPointData()->GetArray("ffc_paint"));
  for (vtkIdType i = 0; paint && i < paint->GetNumberOfTuples(); i++) {
    // A paint value of 1 marks a point that stays included, so a single such point is enough to
    // accept the constraint.
    if (paint->GetValue(i) == 1.0f) {
      return "";
    }
  }
  return "it excludes the whole surface";
}

//! The fixed domain indices: D consecutive indices per fixed subject, counted over all
//! subjects in order.
std::vector<int> fixed_domain_list(const std::vector<std::shared_ptr<Subject>>& subjects, int domains) {
  // Example with 2 domains and the subjects fixed, free, fixed: the running index is 0, 2, 4, and
  // the list becomes 0, 1, 4, 5.
  std::vector<int> list;
  int running = 0;
  for (const auto& subject : subjects) {
    if (subject->is_fixed()) {
      for (int d = 0; d < domains; d++) {
        list.push_back(running + d);
      }
    }
    // Advances for free subjects too, since their domains take up indices as well.
    running += domains;
  }
  return list;
}

//! The range of one numeric key of the group. Stored values are text: each is checked
//! by the shared checked readers before any getter converts it, so a value its type
//! cannot hold, a non-finite real, or a count that the run would subtract or hand on as
//! unsigned is refused before the run starts.
struct NumericKey {
  // The limits are kept as double for integer keys too, so that one table serves both kinds. A
  // double holds every 32-bit int exactly, so the cast back to int in check_numeric_values loses
  // nothing. A list key has each of its words checked against the same limits.
  const char* key;
  bool integer;
  bool list;
  double lowest;
  double highest;
};

constexpr double int_lowest = std::numeric_limits<int>::min();
constexpr double int_highest = std::numeric_limits<int>::max();
// The lower limit of the real keys is written as -real_highest, because
// numeric_limits<double>::min() is the smallest positive normal value and not the most negative
// one.
constexpr double real_highest = std::numeric_limits<double>::max();

// Only the two iteration counts and the cache multiplier have a lower limit of 0; the other
// integers may use the full range of int, and the reals every finite value. A new numeric key
// needs a row here, otherwise its getter converts the stored text unchecked.
const NumericKey numeric_keys[] = {
    {Keys::number_of_particles, true, true, int_lowest, int_highest},
    {Keys::iterations_per_split, true, false, 0, int_highest},
    {Keys::optimization_iterations, true, false, 0, int_highest},
    {Keys::geodesic_cache_multiplier, true, false, 0, int_highest},
    {Keys::procrustes_interval, true, false, int_lowest, int_highest},
    {Keys::multiscale_particles, true, false, int_lowest, int_highest},
    {Keys::verbosity, true, false, int_lowest, int_highest},
    {Keys::checkpointing_interval, true, false, int_lowest, int_highest},
    {Keys::initial_relative_weighting, false, false, -real_highest, real_highest},
    {Keys::relative_weighting, false, false, -real_highest, real_highest},
    {Keys::starting_regularization, false, false, -real_highest, real_highest},
    {Keys::ending_regularization, false, false, -real_highest, real_highest},
    {Keys::normals_strength, false, false, -real_highest, real_highest},
    {Keys::narrow_band, false, false, -real_highest, real_highest},
    {Keys::geodesics_to_landmarks_weight, false, false, -real_highest, real_highest},
    {Keys::field_attribute_weights, false, true, -real_highest, real_highest},
};

// Works on the stored text and changes nothing: the numbers returned by the checked readers are
// dropped, and the calls serve only to refuse bad values.
void check_numeric_values(const Parameters& params) {
  for (const NumericKey& entry : numeric_keys) {
    // A key that is not stored needs no check, because its getter will fall back on the default
    // written in the code.
    if (!params.key_exists(entry.key)) {
      continue;
    }
    const std::string text = params.get(entry.key, Variant());
    // A key that is not a list is checked as one piece, so text such as "10 20" goes to the reader
    // whole and not as two numbers.
    std::vector<std::string> values{text};
    if (entry.list) {
      std::istringstream words(text);
      // Splits at whitespace: "128 256" gives two values, each checked on its own. Blank text
      // gives none, so an empty list passes.
      values.assign(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
    }
    for (const std::string& value : values) {
      if (entry.integer) {
        checkedInt(entry.key, value, static_cast<int>(entry.lowest), static_cast<int>(entry.highest));
      } else {
        checkedReal(entry.key, value, entry.lowest, entry.highest);
      }
    }
  }
}

// Builds messages such as "Subject A has 1 groomed files, 2 expected"; expected is text so that it
// can also say "0 or 2".
std::string count_mismatch(const std::shared_ptr<Subject>& subject, size_t count, const std::string& what,
                           const std::string& expected) {
  return "Subject " + subject->get_display_name() + " has " + std::to_string(count) + " " + what + ", " + expected +
         " expected";
}

}  // namespace

// Returns true when everything is loaded and false when set_abort_load stopped it; bad settings or
// data raise an exception. In the last two cases the optimizer keeps what was set before that
// point, so it should not be run. The pointer must not be null and is not owned here.
bool OptimizeParameters::set_up_optimize(Optimize* optimize) {
  // Has to come before the first getter: the getters convert the stored text without checking its
  // range.
  check_numeric_values(params_);
  optimize->SetVerbosity(get_verbosity());

  const int domains_per_shape = project_->get_number_of_domains_per_subject();
  // Only the first entry of the list counts and is applied to every domain.
  const bool use_normals = get_use_normals()[0];
  optimize->SetDomainsPerShape(domains_per_shape);
  optimize->SetNumberOfParticles(get_number_of_particles());

  optimize->SetInitialRelativeWeighting(get_initial_relative_weighting());
  optimize->SetRelativeWeighting(get_relative_weighting());
  optimize->SetStartingRegularization(get_starting_regularization());
  optimize->SetEndingRegularization(get_ending_regularization());
  optimize->SetIterationsPerSplit(get_iterations_per_split());
  optimize->SetOptimizationIterations(get_optimization_iterations());
  optimize->SetGeodesicsEnabled(get_use_geodesic_distance());
  // The cast to an unsigned type relies on the check at the top of the method: a value of -1 would
  // become a huge size.
  optimize->SetGeodesicsCacheSizeMultiplier(static_cast<size_t>(get_geodesic_cache_multiplier()));
  optimize->SetNarrowBand(get_narrow_band());

  // This call also creates the output directory, so a folder that cannot be written stops the load
  // here, before any shape is read. The result ends with a slash, which is why file names can be
  // appended to it directly below.
  const std::string output_prefix = get_output_prefix();
  optimize->SetOutputDir(output_prefix);
  // Fixed subjects keep the particle files they name (see the loading below).
  optimize->SetFixedDomainParticleFilesWritten(false);

  optimize->SetMeshFFCMode(get_mesh_ffc_mode());
  optimize->SetUseDisentangledSpatiotemporalSSM(get_use_disentangled_ssm());
  optimize->SetParticleFormat(get_particle_format());
  // The shared boundary switch and its weight are constants of this method; no key of the group
  // changes them.
  optimize->SetSharedBoundaryEnabled(true);
  optimize->SetSharedBoundaryWeight(0.5);

  // Attribute layout of mesh-based correspondence.
  auto names = get_field_attributes();
  auto weights = get_field_attribute_weights();
  const bool use_geodesics_to_landmarks = get_use_geodesics_to_landmarks();
  // Adds one attribute per landmark to the local copies of both lists; the stored settings do not
  // change. Two landmarks add "geodesic_distance_to_0" and "geodesic_distance_to_1".
  if (use_geodesics_to_landmarks) {
    const size_t landmarks = project_->get_landmarks(0).size();
    for (size_t i = 0; i < landmarks; i++) {
      names.push_back("geodesic_distance_to_" + std::to_string(i));
      weights.push_back(get_geodesic_to_landmarks_weight());
    }
  }
  // The landmark entries were added to both lists in equal number, so a difference here comes from
  // the stored names and weights.
  if (weights.size() != names.size()) {
    throw std::runtime_error("The number of field attribute weights does not match the number of field attributes");
  }
  for (size_t i = 0; i < names.size(); i++) {
    ZV_LOG_MESSAGE("Using scalar field attribute: {} with weight {}", names[i], weights[i]);
  }
  const int attributes = static_cast<int>(names.size());
  std::vector<bool> use_xyz_list;
  std::vector<bool> use_normals_list;
  std::vector<int> attributes_per_domain;
  std::vector<double> scales;
  // The scales of all domains lie one after another in a single flat list: three for position,
  // three for the normal if normals are used, then one per attribute. With 2 domains, normals of
  // strength 10 and one attribute of weight 0.5, each domain adds 1 1 1 10 10 10 0.5, which makes
  // 14 values. The order must agree with the flags and counts collected in the same loop.
  for (int d = 0; d < domains_per_shape; d++) {
    use_xyz_list.push_back(true);
    use_normals_list.push_back(use_normals);
    attributes_per_domain.push_back(attributes);
    scales.insert(scales.end(), {1.0, 1.0, 1.0});
    if (use_normals) {
      scales.insert(scales.end(), 3, get_normals_strength());
    }
    scales.insert(scales.end(), weights.begin(), weights.end());
  }
  optimize->SetAttributesPerDomain(attributes_per_domain);
  optimize->SetUseNormals(use_normals_list);
  optimize->SetUseXYZ(use_xyz_list);
  // Normals alone are enough to switch this on; positions alone are not.
  optimize->SetUseMeshBasedAttributes(use_normals || attributes > 0);
  optimize->SetAttributeScales(scales);
  optimize->SetFieldAttributes(names);

  optimize->SetProcrustesInterval(get_use_procrustes() ? get_procrustes_interval() : 0);
  optimize->SetProcrustesScaling(get_use_procrustes_scaling());
  optimize->SetProcrustesRotationTranslation(get_use_procrustes_rotation_translation());
  optimize->SetUseShapeStatisticsAfter(get_use_multiscale() ? get_multiscale_particles() : 0);

  const auto subjects = project_->get_subjects();
  if (subjects.empty()) {
    throw std::invalid_argument("No subjects to optimize");
  }

  // Fixed subjects need both their domain indices and a starting set of points for every domain,
  // free ones included. get_initial_points reads the particle files of the fixed subjects and
  // throws when one is missing from the list or does not fit the others.
  if (project_->get_fixed_subjects_present()) {
    optimize->SetFixedDomains(fixed_domain_list(subjects, domains_per_shape));
    optimize->SetInitialPoints(get_initial_points());
  }

  const auto domain_types = project_->get_groomed_domain_types();
  const size_t domains = static_cast<size_t>(domains_per_shape);
  const std::string expected_domains = std::to_string(domains_per_shape);
  // Every subject is checked before any file is read: input indices, constraints and
  // particle files are addressed as subject position x D + domain position.
  for (const auto& subject : subjects) {
    if (abort_load_) {
      return false;
    }
    const auto groomed = subject->get_groomed_filenames();
    if (groomed.empty()) {
      throw std::invalid_argument("No groomed inputs for optimization");
    }
    // An exact match is required because the index is computed: with 3 domains, subject 2 and
    // domain 1 give 2 x 3 + 1 = 7. One file more or less would shift every following subject.
    if (groomed.size() != domains) {
      throw std::invalid_argument(count_mismatch(subject, groomed.size(), "groomed files", expected_domains));
    }
    const auto constraints = subject->get_constraints_filenames();
    // A subject has either no constraints list or one entry per domain; a domain without
    // constraints is marked by an empty file name, which the reading loop skips.
    if (!constraints.empty() && constraints.size() != domains) {
      throw std::invalid_argument(
          count_mismatch(subject, constraints.size(), "constraints files", "0 or " + expected_domains));
    }
    // A singular alignment maps the whole shape onto a point, a line or a plane, and
    // every world particle with it.
    const auto transforms = subject->get_groomed_transforms();
    // Checks the same matrix that is later passed to SetPrefixTransform, so a domain without a
    // stored transform passes as the identity.
    for (size_t j = 0; j < domains; j++) {
      if (!isInvertibleTransform(prefix_transform(transforms, j))) {
        throw std::invalid_argument("Subject " + subject->get_display_name() + ": the alignment transform of " +
                                    groomed[j] + " is singular or not finite");
      }
    }
    // Landmarks are only read for mesh domains, so a missing file matters only if at least one
    // domain is a mesh. The loading loop relies on this check when it takes the first landmarks
    // file without looking at the size.
    if (use_geodesics_to_landmarks && subject->get_landmarks_filenames().empty()) {
      for (size_t j = 0; j < domains; j++) {
        if (domain_type_at(domain_types, j) == DomainType::Mesh) {
          throw std::invalid_argument("No landmarks file for subject " + subject->get_display_name() +
                                      " (use_geodesics_to_landmarks is on)");
        }
      }
    }
  }

  if (get_use_landmarks()) {
    std::vector<std::string> point_files;
    for (const auto& subject : subjects) {
      const auto landmarks = subject->get_landmarks_filenames();
      point_files.insert(point_files.end(), landmarks.begin(), landmarks.end());
    }
    // When no subject has a landmarks file, the setting has no effect and the run gets no point
    // files. As soon as one subject has some, every subject must have one per domain.
    if (!point_files.empty()) {
      // The files are handed out by input index: a subject with more or fewer files than
      // domains would start the following subjects from another subject's landmarks.
      for (const auto& subject : subjects) {
        const size_t count = subject->get_landmarks_filenames().size();
        if (count != domains) {
          throw std::invalid_argument(count_mismatch(subject, count, "landmarks files", expected_domains));
        }
      }
      optimize->SetPointFiles(point_files);
    }
  }

  if (get_use_fixed_subjects()) {
    optimize->SetFixedDomains(fixed_domain_list(subjects, domains_per_shape));
  }

  // Constraints, by input index. Image and contour domains hand their planes and
  // free-form constraint to the run; mesh domains are cut by theirs when loaded.
  std::vector<std::unique_ptr<Constraints>> constraints_by_input(subjects.size() * domains);
  // Inputs without constraints keep a null pointer in constraints_by_input, which the loading loop
  // tests before use.
  for (size_t s = 0; s < subjects.size(); s++) {
    const auto filenames = subjects[s]->get_constraints_filenames();
    for (size_t j = 0; j < filenames.size(); j++) {
      if (filenames[j].empty()) {
        continue;
      }
      const size_t g = s * domains + j;
      auto constraints = std::make_unique<Constraints>();
      constraints->read(filenames[j]);
      // This test needs only the constraint itself. Whether the constraint leaves part of the
      // actual shape is tested later, once the surface of the domain exists.
      if (constraints->getFreeformConstraint().isSet() && !constraints->getFreeformConstraint().canApply()) {
        throw std::invalid_argument("Subject " + subjects[s]->get_display_name() + ": the free-form constraint in " +
                                    filenames[j] + " cannot be applied: it holds no painted points");
      }
      if (domain_type_at(domain_types, j) != DomainType::Mesh) {
        for (const auto& plane : constraints->getPlaneConstraints()) {
          const auto& points = plane.points();
          // A plane is passed on as three points, so a constraint with another number of points
          // cannot be used.
          if (points.size() != 3) {
            throw std::runtime_error("Error reading plane constraint: " + filenames[j]);
          }
          PlanePoint mapped[3];
          for (int k = 0; k < 3; k++) {
            mapped[k] = optimize->TransformPoint(static_cast<int>(g),
                                                 PlanePoint(points[k].x(), points[k].y(), points[k].z()));
          }
          optimize->SetCuttingPlane(static_cast<unsigned int>(g), mapped[0], mapped[1], mapped[2]);
        }
        if (constraints->getFreeformConstraint().isSet()) {
          optimize->AddFreeFormConstraint(static_cast<unsigned int>(g), constraints->getFreeformConstraint());
        }
      }
      // Kept for all kinds of domain: meshes are clipped with it on loading, and images need it
      // for the check of the free-form constraint.
      constraints_by_input[g] = std::move(constraints);
    }
  }

  // Output names in subject order: files that share a base name (a/knee.vtk and
  // b/knee.vtk) get particle files of their own (knee, knee2).
  UniqueNames unique_names;
  // Gets one entry per domain, fixed subjects included, in the order in which the domains are
  // added; SetFilenames receives it at the end.
  std::vector<std::string> output_names;
  const std::string format = get_particle_format();
  // The images are read one by one and their domains set up side by side, batch by batch;
  // other domains hand the batch over before they are added, so the domains keep their
  // order. A subject counts as loaded once all of its domains are set up.
  ImageBatch images(optimize);
  int complete = 0;
  int loaded = 0;
  // Calls the callback for each finished subject that has not been reported yet, but only when no
  // image is waiting in the batch. If three subjects of one image each are waiting, nothing is
  // reported; after the flush the callback gets 1, 2 and 3. The lambda holds references to the
  // counters and the batch, so they must be declared before it.
  auto report = [&] {
    if (!images.empty()) {
      return;
    }
    while (loaded < complete) {
      loaded++;
      if (load_callback_) {
        load_callback_(loaded);
      }
    }
  };
  // Runs on across the subjects without being reset. It equals the computed index used for
  // constraints_by_input because the checks above gave every subject the same number of files.
  size_t g = 0;
  for (const auto& subject : subjects) {
    if (abort_load_) {
      return false;
    }
    const auto files = subject->get_groomed_filenames();
    if (files.empty()) {
      throw std::invalid_argument("No groomed inputs for optimization");
    }
    const auto transforms = subject->get_groomed_transforms();
    std::vector<std::string> local_names;
    std::vector<std::string> world_names;
    for (size_t j = 0; j < files.size(); j++, g++) {
      const std::string& file = files[j];
      const std::string subject_text = "Subject " + subject->get_display_name() + ": ";
      const DomainType type = domain_type_at(domain_types, j);
      if (type != DomainType::Image) {
        images.flush();
        // The flush may have completed earlier subjects, so they are reported before the slower
        // reading of the next file.
        report();
      }
      // Throws when the constraint cannot be used on this surface, and does nothing when there is
      // no free-form constraint or no surface. The position is passed in only to name the
      // constraints file in the message.
      auto require_usable_free_form = [&](Constraints& constraints, vtkPolyData* surface, size_t position) {
        if (!constraints.getFreeformConstraint().isSet() || !surface) {
          return;
        }
        const std::string problem = free_form_constraint_problem(constraints.getFreeformConstraint(), surface);
        if (!problem.empty()) {
          throw std::invalid_argument(subject_text + "the free-form constraint in " +
                                      subject->get_constraints_filenames()[position] + " cannot be used on " + file +
                                      ": " + problem);
        }
      };
      if (type == DomainType::Contour) {
        Mesh contour = MeshUtils::threadSafeReadMesh(file);
        if (!contour.polyData()) {
          throw std::invalid_argument("Error loading contour: " + file);
        }
        optimize->AddContour(contour.polyData());
      } else if (type == DomainType::Mesh) {
        Mesh mesh = MeshUtils::threadSafeReadMesh(file);
        // Particles need a surface: a mesh of lines is a contour, anything else must
        // keep some area, also after its constraints have cut it.
        auto has_no_surface = [](Mesh& m) {
          // Missing data is answered with false, so it is not reported as a mesh without area; the
          // null check further down gives the loading error.
          auto* data = m.polyData().GetPointer();
          return data && data->GetNumberOfLines() == 0 && !hasSurfaceArea(data);
        };
        // Tested before the constraints are applied, so that a bad mesh file and constraints that
        // cut everything away get different messages.
        if (has_no_surface(mesh)) {
          throw std::invalid_argument(subject_text + "the groomed mesh " + file +
                                      " has no surface: all of its triangles have zero area");
        }
        if (g < constraints_by_input.size() && constraints_by_input[g]) {
          // The free-form check works on the uncut surface and has to come before clipMesh, which
          // changes the mesh itself.
          require_usable_free_form(*constraints_by_input[g], mesh.polyData(), j);
          constraints_by_input[g]->clipMesh(mesh);
          if (has_no_surface(mesh)) {
            throw std::invalid_argument(subject_text + "the constraints in " + subject->get_constraints_filenames()[j] +
                                        " exclude the whole shape of " + file);
          }
        }
        if (use_geodesics_to_landmarks) {
          Eigen::VectorXd values;
          ParticleSystemEvaluation::ReadParticleFile(subject->get_landmarks_filenames()[0], values);
          std::vector<PointType> landmarks;
          // The values are a flat list x, y, z, x, y, z. Leftover values at the end are dropped: 7
          // values give two points, from i = 0 and i = 3, because at i = 6 the test 8 < 7 fails.
          for (Eigen::Index i = 0; i + 2 < values.size(); i += 3) {
            PointType p;
            p[0] = values[i];
            p[1] = values[i + 1];
            p[2] = values[i + 2];
            landmarks.push_back(p);
          }
          if (mesh.polyData()) {
            double bounds[6];
            mesh.polyData()->GetBounds(bounds);
            PointType lower, upper;
            for (int c = 0; c < 3; c++) {
              // VTK stores bounds as xmin, xmax, ymin, ymax, zmin, zmax, so the y axis (c = 1)
              // takes elements 2 and 3.
              lower[c] = bounds[2 * c];
              upper[c] = bounds[2 * c + 1];
            }
            // The geodesic search starts from the surface point nearest each landmark.
            point_file_checks::RequireNear(landmarks, lower, upper, "Landmarks",
                                           subject->get_landmarks_filenames()[0], "the mesh " + file);
          }
          // Comes after the clipping, so the distances belong to the cut mesh that is passed to
          // the optimizer.
          mesh.computeLandmarkGeodesics(landmarks);
        }
        auto surface = mesh.polyData();
        if (!surface) {
          throw std::invalid_argument("Error loading mesh: " + file);
        }
        // A file in a mesh domain may hold lines; a first cell with two points decides that it is
        // added as a contour. The cell count is tested first because GetCell(0) needs a cell to
        // exist.
        if (surface->GetNumberOfCells() > 0 && surface->GetCell(0)->GetNumberOfPoints() == 2) {
          optimize->AddContour(surface);
        } else {
          optimize->AddMesh(surface);
        }
      } else {
        auto image = Image::read(file);
        // The images of fixed subjects are exempt from this check and the spacing check, since
        // they are not passed on.
        if (!subject->is_fixed() && image && !hasZeroLevelSet(*image)) {
          throw std::invalid_argument(subject_text + "the groomed image " + file +
                                      " has no zero level set: there is no surface to place particles on");
        }
        const std::string spacing = image && !subject->is_fixed() ? spacingProblem(*image) : "";
        if (!spacing.empty()) {
          throw std::invalid_argument(subject_text + "the groomed image " + file + " " + spacing);
        }
        // A fixed subject still adds an entry, with a null image, so that the domains after it
        // keep their index.
        images.add(subject->is_fixed() ? nullptr : image, "");
        if (g < constraints_by_input.size() && constraints_by_input[g] &&
            constraints_by_input[g]->getFreeformConstraint().isSet()) {
          // The check paints the surface the sampler makes of the image (none for a fixed
          // subject): the batch is handed over first, so that the surface exists.
          images.flush();
          const auto& surfaces = optimize->GetSampler()->GetMeshes();
          // The list may be shorter than the index or hold a null entry; in both cases there is no
          // surface to check against.
          if (g < surfaces.size() && surfaces[g]) {
            require_usable_free_form(*constraints_by_input[g], surfaces[g], j);
          }
        }
        report();
      }

      // Applied to every kind of domain and to fixed subjects as well, with the matrix that passed
      // the check for singular transforms.
      optimize->SetPrefixTransform(static_cast<unsigned int>(g), prefix_transform(transforms, j));

      // A name is claimed for fixed subjects too, so that output_names stays aligned with the
      // domains, even though their own particle file names are not replaced below.
      const std::string base = unique_names.claim(StringUtils::getBaseFilenameWithoutExtension(file));
      output_names.push_back(base);
      // For a project file /data/study.xlsx with default settings and an input knee.vtk, this
      // gives "/data/study_particles/knee_local.particles".
      local_names.push_back(output_prefix + base + "_local." + format);
      world_names.push_back(output_prefix + base + "_world." + format);
    }
    // A fixed subject's particles are an input of the run, which does not write them
    // again: rewriting would round them to the output's six digits and recompute the
    // world particles from the rounded local ones. It keeps its files and their names.
    if (!subject->is_fixed()) {
      subject->set_local_particle_filenames(local_names);
      subject->set_world_particle_filenames(world_names);
    }
    // Counts a subject once all its domains have been read or queued; report decides when it
    // counts as loaded.
    complete++;
    report();
  }
  // Hands over the images still waiting after the last subject. Without it their domains would be
  // missing from the optimizer and the last subjects would never be reported.
  images.flush();
  report();

  optimize->SetCheckpointingInterval(get_checkpoint_interval());
  optimize->SetSaveInitSplits(get_save_init_splits());
  optimize->SetKeepCheckpoints(get_keep_checkpoints());
  optimize->SetFilenames(output_names);
  optimize->SetOutputTransformFile("transform");
  return true;
}

// Returns the folder for the output files, with a slash at the end, and creates it if needed;
// raises std::runtime_error when that fails. With the default prefix, the project file
// /data/knee.xlsx gives "/data/knee_particles/".
std::string OptimizeParameters::get_output_prefix() {
  std::string name = project_->get_filename();
  if (name.empty()) {
    name = ".";
  }
  std::string folder = StringUtils::getPath(name);
  // When the path comes back equal to the name, there is no separate folder part, and the current
  // directory is used.
  if (folder == name) {
    folder = ".";
  }
  // Uses the project's own file name again and not the variable name, which may have been set to
  // "." above. A project that was never saved thus gets the base "new_project".
  std::string base = StringUtils::getBaseFilenameWithoutExtension(project_->get_filename());
  if (base.empty()) {
    base = "new_project";
  }
  const std::string prefix = StringUtils::replace_string(get_optimize_output_prefix(), "<project>", base);
  // With an empty prefix the files go straight into the project folder, and no directory is
  // created.
  if (prefix.empty()) {
    return folder + "/";
  }
  const std::string dir = folder + "/" + prefix;
  boost::system::error_code error;
  // The overload with an error code reports failure without throwing, so the message below can
  // name the directory. A directory that already exists is not an error, and missing parent
  // folders are created too.
  boost::filesystem::create_directories(dir, error);
  if (error) {
    throw std::runtime_error("Unable to create output directory: \"" + dir + "\" (" + error.message() + ")");
  }
  return dir + "/";
}

// Returns one list of points per domain, ordered by subject and then by domain: with 2 domains,
// result[2] belongs to domain 0 of the second subject. A fixed subject gets its stored particles;
// a free one gets the mean shape of the fixed subjects, moved into its own frame.
std::vector<std::vector<itk::Point<double, 3>>> OptimizeParameters::get_initial_points() {
  const int domains = project_->get_number_of_domains_per_subject();
  const auto subjects = project_->get_subjects();

  // Looks up the files of a fixed subject and guarantees that indexing by domain is valid. More
  // files than domains are accepted and the extra ones ignored.
  auto local_files = [&](const std::shared_ptr<Subject>& subject) {
    const auto files = subject->get_local_particle_filenames();
    if (files.size() < static_cast<size_t>(domains)) {
      throw std::invalid_argument(
          count_mismatch(subject, files.size(), "local particle files", std::to_string(domains)));
    }
    return files;
  };

  // The groomed transform of a domain, taking its groomed (local) frame to the aligned
  // frame that all subjects share.
  auto groomed_transform = [](const std::vector<std::vector<double>>& transforms, int d) {
    // A new vtkTransform is the identity, which stays in place when the subject has no transform
    // for this domain.
    auto transform = vtkSmartPointer<vtkTransform>::New();
    if (static_cast<size_t>(d) < transforms.size()) {
      transform = ProjectUtils::convert_transform(transforms[static_cast<size_t>(d)]);
    }
    return transform;
  };

  // Mean of every domain over the fixed subjects, in the aligned frame. Local particles
  // lie in their own subject's groomed frame, and those frames differ from subject to
  // subject (each groomed image keeps its own grid and the centring lives in the
  // transform): averaging them as they are and then mapping the mean into a new subject
  // would move them twice.
  std::vector<std::vector<PointType>> means(domains);
  for (int d = 0; d < domains; d++) {
    int count = 0;
    for (const auto& subject : subjects) {
      if (!subject->is_fixed()) {
        continue;
      }
      // Copied into a string of its own, because the list returned by local_files is gone at the
      // end of the statement and a reference into it would dangle.
      const std::string file = local_files(subject)[d];
      auto particles = particles::read_particles_as_vector(file);
      // One value that is not finite would spread through the mean into the starting points of
      // every free subject.
      point_file_checks::RequireFinite(particles, "Particle", file);
      auto to_aligned = groomed_transform(subject->get_groomed_transforms(), d);
      for (auto& particle : particles) {
        // The input is copied first because the result is written back into the same particle.
        const PointType local = particle;
        to_aligned->TransformPoint(local.GetDataPointer(), particle.GetDataPointer());
      }
      // The first fixed subject starts the sum and sets the number of particles that the others
      // must match, as particle i of one is added to particle i of the next.
      if (count == 0) {
        means[d] = particles;
      } else {
        if (particles.size() != means[d].size()) {
          throw std::runtime_error("Particle file " + file + " holds " + std::to_string(particles.size()) +
                                   " particles, " + std::to_string(means[d].size()) + " expected");
        }
        for (size_t i = 0; i < particles.size(); i++) {
          for (int k = 0; k < 3; k++) {
            means[d][i][k] += particles[i][k];
          }
        }
      }
      count++;
    }
    // Turns the sums into means: x values of 2 and 4 from two fixed subjects add up to 6 and give
    // 3. Without a fixed subject the list is empty, so the division by a count of 0 is never
    // reached.
    for (auto& point : means[d]) {
      for (int k = 0; k < 3; k++) {
        point[k] /= count;
      }
    }
  }

  std::vector<std::vector<PointType>> result;
  for (const auto& subject : subjects) {
    const auto transforms = subject->get_groomed_transforms();
    for (int d = 0; d < domains; d++) {
      if (subject->is_fixed()) {
        // Taken as stored, without a transform, because these particles already lie in the
        // subject's own frame.
        result.push_back(particles::read_particles_as_vector(local_files(subject)[d]));
        continue;
      }
      // The inverse belongs to the transform: keep the transform alive while it is used.
      auto transform = groomed_transform(transforms, d);
      auto inverse = transform->GetLinearInverse();
      std::vector<PointType> points;
      points.reserve(means[d].size());
      for (const auto& mean : means[d]) {
        PointType mapped;
        // Goes from the aligned frame back to the subject's frame: if its transform shifts x by 2,
        // a mean at x = 5 is placed at x = 3.
        inverse->TransformPoint(mean.GetDataPointer(), mapped.GetDataPointer());
        points.push_back(mapped);
      }
      result.push_back(points);
    }
  }
  return result;
}

// Decides from the subject's table whether it is fixed: its value in the chosen column must equal
// the chosen value. With no column chosen, or a subject without that column, the answer is false.
bool OptimizeParameters::is_subject_fixed(std::shared_ptr<Subject> subject) {
  const std::string column = get_fixed_subjects_column();
  if (column.empty()) {
    return false;
  }
  const auto values = subject->get_table_values();
  const auto it = values.find(column);
  if (it == values.end()) {
    return false;
  }
  // The texts are compared exactly, so differences in case or spacing make the subject count as
  // not fixed.
  return it->second == get_fixed_subjects_choice();
}

// Configures this optimizer from a project. The parameter object lives only for this call; a false
// result means that loading was aborted, and exceptions from the checks pass through to the
// caller. The project file name is recorded first, so it remains set even when the set-up fails.
bool Optimize::SetUpOptimize(std::shared_ptr<Project> project) {
  m_locked_project_file = project->get_filename();
  OptimizeParameters params(project);
  return params.set_up_optimize(this);
}

}  // namespace zorvane
