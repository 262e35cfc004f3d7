#pragma once

#include <Eigen/Core>
#include <string>
#include <vector>

namespace zorvane {

//! A population of corresponding particle sets as one matrix: column j holds shape j
//! as x0, y0, z0, x1, ... (three rows per particle), together with the particle files
//! the columns were read from (none when built from a matrix). A value type.
class ParticleSystemEvaluation {
 public:
  //! Empty: 0 x 0 and no paths.
  ParticleSystemEvaluation() = default;

  //! Reads every file (zorvane::particles::read_particles) as one column, in order.
  //! Throws std::runtime_error "No filenames passed to readParticleSystemEvaluation"
  //! for an empty list, "ParticleSystemEvaluation files must have the same number of
  //! particles" at the first file whose particle count differs from the first file's,
  //! and the reader's error for a file that cannot be read.
  explicit ParticleSystemEvaluation(const std::vector<std::string>& paths);

  //! Copies the matrix; no paths.
  explicit ParticleSystemEvaluation(const Eigen::MatrixXd& matrix);

  const Eigen::MatrixXd& Particles() const { return matrix_; }
  const std::vector<std::string>& Paths() const { return paths_; }
  //! Number of shapes (columns).
  int N() const { return static_cast<int>(matrix_.cols()); }
  //! Number of rows: three per particle.
  int D() const { return static_cast<int>(matrix_.rows()); }

  //! Element-wise comparison with tolerance 0.001 (strict): every differing element
  //! is written to standard error as "(i,j): a vs b", a size mismatch as
  //! "Rows/Columns mismatch". True when nothing differs. Never throws.
  bool ExactCompare(const ParticleSystemEvaluation& other) const;

  //! Compares the one-mode values of compactness, generalization and specificity of
  //! the two systems, reported on standard output; true when all three agree.
  bool EvaluationCompare(const ParticleSystemEvaluation& other) const;

  //! Reads one particle file into `points` (its former content discarded); true.
  //! Failures are the exceptions of zorvane::particles::read_particles.
  static bool ReadParticleFile(std::string filename, Eigen::VectorXd& points);

 private:
  Eigen::MatrixXd matrix_;
  std::vector<std::string> paths_;
};

}  // namespace zorvane
