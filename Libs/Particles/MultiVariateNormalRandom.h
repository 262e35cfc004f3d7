#pragma once

#include <Eigen/Core>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/normal_distribution.hpp>

namespace zorvane {

//! Draws vectors from one fixed multivariate normal distribution. Every sampler owns
//! its generator, seeded with 42 at construction: two samplers of the same
//! distribution give the same sequence, whatever the process-wide random seed.
//! Not for sharing between threads (a draw advances the generator).
class MultiVariateNormalRandom {
 public:
  //! Zero mean of covar.rows() entries.
  explicit MultiVariateNormalRandom(const Eigen::MatrixXd& covar);
  MultiVariateNormalRandom(const Eigen::VectorXd& mean, const Eigen::MatrixXd& covar);

  //! One draw, n x 1: mean + transform * z with z standard normal, z0 drawn first.
  Eigen::MatrixXd operator()();

 private:
  Eigen::VectorXd mean_;
  //! Eigenvectors of the covariance, column j scaled by the square root of eigenvalue j.
  Eigen::MatrixXd transform_;
  boost::random::mt19937 generator_;
  boost::random::normal_distribution<double> distribution_;
};

}  // namespace zorvane
