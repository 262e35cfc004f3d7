#pragma once

#include <Eigen/Core>

#include <vector>

namespace zorvane {

//! The points of several warps that share one warp matrix W (V x K): result t is
//! W x handles[t] (V x 3; every handle set is K x 3), all made in one pass over W.
//!
//! The product is bound by reading W, which is large (V rows of K handles); a general
//! matrix product with only three right-hand columns is many times slower, and warping
//! a population's shapes one at a time reads W once for each. Here each block of rows of
//! W is read once for all the handle sets. Every row sums W(i, k) x H(k, :) for k in
//! order, so a point comes out the same whatever the number of sets, the blocking or the
//! number of threads.
std::vector<Eigen::MatrixXd> warpPoints(const Eigen::MatrixXd& W, const std::vector<Eigen::MatrixXd>& handles);

}  // namespace zorvane
