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
#include "Analyze/StatisticsShapes.h"
#include "Analyze/StudioMesh.h"
#include "Analyze/SubjectShapes.h"
#include "Common/Logging.h"
#include "Mesh/Mesh.h"
#include "Mesh/MeshWarper.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Particles/ParticleSystemEvaluation.h"
#include "Optimize/Constraints/Constraints.h"
#include "Project/Project.h"
#include "Project/Subject.h"

namespace zorvane {

namespace {

//! The group selector of ComputeMedianShape that takes every shape.
constexpr int kAllGroups = -32;

//! Alignment type under which a shape's world particles use no Procrustes transform.
constexpr int kNoProcrustes = -2;

}  // namespace

Analyze::Analyze(std::shared_ptr<Project> project)
    : project_(std::move(project)),
      mesh_manager_(std::make_shared<MeshManager>()),
      stats_(std::make_unique<ParticleShapeStatistics>()) {
  ZV_LOG_MESSAGE("Analyze::Analyze");
  // Every mesh is then built at once on this thread: no worker, no event loop.
  mesh_manager_->set_cache_enabled(false);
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
  if (stats_ready_) {
    return true;
  }
  ZV_LOG_MESSAGE("Computing stats...");
  const bool grouped = !group_field_.empty();
  group1_shapes_.clear();
  group2_shapes_.clear();
  ZV_LOG_MESSAGE("number of shapes: {}", shapes_.size());

  std::vector<Eigen::VectorXd> points;
  std::vector<int> group_ids;
  for (const auto& shape : shapes_) {
    ZV_LOG_MESSAGE("shape: {}", shape->get_subject()->get_display_name());
    if (!grouped) {
      points.push_back(shape->get_global_correspondence_points());
      group_ids.push_back(1);
      continue;
    }
    const std::string value = shape->get_subject()->get_group_value(group_field_);
    if (value == group1_) {
      points.push_back(shape->get_global_correspondence_points());
      group_ids.push_back(1);
      group1_shapes_.push_back(shape);
    } else if (value == group2_) {
      points.push_back(shape->get_global_correspondence_points());
      group_ids.push_back(2);
      group2_shapes_.push_back(shape);
    }
  }

  if (points.empty()) {
    ZV_LOG_WARNING("No points");
    return false;
  }
  // The offline analysis needs modes: one shape throws the statistics' error.
  if (!compute_shape_statistics(*stats_, std::move(points), std::move(group_ids), {}, 1, FewShapes::ComputeModes)) {
    return false;
  }
  stats_ready_ = true;
  ZV_LOG_MESSAGE("Computed stats successfully");
  return true;
}

void Analyze::initialize_mesh_warper() {
  const int median = stats_->ComputeMedianShape(kAllGroups);
  if (median < 0 || median >= static_cast<int>(shapes_.size())) {
    ZV_LOG_ERROR("Unable to set reference mesh, stats returned invalid median index");
    return;
  }
  set_mesh_warper_reference(*shapes_[static_cast<size_t>(median)], *mesh_manager_);
}

Particles Analyze::convert_from_combined(const Eigen::VectorXd& points) {
  if (shapes_.empty()) {
    return Particles();
  }
  return zorvane::convert_from_combined(points, shapes_[0]->get_world_domain_sizes());
}

std::shared_ptr<Shape> Analyze::create_shape_from_points(Particles particles) {
  auto shape = std::make_shared<Shape>();
  shape->set_mesh_manager(mesh_manager_);
  shape->set_particles(particles);
  // With the cache off the request builds the meshes now.
  shape->get_reconstructed_meshes(false);
  return shape;
}

Particles Analyze::get_mean_shape_points() {
  ZV_LOG_DEBUG("get_mean_shape_points");
  if (!compute_stats()) {
    return Particles();
  }
  return convert_from_combined(stats_->Mean());
}

std::shared_ptr<Shape> Analyze::get_mean_shape() {
  ZV_LOG_DEBUG("get_mean_shape");
  return create_shape_from_points(get_mean_shape_points());
}

Particles Analyze::get_shape_points(int mode, double value) {
  if (!compute_stats()) {
    return Particles();
  }
  Eigen::VectorXd shape;
  ModeReadout readout;
  if (!shape_along_mode(stats_->Mean(), stats_->Eigenvectors(), stats_->Eigenvalues(), mode, value, shape, readout)) {
    return Particles();
  }
  return convert_from_combined(shape);
}

std::shared_ptr<Shape> Analyze::get_mode_shape(int mode, double value) {
  return create_shape_from_points(get_shape_points(mode, value));
}

Particles Analyze::get_group_shape_particles(double ratio) {
  if (!compute_stats()) {
    return Particles();
  }
  Eigen::VectorXd shape;
  blend_group_means(*stats_, ratio, shape);
  return convert_from_combined(shape);
}

std::shared_ptr<Shape> Analyze::get_group_shape(double ratio) {
  return create_shape_from_points(get_group_shape_particles(ratio));
}

bool Analyze::set_group_selection(std::string column, std::string first, std::string second) {
  group_field_ = std::move(column);
  group1_ = std::move(first);
  group2_ = std::move(second);
  stats_ready_ = false;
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
