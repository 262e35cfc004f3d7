// Analyze: the project's shapes, their statistics, the warpers' references and the
// shape queries. The offline analysis file is written in OfflineAnalysis.cpp.

#include "Analyze/Analyze.h"

#include <vtkPolyData.h>
#include <vtkTransform.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Analyze/LocalParticleSystem.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/MeshManager.h"
#include "Analyze/MeshWarperReference.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/ShapeModel.h"
#include "Analyze/StudioMesh.h"
#include "Analyze/SubjectShapes.h"
#include "Common/Logging.h"
#include "Mesh/Mesh.h"
#include "Mesh/MeshWarper.h"
#include "Particles/ParticleSystemEvaluation.h"
#include "Optimize/Constraints/Constraints.h"
#include "Project/Project.h"
#include "Project/Subject.h"

namespace zorvane {

namespace {

//! Alignment type under which a shape's world particles use no Procrustes transform.
constexpr int kNoProcrustes = -2;

//! The offline analysis models every subject: one without particles fails the model
//! (its vector is empty), one shape is refused for its missing modes, the shapes count
//! as one domain, and the statistics' exceptions pass on to the caller.
ShapeModel::Options offline_options() {
  ShapeModel::Options options;
  options.skip_shapes_without_particles = false;
  options.means_without_modes = false;
  options.multi_level = false;
  options.log_failures = false;
  return options;
}

}  // namespace

Analyze::Analyze(std::shared_ptr<Project> project)
    : project_(std::move(project)),
      mesh_manager_(std::make_shared<MeshManager>()),
      model_(std::make_unique<ShapeModel>(offline_options())) {
  ZV_LOG_MESSAGE("Analyze::Analyze");
  // Every mesh is then built at once on this thread: no worker, no event loop.
  mesh_manager_->set_cache_enabled(false);
  // The command line and the module say how many particles each warp follows.
  mesh_manager_->set_warp_reports_logged(true);
  model_->set_population_source(
      [this] { return ShapeModel::Population{shapes_, project_->get_number_of_domains_per_subject()}; });
  model_->set_mesh_manager(mesh_manager_);
  // The shapes are shown in their global alignment: no reconstruction transforms.
  model_->set_alignment(kNoProcrustes);
  // The results are not checked: a project whose constraints or statistics fail still
  // yields an object; the failures are in the log.
  update_shapes();
  compute_stats();
  initialize_mesh_warper();
}

Analyze::~Analyze() = default;

int Analyze::get_num_modes() const { return static_cast<int>(shapes_.size()) - 1; }

int Analyze::get_num_particles() const {
  if (shapes_.empty()) {
    return 0;
  }
  return static_cast<int>(shapes_[0]->get_particles().get_combined_local_particles().size() / 3);
}

bool Analyze::update_shapes() {
  const int count = project_->get_number_of_subjects();
  const auto subjects = project_->get_subjects();
  ZV_LOG_MESSAGE("number of subjects: {}", count);
  const int domains = project_->get_number_of_domains_per_subject();

  for (const auto& subject : subjects) {
    auto shape = load_subject_shape(*project_, subject, mesh_manager_);
    if (!shape) {
      return false;
    }

    // Entry D of the groomed transforms aligns all domains together.
    shape->set_particle_transform(shape->get_groomed_transform(domains));
    shape->set_alignment_type(kNoProcrustes);
    shapes_.push_back(shape);
  }

  ZV_LOG_DEBUG("Successfully loaded shapes");
  return true;
}

void Analyze::require_all_subjects() const {
  const int subjects = project_->get_number_of_subjects();
  if (get_num_subjects() < subjects) {
    throw std::runtime_error("only " + std::to_string(get_num_subjects()) + " of " + std::to_string(subjects) +
                             " subjects could be loaded");
  }
}

bool Analyze::compute_stats() {
  if (model_->is_ready()) {
    return true;
  }
  ZV_LOG_MESSAGE("Computing stats...");
  ZV_LOG_MESSAGE("number of shapes: {}", shapes_.size());
  for (const auto& shape : shapes_) {
    ZV_LOG_MESSAGE("shape: {}", shape->get_subject()->get_display_name());
  }
  const ShapeModel::Result result = model_->compute_stats();
  if (result == ShapeModel::Result::NoShapes || result == ShapeModel::Result::NoPoints) {
    ZV_LOG_WARNING("No points");
    return false;
  }
  if (result != ShapeModel::Result::Ready) {
    return false;
  }
  ZV_LOG_MESSAGE("Computed stats successfully");
  return true;
}

void Analyze::initialize_mesh_warper() {
  // Every shape takes part, so the median's column is its index among the shapes. A
  // model that could not be computed is not tried again: its errors are in the log.
  const int median = model_->is_ready() ? model_->get_median_shape_index() : -1;
  if (median < 0 || median >= static_cast<int>(shapes_.size())) {
    ZV_LOG_ERROR("Unable to set reference mesh, stats returned invalid median index");
    return;
  }
  set_mesh_warper_reference(*shapes_[static_cast<size_t>(median)], shapes_, *mesh_manager_);
}

std::vector<std::shared_ptr<Shape>> Analyze::create_shapes_from_points(std::vector<Particles> particles) {
  return model_->create_shapes_from_points(std::move(particles));
}

Particles Analyze::convert_from_combined(const Eigen::VectorXd& points) { return model_->convert_from_combined(points); }

std::shared_ptr<Shape> Analyze::create_shape_from_points(Particles particles) {
  // With the cache off the request builds the meshes now.
  return model_->create_shape_from_points(std::move(particles));
}

Particles Analyze::get_mean_shape_points() {
  ZV_LOG_DEBUG("get_mean_shape_points");
  if (!compute_stats()) {
    return Particles();
  }
  return model_->get_mean_shape_points();
}

std::shared_ptr<Shape> Analyze::get_mean_shape() {
  ZV_LOG_DEBUG("get_mean_shape");
  return create_shape_from_points(get_mean_shape_points());
}

Particles Analyze::get_shape_points(int mode, double value) {
  if (!compute_stats()) {
    return Particles();
  }
  return model_->get_shape_points(mode, value);
}

std::shared_ptr<Shape> Analyze::get_mode_shape(int mode, double value) {
  return create_shape_from_points(get_shape_points(mode, value));
}

Particles Analyze::get_group_shape_particles(double ratio) {
  if (!compute_stats()) {
    return Particles();
  }
  return model_->get_group_shape_particles(ratio);
}

std::shared_ptr<Shape> Analyze::get_group_shape(double ratio) {
  return create_shape_from_points(get_group_shape_particles(ratio));
}

bool Analyze::set_group_selection(std::string column, std::string first, std::string second) {
  model_->set_group_selection(column, first, second);
  return compute_stats();
}

std::vector<float> Analyze::get_subject_features(int index, std::string feature) {
  if (index < 0 || index >= static_cast<int>(shapes_.size())) {
    return {};
  }
  const auto& shape = shapes_[static_cast<size_t>(index)];
  shape->get_reconstructed_meshes(true);
  shape->load_feature(DisplayMode::Reconstructed, feature);
  const auto values = shape->get_shared_point_features(feature);
  if (!values) {
    return {};
  }
  return std::vector<float>(values->data(), values->data() + values->size());
}

ParticleSystemEvaluation Analyze::get_local_particle_system(int domain) {
  return local_particle_system(shapes_, domain);
}

}  // namespace zorvane
