#pragma once

// The shape model's computation and the shapes it answers, as free functions shared by
// the offline analysis (Analyze) and the application's analysis panel: both gather one
// combined particle vector per shape (x, y, z of every particle of every domain, domain
// after domain) and ask the same questions of the statistics.

#include <Eigen/Core>

#include <vector>

namespace zorvane {

class ParticleShapeStatistics;
class Particles;

//! What to do with fewer than two shapes, which give no modes.
enum class FewShapes {
  //! Ask for the modes anyway: the statistics throw their std::invalid_argument.
  ComputeModes,
  //! Import the shapes only: the means are valid, the statistics hold no modes.
  MeansOnly,
};

//! Replaces `stats` by the model of `points` (one combined vector per shape, group id 1
//! or 2 each): ImportPoints, SetNumberOfParticlesArray(`domain_counts`), and with two or
//! more shapes (or FewShapes::ComputeModes) the modes; with `domains` of 2 or more also
//! the multi-level analysis and its within-level and between-level modes.
//! Returns false without touching `stats` for an empty list, and after logging the
//! error "Inconsistency in data, particle files must contain the same number of points"
//! when the vectors differ in length. The statistics' exceptions pass through (then
//! `stats` may hold a partial model).
bool compute_shape_statistics(ParticleShapeStatistics& stats, std::vector<Eigen::VectorXd> points,
                              std::vector<int> group_ids, const std::vector<int>& domain_counts, int domains,
                              FewShapes few_shapes);

//! What the offline analysis and the analysis panel say about shapes that do not vary.
extern const char* const shapes_do_not_vary_message;

//! The largest eigenvalue that is rounding noise, not variance: identical shapes leave
//! eigenvalues of the order of the machine precision squared times the shapes' squared
//! norm (their centring rounds), far below this bound; real variation, even of a tiny
//! fraction of the shapes' size, lies far above it. 0 with fewer than two shapes.
double zero_eigenvalue_threshold(const ParticleShapeStatistics& stats);

//! Whether any mode but the smallest has an eigenvalue above zero_eigenvalue_threshold.
bool shapes_vary(const ParticleShapeStatistics& stats);

//! The principal mode a request ends up showing, and the read-outs of that mode.
struct ModeReadout {
  //! The mode shown: the request clamped to the last usable mode (number of eigenvalues
  //! minus 2).
  int mode = 0;
  //! Column of the eigenvector matrix (the largest mode is the last column).
  Eigen::Index column = 0;
  //! The mode's eigenvalue; a value at or below the zero threshold (rounding noise, or
  //! a rounding-negative value) is taken as 0.
  double eigenvalue = 0.0;
  //! Share of the variance of this mode and of modes 0 .. mode, in percent, over all
  //! eigenvalues but the smallest (each taken as above); false when that total is not
  //! above 0, that is when the shapes do not vary.
  bool variance_known = false;
  double explained = 0.0;
  double cumulative = 0.0;
};

//! Chooses the mode of a request: false (nothing chosen) when the eigenvector matrix has
//! at most one entry, there are fewer than two eigenvalues or `mode` is negative.
//! Eigenvalues at or below `zero_threshold` count as 0.
bool select_mode(const Eigen::MatrixXd& eigenvectors, const std::vector<double>& eigenvalues, int mode,
                 ModeReadout& readout, double zero_threshold = 0.0);

//! `result` = `mean` + `direction` * (sqrt(eigenvalue) * value), reusing its storage.
//! False (and `result` emptied) when the two vectors differ in length.
bool move_along_mode(const Eigen::VectorXd& mean, const Eigen::VectorXd& direction, double eigenvalue, double value,
                     Eigen::VectorXd& result);

//! The mean moved `value` standard deviations along principal `mode` (0: the largest),
//! with the read-outs of the mode shown. False with `result` emptied when select_mode
//! refuses or the eigenvectors do not match the mean.
bool shape_along_mode(const Eigen::VectorXd& mean, const Eigen::MatrixXd& eigenvectors,
                      const std::vector<double>& eigenvalues, int mode, double value, Eigen::VectorXd& result,
                      ModeReadout& readout, double zero_threshold = 0.0);

//! A relative-pose direction (x, y, z per domain) spread over the particles: every
//! particle of domain d gets the triple of d; domain d's particles start at 3 x the
//! counts of the domains before it. Values beyond the domains' particles stay 0. Empty
//! when the direction, the counts or a vector of `length` values cannot hold `domains`
//! domains.
Eigen::VectorXd expand_domain_offsets(const Eigen::VectorXd& offsets, const std::vector<int>& counts, int domains,
                                      Eigen::Index length);

//! `result` = group-1 mean + ratio x (group-2 mean - group-1 mean): 0 gives the first
//! group's mean, 1 the second's.
void blend_group_means(const ParticleShapeStatistics& stats, double ratio, Eigen::VectorXd& result);

//! Cuts `points` into consecutive slices of `domain_sizes` (a shape's
//! Particles::get_world_domain_sizes()) and gives slice d to domain d
//! as both its world and its local particles; values beyond the slices are ignored.
//! Empty particles when `points` is too short for the slices.
Particles convert_from_combined(const Eigen::VectorXd& points, const std::vector<Eigen::Index>& domain_sizes);

}  // namespace zorvane
