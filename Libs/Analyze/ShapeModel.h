#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/EigenForward.h"

namespace Eigen {
//! Eigen's Vector3d, declared as Common/EigenForward.h declares the dynamic types.
using Vector3d = Matrix<double, 3, 1, 0, 3, 1>;
}  // namespace Eigen

// Declared only: the statistics' header alone is over 100,000 lines, and the files that
// read the statistics include it themselves.
template <class T>
class vtkSmartPointer;
class vtkTransform;

namespace zorvane {

class MeshManager;
class ParticleShapeStatistics;
class Particles;
class Shape;
struct ModeReadout;

//! The statistical shape model of a population of shapes: the principal component
//! statistics of their combined world particles, the shapes in each of two groups, the
//! per-domain particle counts and multi-level modes of multi-domain shapes, and the
//! shapes the model answers (the overall and group means, a blend of the group means, the
//! mean moved along a principal or a multi-level mode), built for display with the
//! model's mesh manager and reconstruction transforms. The offline analysis and the
//! application's analysis panel, exports and views all ask one such object.
//!
//! The model is built lazily from the shapes its source gives, with the group selection
//! and alignment last set, and kept until reset or invalidated; every query brings it up
//! to date first. Each computation that replaces the statistics, and each reset, is
//! announced through the change callback.
//!
//! Used on one thread (the application's GUI thread, the offline analysis's caller);
//! background jobs take copies of the statistics instead. Not safe for use from several
//! threads at once.
class ShapeModel {
 public:
  //! How the two users gather their shapes.
  struct Options {
    //! Shapes without particles take no part (the application); otherwise they enter
    //! with no values and fail the length check (the offline analysis).
    bool skip_shapes_without_particles = true;
    //! Fewer than two shapes give the means without modes; otherwise the statistics
    //! refuse them with their std::invalid_argument.
    bool means_without_modes = true;
    //! The particle count of each domain and, for two or more domains, the multi-level
    //! modes; otherwise the shapes count as one domain.
    bool multi_level = true;
    //! The statistics' exceptions are logged as errors and the computation fails (the
    //! application, whose queries must not throw); otherwise they pass through.
    bool log_failures = true;
  };

  //! The shapes to model and the project's number of domains.
  struct Population {
    std::vector<std::shared_ptr<Shape>> shapes;
    int domains = 0;
  };
  using PopulationSource = std::function<Population()>;

  //! Why a computation gave no statistics.
  enum class Result {
    Ready,
    //! No shapes, or (application) none with particles: nothing to say.
    NoShapes,
    //! Shapes, but none in the groups selected.
    NoPoints,
    //! The shapes cannot be modelled (an error was logged).
    Failed,
  };

  //! Level of a multi-level mode: the whole shape, its shape deviation, its relative pose.
  enum Level { Plain = 0, Within = 1, Between = 2 };

  explicit ShapeModel(Options options);
  ~ShapeModel();
  ShapeModel(const ShapeModel&) = delete;
  ShapeModel& operator=(const ShapeModel&) = delete;

  // ---- inputs ----

  //! Where the shapes come from; asked anew at every computation.
  void set_population_source(PopulationSource source);
  //! The mesh manager of the shapes the model makes (none: their meshes are not asked for).
  void set_mesh_manager(std::shared_ptr<MeshManager> mesh_manager);
  //! Called when the model's inputs change: a new group selection or alignment, and every
  //! reset (a new population). Never by a computation: reading the model changes nothing
  //! that others show.
  void set_change_callback(std::function<void()> callback);
  //! Restricts the model to the shapes whose subject's value in `column` is `first`
  //! (group 1) or `second` (group 2); an empty column takes every shape into group 1.
  //! A new selection makes the model stale.
  void set_group_selection(const std::string& column, const std::string& first, const std::string& second);
  //! The alignment the shapes' particles are shown in (-2 global, -1 local, d the
  //! reference domain d): with local alignment each domain gets the reconstruction
  //! transform identity + mean over the shapes of (alignment of domain 0 - alignment of
  //! domain d); with any other, none. A new alignment makes the model stale.
  void set_alignment(int alignment);
  int get_alignment() const { return alignment_; }

  // ---- state ----

  //! Statistics over the current inputs: computes them unless they are up to date. A
  //! failed computation leaves the model stale and is tried again once the inputs change
  //! (a new selection or alignment, a reset, invalidate), so its error is reported once; the
  //! statistics' exceptions are logged or pass through (Options::log_failures).
  Result compute_stats();
  //! True while the statistics match the inputs.
  bool is_ready() const { return ready_; }
  //! The statistics are recomputed at the next query; the old ones remain until then.
  void invalidate() {
    ready_ = false;
    failed_ = false;
  }
  //! Empty statistics, recomputed at the next query; announced.
  void reset();

  // ---- what the model holds (as last computed) ----

  const ParticleShapeStatistics& get_stats() const { return *stats_; }
  //! The population index of each column of the statistics.
  const std::vector<int>& get_shape_indices() const { return shape_indices_; }
  const std::vector<std::shared_ptr<Shape>>& get_group1_shapes() const { return group1_shapes_; }
  const std::vector<std::shared_ptr<Shape>>& get_group2_shapes() const { return group2_shapes_; }
  //! Whether a mode of the statistics holds more than rounding noise.
  bool shapes_vary() const;
  //! More than 10000 rows (three per particle) or columns (shapes): evaluating the model
  //! may exhaust the memory.
  bool is_large_for_evaluation() const;
  //! The population index of the median shape over all shapes of the model; -1 when
  //! there is none.
  int get_median_shape_index();
  //! One triple per particle: the group-2 mean minus the group-1 mean; empty when the
  //! means hold no more than two values.
  std::vector<Eigen::Vector3d> get_group_difference_vectors() const;

  // ---- shapes the model answers (empty particles when it cannot be computed) ----

  Particles get_mean_shape_points();
  Particles get_group1_mean_points();
  Particles get_group2_mean_points();
  //! group-1 mean + ratio x (group-2 mean - group-1 mean).
  Particles get_group_shape_particles(double ratio);
  //! The mean moved `value` standard deviations along principal `mode` (0: the largest;
  //! a mode past the last usable one shows that one). Eigenvalues that are rounding
  //! noise count as 0. `readout`, when given, receives the mode shown and its shares of
  //! the variance; it is left alone when there is no mode to show.
  Particles get_shape_points(int mode, double value, ModeReadout* readout = nullptr);
  //! The same along a within-level or between-level mode; empty for Plain.
  Particles get_multi_level_shape_points(int mode, double value, Level level, ModeReadout* readout = nullptr);
  //! Splits a combined vector by the first shape's per-domain world particle counts
  //! (the population's first shape now); empty without shapes or for too short a vector.
  Particles convert_from_combined(const Eigen::VectorXd& points);

  std::shared_ptr<Shape> get_mode_shape(int mode, double value);
  //! A new shape carrying the particles, its reconstructed meshes requested from the
  //! mesh manager, with the model's reconstruction transforms.
  std::shared_ptr<Shape> create_shape_from_points(Particles particles);
  //! create_shape_from_points of each, their meshes made together (Shape::reconstruct_together).
  std::vector<std::shared_ptr<Shape>> create_shapes_from_points(std::vector<Particles> particles);

 private:
  //! The model is stale (failure included) and the change callback is told.
  void inputs_changed();

  void compute_reconstructed_domain_transforms(const Population& population);

  Options options_;
  PopulationSource source_;
  std::shared_ptr<MeshManager> mesh_manager_;
  std::function<void()> changed_;
  std::string group_column_;
  std::string group1_;
  std::string group2_;
  int alignment_ = -1;

  std::unique_ptr<ParticleShapeStatistics> stats_;
  bool ready_ = false;
  //! The last computation over the current inputs failed: it is not tried again (nor its
  //! error reported again) until the inputs change.
  bool failed_ = false;
  std::vector<int> shape_indices_;
  std::vector<std::shared_ptr<Shape>> group1_shapes_;
  std::vector<std::shared_ptr<Shape>> group2_shapes_;
  std::vector<int> domain_counts_;
  std::vector<vtkSmartPointer<vtkTransform>> reconstruction_transforms_;
  //! Storage reused between mode requests.
  std::unique_ptr<Eigen::VectorXd> work_;
};

}  // namespace zorvane
