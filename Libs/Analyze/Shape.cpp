/*
 * Holds the parts of a shape that deal with its subject, names, transforms, particles and
 * constraint lookups, all stored in one `State` object. Names and groomed or Procrustes transforms
 * are read from the bound subject on request, while the own transform, reconstruction transforms
 * and particles are kept here. Particle files pass through `read_particle_file`, which remembers
 * the ones whose reading threw, and then land in the particles by domain index. One non-recursive
 * mutex guards the own transform, the particles, the resizing of mesh groups and the set of failed
 * files, so code that holds it must not call a method here that locks it again.
 */
#include "Analyze/Shape.h"

#include <vtkTransform.h>

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "Analyze/MeshManager.h"
#include "Analyze/ShapeState.h"
#include "Common/Logging.h"
#include "Image/Image.h"
#include "Optimize/Constraints/Constraints.h"
#include "MeshWrapper/VtkMeshWrapper.h"
#include "Particles/ParticleSystemEvaluation.h"
#include "Project/ProjectUtils.h"
#include "Project/Subject.h"
#include "Utils/StringUtils.h"

namespace zorvane {

Shape::Shape() : state_(std::make_unique<State>()) {}

// Defaulted here and not in the header, because destroying the `unique_ptr` needs the complete
// `State`, which the header only declares.
Shape::~Shape() = default;

// ---- subject and names ------------------------------------------------------

void Shape::set_subject(std::shared_ptr<Subject> subject) {
  state_->subject_ = subject;
  // A null subject is stored too and turns this into a computed shape; mesh groups and annotations
  // then stay as they were.
  if (!state_->subject_) {
    return;
  }
  const int domains = state_->subject_->get_number_of_domains();
  {
    // The inner block ends the lock as soon as the groups have their size, so the naming below
    // runs without it.
    std::lock_guard<std::mutex> lock(state_->mutex_);
    state_->original_meshes_.set_number_of_meshes(domains);
    state_->groomed_meshes_.set_number_of_meshes(domains);
    state_->reconstructed_meshes_.set_number_of_meshes(domains);
  }
  // Entry 0 must exist before either assignment below writes to it.
  if (state_->annotations_.empty()) {
    state_->annotations_.resize(1);
  }
  const auto inputs = state_->subject_->get_original_filenames();
  if (!inputs.empty()) {
    state_->annotations_[0] = StringUtils::getFilename(inputs[0]);
  }
  // Comes after the file name so that a non-empty display name wins; with neither, annotation 0
  // keeps its earlier text.
  const std::string display_name = state_->subject_->get_display_name();
  if (!display_name.empty()) {
    state_->annotations_[0] = display_name;
  }
}

std::shared_ptr<Subject> Shape::get_subject() const { return state_->subject_; }

bool Shape::is_subject() const { return state_->subject_ != nullptr; }

std::vector<std::string> Shape::get_annotations() const { return state_->annotations_; }

void Shape::set_override_feature(const std::string& feature) { state_->override_feature_ = feature; }

std::string Shape::get_override_feature() const { return state_->override_feature_; }

// Hands out the stored matrix itself, unlocked: edits through the reference change the shape
// directly.
Eigen::MatrixXd& Shape::landmarks() { return state_->landmarks_; }

std::vector<Constraints>& Shape::constraints() { return state_->constraints_; }

void Shape::set_mesh_manager(std::shared_ptr<MeshManager> mesh_manager) { state_->mesh_manager_ = mesh_manager; }

void Shape::import_original_file(const std::string& filename) {
  // Needs a bound subject, as do the file name getters below; only `get_display_name` copes
  // without one.
  state_->subject_->set_original_filenames({filename});
  if (state_->annotations_.empty()) {
    state_->annotations_.resize(1);
  }
  state_->annotations_[0] = StringUtils::getFilename(filename);
}

std::string Shape::get_display_name() const { return state_->subject_ ? state_->subject_->get_display_name() : std::string(); }

void Shape::update_name() {
  const std::string display_name = state_->subject_->get_display_name();
  if (!display_name.empty()) {
    if (state_->annotations_.empty()) {
      state_->annotations_.resize(1);
    }
    state_->annotations_[0] = display_name;
  }
}

void Shape::set_annotations(std::vector<std::string> annotations, bool keep_if_named) {
  // With the flag set, {"liver", ""} is kept whole, while {"", "x"} is replaced because only entry
  // 0 counts as the name.
  if (keep_if_named && !state_->annotations_.empty() && !state_->annotations_[0].empty()) {
    return;
  }
  state_->annotations_ = std::move(annotations);
}

std::string Shape::get_original_filename() const {
  const auto inputs = state_->subject_->get_original_filenames();
  return inputs.empty() ? std::string() : StringUtils::getFilename(inputs[0]);
}

std::string Shape::get_original_filename_with_path() const {
  const auto inputs = state_->subject_->get_original_filenames();
  return inputs.empty() ? std::string() : inputs[0];
}

std::vector<std::string> Shape::get_original_filenames() const {
  std::vector<std::string> names;
  for (const auto& path : state_->subject_->get_original_filenames()) {
    names.push_back(StringUtils::getFilename(path));
  }
  return names;
}

std::vector<std::string> Shape::get_original_filenames_with_path() const { return state_->subject_->get_original_filenames(); }

std::string Shape::get_groomed_filename() const {
  const auto groomed = state_->subject_->get_groomed_filenames();
  return groomed.empty() ? std::string() : StringUtils::getFilename(groomed[0]);
}

std::string Shape::get_groomed_filename_with_path(int domain) const {
  const auto groomed = state_->subject_->get_groomed_filenames();
  // The negative check has to come before the cast to `size_t`, where -1 would turn into a huge
  // index.
  if (domain < 0 || domain >= static_cast<int>(groomed.size())) {
    return std::string();
  }
  return groomed[static_cast<size_t>(domain)];
}

// ---- transforms -------------------------------------------------------------

void Shape::set_transform(vtkSmartPointer<vtkTransform> transform) {
  std::lock_guard<std::mutex> lock(state_->mutex_);
  state_->transform_ = transform;
}

// The domain is ignored: one own transform serves all of them. The lock covers reading the pointer
// only, so the caller shares the transform object with the shape.
vtkSmartPointer<vtkTransform> Shape::get_original_transform(int) {
  std::lock_guard<std::mutex> lock(state_->mutex_);
  return state_->transform_;
}

vtkSmartPointer<vtkTransform> Shape::get_groomed_transform(int domain) const {
  if (!state_->subject_) {
    return nullptr;
  }
  const auto transforms = state_->subject_->get_groomed_transforms();
  // With three stored transforms, -1 becomes 2. With an empty list it becomes -1 again, which the
  // range check below turns into null.
  if (domain < 0) {
    domain = static_cast<int>(transforms.size()) - 1;
  }
  if (domain < 0 || domain >= static_cast<int>(transforms.size())) {
    return nullptr;
  }
  return ProjectUtils::convert_transform(transforms[static_cast<size_t>(domain)]);
}

vtkSmartPointer<vtkTransform> Shape::get_transform(int domain) {
  if (auto groomed = get_groomed_transform(domain)) {
    return groomed;
  }
  return get_original_transform(domain);
}

vtkSmartPointer<vtkTransform> Shape::get_inverse_transform(int domain) {
  auto inverse = vtkSmartPointer<vtkTransform>::New();
  // The copy is essential: `get_transform` may return the shape's own transform, and inverting
  // that in place would change it for everyone who holds it.
  inverse->DeepCopy(get_transform(domain));
  inverse->Inverse();
  return inverse;
}

vtkSmartPointer<vtkTransform> Shape::get_alignment(int domain) const {
  if (auto groomed = get_groomed_transform(domain)) {
    return groomed;
  }
  // Falls back to identity and not to the own transform, so a centring translation never shows up
  // as alignment.
  return vtkSmartPointer<vtkTransform>::New();
}

bool Shape::has_alignment() const { return get_groomed_transform(0) != nullptr; }

vtkSmartPointer<vtkTransform> Shape::get_procrustes_transform(int domain) const {
  if (!state_->subject_) {
    return nullptr;
  }
  const auto transforms = state_->subject_->get_procrustes_transforms();
  // Unlike the groomed lookup, a negative domain has no special meaning here and gives null.
  if (domain < 0 || domain >= static_cast<int>(transforms.size())) {
    return nullptr;
  }
  return ProjectUtils::convert_transform(transforms[static_cast<size_t>(domain)]);
}

std::vector<vtkSmartPointer<vtkTransform>> Shape::get_procrustes_transforms() const {
  std::vector<vtkSmartPointer<vtkTransform>> transforms;
  if (!state_->subject_) {
    return transforms;
  }
  for (const auto& values : state_->subject_->get_procrustes_transforms()) {
    transforms.push_back(ProjectUtils::convert_transform(values));
  }
  return transforms;
}

void Shape::set_reconstruction_transforms(const std::vector<vtkSmartPointer<vtkTransform>>& transforms) {
  // Copies the list of pointers, not the transforms, so later changes to a transform by the caller
  // are seen here too.
  state_->reconstruction_transforms_ = transforms;
}

vtkSmartPointer<vtkTransform> Shape::get_reconstruction_transform(int domain) const {
  if (domain < 0 || domain >= static_cast<int>(state_->reconstruction_transforms_.size())) {
    return vtkSmartPointer<vtkTransform>::New();
  }
  return state_->reconstruction_transforms_[static_cast<size_t>(domain)];
}

// ---- particles --------------------------------------------------------------

void Shape::set_particles(Particles particles) {
  std::lock_guard<std::mutex> lock(state_->mutex_);
  state_->particles_ = std::move(particles);
}

Particles Shape::get_particles() {
  std::lock_guard<std::mutex> lock(state_->mutex_);
  // The copy is made while the lock is held, so the caller gets a consistent set that later
  // changes do not touch.
  return state_->particles_;
}

std::vector<Eigen::Index> Shape::get_world_domain_sizes() const {
  std::lock_guard<std::mutex> lock(state_->mutex_);
  return state_->particles_.get_world_domain_sizes();
}

bool Shape::import_global_point_files(const std::vector<std::string>& filenames) {
  return import_point_files(filenames, false);
}

bool Shape::import_local_point_files(const std::vector<std::string>& filenames) {
  return import_point_files(filenames, true);
}

namespace {

//! The file a name leads to from the current folder: the same file however a later
//! project folder rewrites its relative name.
std::string absolute_file_name(const std::string& filename) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(filename, error);
  // Folds "." and ".." by text alone: from /data, "run/../a.pts" gives "/data/a.pts". If no
  // absolute path can be formed, the name is used as given instead of throwing.
  return error ? filename : absolute.lexically_normal().string();
}

}  // namespace

bool Shape::State::read_particle_file(const std::string& filename, Eigen::VectorXd& points) {
  try {
    // Only an exception marks the file as incompletely read; a plain false goes back to the caller
    // unrecorded.
    return Shape::import_point_file(filename, points);
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    incompletely_read_files_.insert(absolute_file_name(filename));
    throw;
  }
}

bool Shape::is_incompletely_read(const std::string& filename) const {
  if (filename.empty()) {
    return false;
  }
  // Must use the same normalisation as the insertion, or one file spelled two ways would not be
  // found.
  const std::string file = absolute_file_name(filename);
  std::lock_guard<std::mutex> lock(state_->mutex_);
  return state_->incompletely_read_files_.count(file) > 0;
}

bool Shape::import_point_files(const std::vector<std::string>& filenames, bool local) {
  auto& names = local ? state_->local_point_filenames_ : state_->global_point_filenames_;
  for (size_t i = 0; i < filenames.size(); i++) {
    const std::string& name = filenames[i];
    Eigen::VectorXd values;
    // An empty name skips the read but still stores empty values at its index. For {"a", "", "c"},
    // domain 1 is left without particles and "c" still lands in domain 2.
    if (!name.empty() && !state_->read_particle_file(name, values)) {
      throw std::invalid_argument("Unable to import point file: " + name);
    }
    // Read without error but empty: the shape has no particles there, and the analysis
    // that needs them is not offered; the log says why.
    if (!name.empty() && values.size() == 0) {
      ZV_LOG_ERROR("{}", "Particle file holds no particles: " + name);
    }
    names.push_back(name);
    // Taken only after the read: file access stays outside the lock, and `read_particle_file`
    // locks the same mutex itself when a read throws.
    std::lock_guard<std::mutex> lock(state_->mutex_);
    if (local) {
      state_->particles_.set_local_particles(static_cast<int>(i), values);
    } else {
      state_->particles_.set_world_particles(static_cast<int>(i), values);
    }
  }
  // Reached only once every file has loaded, so a failed import leaves the names recorded in the
  // subject unchanged.
  if (local) {
    state_->subject_->set_local_particle_filenames(names);
  } else {
    state_->subject_->set_world_particle_filenames(names);
  }
  return true;
}

bool Shape::import_point_file(const std::string& filename, Eigen::VectorXd& points) {
  return ParticleSystemEvaluation::ReadParticleFile(filename, points);
}

Eigen::VectorXd Shape::get_global_correspondence_points() {
  std::lock_guard<std::mutex> lock(state_->mutex_);
  return state_->particles_.get_combined_global_particles();
}

Eigen::VectorXd Shape::get_local_correspondence_points() {
  std::lock_guard<std::mutex> lock(state_->mutex_);
  return state_->particles_.get_combined_local_particles();
}

void Shape::set_particle_transform(vtkSmartPointer<vtkTransform> transform) {
  // Converted before locking, which keeps the mutex held just for the two assignments.
  const auto procrustes = get_procrustes_transforms();
  std::lock_guard<std::mutex> lock(state_->mutex_);
  state_->particles_.set_procrustes_transforms(procrustes);
  state_->particles_.set_transform(transform);
}

void Shape::set_alignment_type(int alignment_type) {
  std::lock_guard<std::mutex> lock(state_->mutex_);
  state_->particles_.set_alignment_type(alignment_type);
}

std::vector<Eigen::VectorXd> Shape::get_particles_for_display() {
  std::vector<Eigen::VectorXd> domains;
  {
    std::lock_guard<std::mutex> lock(state_->mutex_);
    // Works on a copy, so the moves below affect what is displayed and never the stored particles.
    domains = state_->particles_.get_local_particles();
  }
  if (state_->subject_) {
    return domains;
  }
  // Stops at the shorter list; domains without a transform, or with a null one, keep their local
  // positions.
  for (size_t d = 0; d < domains.size() && d < state_->reconstruction_transforms_.size(); d++) {
    vtkTransform* transform = state_->reconstruction_transforms_[d];
    if (!transform) {
      continue;
    }
    Eigen::VectorXd& values = domains[d];
    // Coordinates lie flat as x, y, z. The `p + 2` bound skips an incomplete last point: of 7
    // values, those at 0 to 5 are moved and the one at 6 stays.
    for (Eigen::Index p = 0; p + 2 < values.size(); p += 3) {
      double point[3] = {values[p], values[p + 1], values[p + 2]};
      transform->TransformPoint(point, point);
      values[p] = point[0];
      values[p + 1] = point[1];
      values[p + 2] = point[2];
    }
  }
  return domains;
}

// ---- constraints and landmarks helpers ---------------------------------------

std::string Shape::default_filename(int domain, const std::string& suffix) const {
  const auto inputs = state_->subject_->get_original_filenames();
  if (domain < 0 || domain >= static_cast<int>(inputs.size())) {
    return std::string();
  }
  // An input "scans/a.nrrd" with the suffix "_x.json" gives "a_x.json", without the folder.
  return StringUtils::getBaseFilenameWithoutExtension(inputs[static_cast<size_t>(domain)]) + suffix;
}

Constraints& Shape::get_constraints(int domain) {
  // With one set stored, asking for domain 3 adds three empty ones. Growing can move the list in
  // memory, so references from earlier calls may no longer be valid. The domain must not be
  // negative.
  while (static_cast<int>(state_->constraints_.size()) <= domain) {
    state_->constraints_.emplace_back();
  }
  return state_->constraints_[static_cast<size_t>(domain)];
}

bool Shape::has_planes() const {
  for (const auto& constraints : state_->constraints_) {
    for (const auto& plane : constraints.getPlaneConstraints()) {
      // A plane with fewer than three points is still undefined and does not count.
      if (plane.points().size() == 3) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace zorvane
