#pragma once

#include <Eigen/Core>
#include <vector>

namespace zorvane {

//! Marks false the flags of the flagged points that some set holds turned over against
//! `reference`: every pair of flagged points, one among the other's 6 nearest neighbours
//! in `reference`, that a set holds apart along a difference with no positive component
//! along their difference in `reference` (the two have traded places there, or
//! `reference` brings them onto one point). Any warp that carries `reference` onto that
//! set, or that set onto `reference`, has to fold the surface around such a pair, so
//! warps driven by the points leave both out. The pairs are found first and then both
//! points of each are marked, so the result does not depend on the order.
//!
//! `reference` and every set hold one row of x, y, z per point (N x 3), all in one frame.
//! Flags past the reference's or any set's row count are left as they are.
void markFoldedPairs(std::vector<bool>& flags, const Eigen::MatrixXd& reference, const std::vector<Eigen::MatrixXd>& sets);

}  // namespace zorvane
