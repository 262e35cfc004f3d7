/*
 * Loads particle files into one matrix with a column per shape, and compares two such populations.
 * The constructors fill the matrix and the comparisons only read it. One comparison looks at the
 * stored coordinates themselves; the other passes both objects to ShapeEvaluation, which derives a
 * curve per quality measure, and judges the first entry of each.
 */
#include "Particles/ParticleSystemEvaluation.h"

#include <iostream>
#include <stdexcept>

#include "Common/Zorvane.h"
#include "Particles/EvaluationComparison.h"
#include "Particles/ParticleFile.h"
#include "Particles/ShapeEvaluation.h"

namespace zorvane {

ParticleSystemEvaluation::ParticleSystemEvaluation(const std::vector<std::string>& paths) {
  if (paths.empty()) {
    throw std::runtime_error("No filenames passed to readParticleSystemEvaluation");
  }
  Eigen::VectorXd first = particles::read_particles(paths[0]);
  // The first file fixes the particle count for the whole matrix. Integer division drops an
  // incomplete trailing triple: 10 values give P = 3, and head(3 * P) keeps 9 of them.
  const Eigen::Index P = first.size() / 3;
  Eigen::MatrixXd matrix(3 * P, static_cast<Eigen::Index>(paths.size()));
  matrix.col(0) = first.head(3 * P);
  for (size_t j = 1; j < paths.size(); j++) {
    const Eigen::VectorXd shape = particles::read_particles(paths[j]);
    if (shape.size() / 3 != P) {
      throw std::runtime_error("ParticleSystemEvaluation files must have the same number of particles");
    }
    matrix.col(static_cast<Eigen::Index>(j)) = shape.head(3 * P);
  }
  matrix_ = std::move(matrix);
  paths_ = paths;
}

ParticleSystemEvaluation::ParticleSystemEvaluation(const Eigen::MatrixXd& matrix) : matrix_(matrix) {}

bool ParticleSystemEvaluation::ExactCompare(const ParticleSystemEvaluation& other) const {
  if (matrix_.rows() != other.matrix_.rows() || matrix_.cols() != other.matrix_.cols()) {
    std::cerr << "Rows/Columns mismatch\n";
    return false;
  }
  bool same = true;
  for (Eigen::Index i = 0; i < matrix_.rows(); i++) {
    for (Eigen::Index j = 0; j < matrix_.cols(); j++) {
      if (!epsEqual(matrix_(i, j), other.matrix_(i, j), 0.001)) {
        std::cerr << "(" << i << "," << j << "): " << matrix_(i, j) << " vs " << other.matrix_(i, j) << "\n";
        same = false;
      }
    }
  }
  return same;
}

bool ParticleSystemEvaluation::EvaluationCompare(const ParticleSystemEvaluation& other) const {
  const Eigen::VectorXd compactness = ShapeEvaluation::ComputeFullCompactness(*this);
  const Eigen::VectorXd otherCompactness = ShapeEvaluation::ComputeFullCompactness(other);
  // Each curve has N - 1 entries, so 5 shapes against 4 stop here with lengths 4 and 3, before the
  // other measures run.
  if (compactness.size() != otherCompactness.size()) {
    std::cout << "Shape models have a different number of modes: " << compactness.size() << " and "
              << otherCompactness.size() << "\n";
    return false;
  }
  bool same = true;
  // Entry 0 is the one-mode value. Fewer than two shapes give an empty curve, which the size test
  // keeps from being indexed. A mismatch only clears the flag, so the later measures are still
  // compared and reported.
  if (compactness.size() > 0 && !evaluation::compareCompactness(std::cout, compactness(0), otherCompactness(0))) {
    same = false;
  }

  const Eigen::VectorXd generalization = ShapeEvaluation::ComputeFullGeneralization(*this);
  const Eigen::VectorXd otherGeneralization = ShapeEvaluation::ComputeFullGeneralization(other);
  if (generalization.size() != otherGeneralization.size()) {
    return false;
  }
  if (generalization.size() > 0 &&
      !evaluation::compareGeneralization(std::cout, generalization(0), otherGeneralization(0))) {
    same = false;
  }

  const Eigen::VectorXd specificity = ShapeEvaluation::ComputeFullSpecificity(*this);
  const Eigen::VectorXd otherSpecificity = ShapeEvaluation::ComputeFullSpecificity(other);
  if (specificity.size() != otherSpecificity.size()) {
    return false;
  }
  if (specificity.size() > 0 && !evaluation::compareSpecificity(std::cout, specificity(0), otherSpecificity(0))) {
    same = false;
  }
  return same;
}

bool ParticleSystemEvaluation::ReadParticleFile(std::string filename, Eigen::VectorXd& points) {
  // If the read throws, this assignment is not reached and points keeps its former content.
  points = particles::read_particles(filename);
  return true;
}

}  // namespace zorvane
