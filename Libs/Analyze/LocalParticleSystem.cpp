/*
 * Gathers one domain's particles from a list of shapes into a matrix for evaluation. The first
 * shape fixes the row count, and each later shape is checked against it before its column is
 * copied.
 */
#include "Analyze/LocalParticleSystem.h"

#include <Eigen/Core>

#include <stdexcept>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Particles/ParticleSystemEvaluation.h"

namespace zorvane {

ParticleSystemEvaluation local_particle_system(const std::vector<std::shared_ptr<Shape>>& shapes, int domain) {
  if (shapes.empty()) {
    return ParticleSystemEvaluation(Eigen::MatrixXd());
  }
  const auto first = shapes[0]->get_particles().get_local_particles();
  if (domain < 0 || domain >= static_cast<int>(first.size())) {
    return ParticleSystemEvaluation(Eigen::MatrixXd());
  }
  // Dividing and multiplying by 3 rounds down to whole particles: 10 values give 9 rows.
  const Eigen::Index rows = first[static_cast<size_t>(domain)].size() / 3 * 3;
  Eigen::MatrixXd matrix(rows, static_cast<Eigen::Index>(shapes.size()));
  for (size_t i = 0; i < shapes.size(); i++) {
    const auto local = shapes[i]->get_particles().get_local_particles();
    // A shorter shape would be read past its end.
    if (domain >= static_cast<int>(local.size()) || local[static_cast<size_t>(domain)].size() < rows) {
      throw std::invalid_argument("Inconsistency in data, particle files must contain the same number of points");
    }
    // Taking the head lets a shape with more values than the first one pass, its surplus ignored;
    // assigning the whole vector would mismatch the column's length.
    matrix.col(static_cast<Eigen::Index>(i)) = local[static_cast<size_t>(domain)].head(rows);
  }
  return ParticleSystemEvaluation(matrix);
}

}  // namespace zorvane
