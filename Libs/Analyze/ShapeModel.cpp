/*
 * Computes shape statistics over a population and turns them back into particles and shapes:
 * means, group blends and movements along a mode. The inputs are the group selection, the
 * alignment and the shapes that source_ supplies; changing the selection or the alignment goes
 * through inputs_changed. Getters that need current results call compute_stats first, which does
 * the work once and then answers from its flags. Their combined vectors pass through
 * convert_from_combined to become particles per domain, from which the create functions make
 * shapes. get_group_difference_vectors, shapes_vary and is_large_for_evaluation read the
 * statistics as they stand, so compute_stats has to come before them.
 */
#include "Analyze/ShapeModel.h"

#include <vtkMatrix4x4.h>
#include <vtkSmartPointer.h>
#include <vtkTransform.h>

#include <Eigen/Core>

#include <algorithm>
#include <exception>
#include <utility>

#include "Analyze/MeshGroup.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/StatisticsShapes.h"
#include "Common/Logging.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Project/Subject.h"

namespace zorvane {

namespace {

//! The group selector of ComputeMedianShape that takes every shape.
constexpr int kAllGroups = -32;

//! Above this many rows (three per particle) or columns (shapes) of the data matrix the
//! evaluations may exhaust the memory.
constexpr Eigen::Index kLargeEvaluation = 10000;

}  // namespace

ShapeModel::ShapeModel(Options options)
    : options_(options), stats_(std::make_unique<ParticleShapeStatistics>()), work_(std::make_unique<Eigen::VectorXd>()) {}

// Defined here, where ParticleShapeStatistics is a complete type, as unique_ptr requires to delete
// it.
ShapeModel::~ShapeModel() = default;

// Only stores the source; compute_stats and convert_from_combined call it whenever they need the
// population.
void ShapeModel::set_population_source(PopulationSource source) { source_ = std::move(source); }

// Applies to shapes created from now on; those already made keep the manager they were given.
void ShapeModel::set_mesh_manager(std::shared_ptr<MeshManager> mesh_manager) {
  mesh_manager_ = std::move(mesh_manager);
}

void ShapeModel::set_change_callback(std::function<void()> callback) { changed_ = std::move(callback); }

void ShapeModel::set_group_selection(const std::string& column, const std::string& first,
                                     const std::string& second) {
  // Setting the same selection again must cost nothing: going on would discard the statistics and
  // fire the callback for no change.
  if (column == group_column_ && first == group1_ && second == group2_) {
    return;
  }
  group_column_ = column;
  group1_ = first;
  group2_ = second;
  inputs_changed();
}

void ShapeModel::set_alignment(int alignment) {
  if (alignment == alignment_) {
    return;
  }
  alignment_ = alignment;
  inputs_changed();
}

// Drops the statistics and the shapes tied to them, but keeps the group selection and the
// alignment for the next computation.
void ShapeModel::reset() {
  stats_ = std::make_unique<ParticleShapeStatistics>();
  shape_indices_.clear();
  group1_shapes_.clear();
  group2_shapes_.clear();
  inputs_changed();
}

void ShapeModel::inputs_changed() {
  // Comes before the callback, so that a listener which asks for results at once does not get
  // those of the old inputs.
  invalidate();
  if (changed_) {
    changed_();
  }
}

// Brings the statistics up to date and tells how that went. Ready and Failed are remembered until
// the inputs change; NoShapes and NoPoints are not, so a later call asks the source again and
// succeeds once shapes have arrived.
ShapeModel::Result ShapeModel::compute_stats() {
  if (ready_) {
    return Result::Ready;
  }
  if (failed_) {
    // The same inputs fail the same way: reported once.
    return Result::Failed;
  }
  const Population population = source_ ? source_() : Population();
  if (population.shapes.empty()) {
    return Result::NoShapes;
  }
  // Done before the statistics, so the shapes receive their transforms even when the evaluation
  // below fails.
  compute_reconstructed_domain_transforms(population);

  const bool groups = !group_column_.empty();
  group1_shapes_.clear();
  group2_shapes_.clear();
  const int domains = options_.multi_level ? population.domains : 1;
  std::vector<int> counts;
  if (options_.multi_level) {
    counts.assign(static_cast<size_t>(std::max(domains, 0)), 0);
    // Starts from the previous counts when the number of domains is unchanged, so a domain that no
    // shape covers this time keeps its last count instead of 0.
    if (!domain_counts_.empty() && domain_counts_.size() == counts.size()) {
      counts = domain_counts_;
    }
  }

  std::vector<Eigen::VectorXd> points;
  std::vector<int> group_ids;
  std::vector<int> indices;
  for (size_t i = 0; i < population.shapes.size(); i++) {
    const auto& shape = population.shapes[i];
    Eigen::VectorXd world = shape->get_global_correspondence_points();
    // Leaves the loop before the counts are taken, so a shape without particles cannot set them to
    // 0.
    if (world.size() == 0 && options_.skip_shapes_without_particles) {
      continue;
    }
    // Without a group column every shape goes in as group 1, yet group1_shapes_ stays empty
    // because it is filled only for a real selection.
    int group = 1;
    if (groups) {
      const auto subject = shape->get_subject();
      const std::string value = subject ? subject->get_group_value(group_column_) : std::string();
      // The first value is tested first: a shape whose value equals both is in group 1.
      group = value == group1_ ? 1 : value == group2_ ? 2 : 0;
    }
    if (group != 0) {
      points.push_back(std::move(world));
      group_ids.push_back(group);
      // Records the place in the population for each column. If shape 1 of four is skipped,
      // indices is {0, 2, 3}, so column 1 stands for shape 2.
      indices.push_back(static_cast<int>(i));
      if (group == 1 && groups) {
        group1_shapes_.push_back(shape);
      } else if (group == 2) {
        group2_shapes_.push_back(shape);
      }
    }

    // A shape of neither group still gives its counts.
    if (options_.multi_level) {
      const auto local = shape->get_particles().get_local_particles();
      if (static_cast<int>(local.size()) != domains) {
        ZV_LOG_ERROR("{}", "Inconsistency in number of particles size");
      }
      // Only the domains both the project and the shape have.
      const size_t covered = std::min(local.size(), counts.size());
      for (size_t d = 0; d < covered; d++) {
        // Each shape overwrites the count, so the last one decides; 384 coordinates give 128
        // particles.
        counts[d] = static_cast<int>(local[d].size() / 3);
      }
    }
  }
  domain_counts_ = counts;

  if (points.empty()) {
    return Result::NoPoints;
  }
  const FewShapes few = options_.means_without_modes ? FewShapes::MeansOnly : FewShapes::ComputeModes;
  try {
    if (!compute_shape_statistics(*stats_, std::move(points), std::move(group_ids), counts, domains, few)) {
      failed_ = true;
      return Result::Failed;
    }
  } catch (const std::exception& e) {
    if (!options_.log_failures) {
      // Without log_failures the caller gets the exception and failed_ stays false, so the next
      // call computes again.
      throw;
    }
    ZV_LOG_ERROR("{}", e.what());
    failed_ = true;
    return Result::Failed;
  }
  // Stored only after success, together with ready_, so the column mapping belongs to the
  // statistics in stats_.
  shape_indices_ = std::move(indices);
  ready_ = true;
  return Result::Ready;
}

// Gives each domain the mean offset between its alignment and that of domain 0, and hands the list
// to every shape. Any alignment_ other than -1 clears the list, and the shapes are then given the
// empty one, which replaces transforms from an earlier setting.
void ShapeModel::compute_reconstructed_domain_transforms(const Population& population) {
  const auto& shapes = population.shapes;
  if (alignment_ == -1 && !shapes.empty()) {
    const int domains = population.domains;
    const double count = static_cast<double>(shapes.size());
    reconstruction_transforms_.assign(static_cast<size_t>(std::max(domains, 0)), nullptr);
    for (int i = 0; i < domains; i++) {
      // identity + mean over the shapes of (alignment of domain 0 - alignment of domain i)
      double sum[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      for (const auto& shape : shapes) {
        const auto first = shape->get_alignment(0);
        const auto own = shape->get_alignment(i);
        // Works element by element on row-major matrices. With two shapes whose x translations are
        // 10 and 20 for domain 0, and 4 and 6 for domain i, sum[3] becomes 6/2 + 14/2 = 10. For
        // domain 0 the differences cancel and the identity remains.
        for (int r = 0; r < 4; r++) {
          for (int c = 0; c < 4; c++) {
            sum[4 * r + c] += (first->GetMatrix()->GetElement(r, c) - own->GetMatrix()->GetElement(r, c)) / count;
          }
        }
      }
      auto transform = vtkSmartPointer<vtkTransform>::New();
      transform->SetMatrix(sum);
      reconstruction_transforms_[static_cast<size_t>(i)] = transform;
    }
  } else {
    reconstruction_transforms_.clear();
  }
  for (const auto& shape : shapes) {
    shape->set_reconstruction_transforms(reconstruction_transforms_);
  }
}

// The qualifier is needed: inside the class the member's name hides the free function.
bool ShapeModel::shapes_vary() const { return zorvane::shapes_vary(*stats_); }

bool ShapeModel::is_large_for_evaluation() const {
  const Eigen::MatrixXd& shapes = stats_->ShapeMatrix();
  // The limit itself still passes: 3333 particles make 9999 rows and are not large, 3334 make
  // 10002 and are.
  return shapes.rows() > kLargeEvaluation || shapes.cols() > kLargeEvaluation;
}

int ShapeModel::get_median_shape_index() {
  if (compute_stats() != Result::Ready) {
    return -1;
  }
  // The median is a column of the statistics; shapes without particles (or outside the
  // groups) take no column, so the column is mapped back to the population's index.
  const int column = stats_->ComputeMedianShape(kAllGroups);
  // Covers both a median that was not found and a column without a recorded shape; -1 tells the
  // caller there is none.
  if (column < 0 || column >= static_cast<int>(shape_indices_.size())) {
    return -1;
  }
  return shape_indices_[static_cast<size_t>(column)];
}

// One vector per particle, pointing from the mean of group 1 to that of group 2: means of (1, 0,
// 0) and (3, 0, 0) give (2, 0, 0). It does not compute anything first, and is empty when the means
// differ in size or hold no whole particle.
std::vector<Eigen::Vector3d> ShapeModel::get_group_difference_vectors() const {
  std::vector<Eigen::Vector3d> vectors;
  const Eigen::VectorXd& first = stats_->Group1Mean();
  const Eigen::VectorXd& second = stats_->Group2Mean();
  if (first.size() <= 2 || second.size() != first.size()) {
    return vectors;
  }
  for (Eigen::Index i = 0; i < first.size() / 3; i++) {
    vectors.emplace_back(second.segment<3>(3 * i) - first.segment<3>(3 * i));
  }
  return vectors;
}

// ---- shapes ------------------------------------------------------------------------------

Particles ShapeModel::convert_from_combined(const Eigen::VectorXd& points) {
  // Asks the source again instead of keeping the population. The domain sizes of the first shape
  // serve for the whole vector, so the shapes must share one layout.
  const Population population = source_ ? source_() : Population();
  if (population.shapes.empty()) {
    return Particles();
  }
  return zorvane::convert_from_combined(points, population.shapes[0]->get_world_domain_sizes());
}

Particles ShapeModel::get_mean_shape_points() {
  if (compute_stats() != Result::Ready) {
    return Particles();
  }
  return convert_from_combined(stats_->Mean());
}

Particles ShapeModel::get_group1_mean_points() {
  if (compute_stats() != Result::Ready) {
    return Particles();
  }
  return convert_from_combined(stats_->Group1Mean());
}

Particles ShapeModel::get_group2_mean_points() {
  if (compute_stats() != Result::Ready) {
    return Particles();
  }
  return convert_from_combined(stats_->Group2Mean());
}

// Blends the two group means by ratio into work_, the scratch vector that the mode functions also
// overwrite. Two of these calls must not run at the same time on one model.
Particles ShapeModel::get_group_shape_particles(double ratio) {
  if (compute_stats() != Result::Ready) {
    return Particles();
  }
  blend_group_means(*stats_, ratio, *work_);
  return convert_from_combined(*work_);
}

// Moves the mean along one mode by value. An empty result means no statistics or no usable mode,
// and readout is then left untouched.
Particles ShapeModel::get_shape_points(int mode, double value, ModeReadout* readout) {
  if (compute_stats() != Result::Ready) {
    return Particles();
  }
  ModeReadout shown;
  if (!shape_along_mode(stats_->Mean(), stats_->Eigenvectors(), stats_->Eigenvalues(), mode, value, *work_, shown,
                        zero_eigenvalue_threshold(*stats_))) {
    return Particles();
  }
  if (readout) {
    *readout = shown;
  }
  return convert_from_combined(*work_);
}

// Like get_shape_points, but with the modes of one level: Within takes the shape deviations, the
// other level the relative poses. Plain has no modes here and gives an empty result.
Particles ShapeModel::get_multi_level_shape_points(int mode, double value, Level level, ModeReadout* readout) {
  if (compute_stats() != Result::Ready || level == Plain) {
    return Particles();
  }
  const bool within = level == Within;
  const Eigen::MatrixXd& vectors = within ? stats_->ShapeDeviationEigenvectors() : stats_->RelativePoseEigenvectors();
  const std::vector<double>& values = within ? stats_->ShapeDeviationEigenvalues() : stats_->RelativePoseEigenvalues();
  ModeReadout shown;
  if (!select_mode(vectors, values, mode, shown, zero_eigenvalue_threshold(*stats_))) {
    return Particles();
  }
  // Filled as soon as the mode is selected, so it can be set even if the move below fails and the
  // result is empty.
  if (readout) {
    *readout = shown;
  }
  Eigen::VectorXd direction = vectors.col(shown.column);
  // Pose modes have to be widened to the length of the mean before they can be added to it. Two
  // domains of 100 and 50 particles turn 6 values into 450, using the counts compute_stats kept in
  // domain_counts_.
  if (!within) {
    // Three values per domain: every particle of a domain moves by the same offset.
    direction = expand_domain_offsets(direction, domain_counts_, static_cast<int>(stats_->MultiLevelDomains()),
                                      stats_->Mean().size());
  }
  if (!move_along_mode(stats_->Mean(), direction, shown.eigenvalue, value, *work_)) {
    return Particles();
  }
  return convert_from_combined(*work_);
}

// The manager and the particles have to be set before the surfaces are requested, since the
// request reads both. Its result is dropped; the call only starts the work.
std::shared_ptr<Shape> ShapeModel::create_shape_from_points(Particles particles) {
  auto shape = std::make_shared<Shape>();
  if (mesh_manager_) {
    shape->set_mesh_manager(mesh_manager_);
  }
  shape->set_particles(std::move(particles));
  if (mesh_manager_) {
    // Queues the surfaces (with the cache off, builds them now).
    shape->get_reconstructed_meshes(false);
  }
  shape->set_reconstruction_transforms(reconstruction_transforms_);
  return shape;
}

// For several shapes at once: the surfaces are not requested one shape at a time but built
// together at the end. The result keeps the order of the input, whose particles are moved out.
std::vector<std::shared_ptr<Shape>> ShapeModel::create_shapes_from_points(std::vector<Particles> particles) {
  std::vector<std::shared_ptr<Shape>> shapes;
  for (Particles& points : particles) {
    auto shape = std::make_shared<Shape>();
    if (mesh_manager_) {
      shape->set_mesh_manager(mesh_manager_);
    }
    shape->set_particles(std::move(points));
    shape->set_reconstruction_transforms(reconstruction_transforms_);
    shapes.push_back(std::move(shape));
  }
  // Runs after every shape has its particles, which it reads to form the batches. Without a mesh
  // manager it skips them all, and they are returned without surfaces.
  Shape::reconstruct_together(shapes);
  return shapes;
}

// The pointer is not null even when the mode cannot be computed; the shape then simply has no
// particles.
std::shared_ptr<Shape> ShapeModel::get_mode_shape(int mode, double value) {
  return create_shape_from_points(get_shape_points(mode, value));
}

}  // namespace zorvane
