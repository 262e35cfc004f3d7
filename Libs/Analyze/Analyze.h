#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Common/EigenForward.h"

namespace zorvane {

// Declared only: the interface returns them by value, and the files that call it
// include their headers.
class MeshManager;
class ParticleSystemEvaluation;
class Particles;
class Project;
class Shape;
class ShapeModel;

//! One optimized project loaded for statistical analysis: a shape per subject with its
//! particles, landmarks and constraints, the shape model (ShapeModel, the one the
//! application uses too) of the subjects' world particles, and one mesh warper per domain
//! whose reference is the median subject's groomed mesh (clipped by its constraints). Answers the mean shape, shapes
//! along a mode, shapes between two groups and per-subject features, and writes the
//! offline analysis file.
//!
//! Everything is built on the calling thread: the mesh manager runs with its cache off,
//! so every mesh request is built at once and no event loop or worker is needed. The
//! object is not safe for use from several threads at once.
//!
//! Failures inside are logged, not thrown; the particle and landmark readers', the
//! statistics' and the mesh writers' exceptions pass through.
class Analyze {
 public:
  //! Loads the shapes, computes the statistics over all of them and sets the warpers'
  //! references. A constraints file that cannot be read shortens the shape list (see
  //! update_shapes); a particle file that cannot be read throws std::runtime_error
  //! "Unable to read file: " + name; fewer than two shapes with particles throw the
  //! statistics' std::invalid_argument.
  explicit Analyze(std::shared_ptr<Project> project);
  ~Analyze();
  Analyze(const Analyze&) = delete;
  Analyze& operator=(const Analyze&) = delete;

  //! Writes the offline analysis document to `outfile` and the mean, mode, sample and
  //! group meshes and particle files beside it. `range` is the largest distance from
  //! the mean along a mode in standard deviations; floor(steps / 2) shapes are taken on
  //! each side. Throws std::runtime_error "Project has not been optimized, please run
  //! optimize first", "Unable to open " + outfile + " for writing" (also, before any
  //! work, when the folder does not exist), "Unable to open " + path + " for writing"
  //! for a particle file, and "Unable to compute shape statistics"; mesh writing errors
  //! pass through, and so do those of the set the files make ("Unable to write file:
  //! <file> (<reason>)", ProjectBusy while another set writes into the folder): the
  //! document and its files are one set (`StagedFiles`), put in place only when every
  //! one of them was written, so that a run that fails leaves the folder's earlier
  //! analysis whole. Leaves the last group pair of the project selected.
  //! Before anything is written it also refuses (std::invalid_argument) a range or
  //! step count that check_offline_analysis_options refuses, and (std::runtime_error)
  //! an output file that is the project file, shapes whose particle counts differ in a
  //! domain, shapes that do not vary at all, and a shape without a groomed mesh.
  void run_offline_analysis(std::string outfile, float range, float steps);

  //! Most shapes per mode an offline analysis writes: each step writes two meshes and
  //! two particle files per mode and domain.
  static constexpr int max_offline_analysis_steps = 1000;
  //! Largest range in standard deviations: far beyond any plausible shape, far below
  //! values that overflow in the mesh warp.
  static constexpr double max_offline_analysis_range = 100.0;
  //! Throws std::invalid_argument unless `range` is above 0 and at most
  //! max_offline_analysis_range and `steps` is a number from 1 to
  //! max_offline_analysis_steps. Takes doubles so that a front end can check its values
  //! before narrowing them.
  static void check_offline_analysis_options(double range, double steps);

  //! Throws std::runtime_error "only N of M subjects could be loaded" when a subject's
  //! constraints could not be read and the shapes do not cover the project.
  void require_all_subjects() const;

  std::vector<std::shared_ptr<Shape>> get_shapes() const { return shapes_; }
  //! Number of shapes minus 1 (-1 without shapes).
  int get_num_modes() const;
  int get_num_subjects() const { return static_cast<int>(shapes_.size()); }
  //! Particles per shape, all domains together; 0 without shapes.
  int get_num_particles() const;

  //! The mean of the current statistics; empty when they cannot be computed.
  Particles get_mean_shape_points();
  std::shared_ptr<Shape> get_mean_shape();

  //! The mean moved by `value` standard deviations along `mode` (0 is the largest). A
  //! mode at or beyond the number of eigenvalues minus 1 uses that number minus 2.
  //! Empty without statistics, for a negative mode or fewer than two eigenvalues.
  Particles get_shape_points(int mode, double value);
  std::shared_ptr<Shape> get_mode_shape(int mode, double value);

  //! group-1 mean + ratio * (group-2 mean - group-1 mean); empty without statistics.
  Particles get_group_shape_particles(double ratio);
  std::shared_ptr<Shape> get_group_shape(double ratio);

  //! Restricts the statistics to the subjects whose value in `column` is `first`
  //! (group 1) or `second` (group 2) and recomputes them; an empty column selects all.
  bool set_group_selection(std::string column, std::string first, std::string second);

  //! The subject's per-particle values of the feature, read off its reconstructed
  //! meshes; empty for an index outside the shapes.
  std::vector<float> get_subject_features(int index, std::string feature);

  //! All shapes' local particles of the domain, one column per shape (3 rows per
  //! particle, the first shape's count). Empty without shapes or particles, or for a
  //! domain the first shape does not have. Throws std::invalid_argument "Inconsistency
  //! in data, particle files must contain the same number of points" when a shape holds
  //! fewer particles in the domain than the first.
  ParticleSystemEvaluation get_local_particle_system(int domain);

  bool groups_active() const { return false; }

  //! One shape per subject, in project order. Stops at the first subject whose
  //! constraints cannot be read (the shapes before it stay) and answers false.
  bool update_shapes();
  //! Statistics of the current group selection; free while they are up to date.
  bool compute_stats();
  //! Sets every domain's warper reference from the median shape.
  void initialize_mesh_warper();

  //! Splits a combined vector by the first shape's per-domain world particle counts
  //! into world and local particles; empty without shapes or for a vector too short.
  Particles convert_from_combined(const Eigen::VectorXd& points);
  //! A new shape carrying the particles, its reconstructed meshes requested.
  std::shared_ptr<Shape> create_shape_from_points(Particles particles);
  //! A new shape for each, their meshes made together: a warp makes them in one pass.
  std::vector<std::shared_ptr<Shape>> create_shapes_from_points(std::vector<Particles> particles);

 private:
  std::shared_ptr<Project> project_;
  std::vector<std::shared_ptr<Shape>> shapes_;
  std::shared_ptr<MeshManager> mesh_manager_;
  std::unique_ptr<ShapeModel> model_;
};

}  // namespace zorvane
