/*
 * Samples a multivariate normal by scaling and rotating independent standard normal values with a
 * matrix that the constructor derives once from the covariance.
 */
#include "Particles/MultiVariateNormalRandom.h"

#include <Eigen/Eigenvalues>

namespace zorvane {

MultiVariateNormalRandom::MultiVariateNormalRandom(const Eigen::MatrixXd& covar)
    : MultiVariateNormalRandom(Eigen::VectorXd::Zero(covar.rows()), covar) {}

MultiVariateNormalRandom::MultiVariateNormalRandom(const Eigen::VectorXd& mean, const Eigen::MatrixXd& covar)
    : mean_(mean), generator_(42), distribution_(0.0, 1.0) {
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(covar, Eigen::ComputeEigenvectors);
  // transform_ times its transpose gives back the covariance, which must be symmetric and without
  // negative eigenvalues, as their square root is not a number.
  transform_ = solver.eigenvectors() * solver.eigenvalues().cwiseSqrt().asDiagonal();
}

Eigen::MatrixXd MultiVariateNormalRandom::operator()() {
  Eigen::VectorXd z(mean_.size());
  for (Eigen::Index i = 0; i < z.size(); i++) {
    z(i) = distribution_(generator_);
  }
  return mean_ + transform_ * z;
}

}  // namespace zorvane
