#pragma once

#include <Eigen/Core>
#include <vector>

namespace zorvane {

//! How many points the flags, the reference and every set all have: the smallest of their
//! counts, or 0 when the reference or a set does not hold one row of x, y, z per point.
Eigen::Index sharedPointCount(const std::vector<bool>& flags, const Eigen::MatrixXd& reference,
                              const std::vector<Eigen::MatrixXd>& sets);

//! What markFoldedPairs found and did.
struct FoldedPairs {
  int pairs = 0;    //!< flagged pairs that some set holds turned over
  int dropped = 0;  //!< flags it set to false
  int kept = 0;     //!< of those pairs, the ones left flagged by the bound
};

//! Marks false the flags of the flagged points that some set holds turned over against
//! `reference`: every pair of flagged points, one among the other's `neighbours` nearest
//! points in `reference` (12: the first two rings around a point of an even spread, so
//! also the far corner of every four-sided cell of neighbours; 6: the first ring), that a
//! set holds apart along a
//! difference with no positive component along their difference in `reference` (the two
//! have traded places there, or `reference` brings them onto one point). Any warp that
//! carries `reference` onto that set, or that set onto `reference`, has to fold the
//! surface around such a pair, so warps driven by the points leave both out.
//!
//! The rule is bounded: at most half the points flagged on entry are marked, so that a
//! set that is no correspondence of `reference` at all (a mirror image, a shuffle)
//! cannot take every point away. Pairs turned over by more sets go first, then the pairs
//! turned further (the smaller cosine between the two differences), then the lower
//! indices; a pair that would mark more than the bound allows is left (`kept`). The pairs
//! are found first and then marked in that order, so the result does not depend on the
//! order in which they were found.
//!
//! `reference` and every set hold one row of x, y, z per point (N x 3), all in one frame.
//! Flags past the reference's or any set's row count are left as they are.
FoldedPairs markFoldedPairs(std::vector<bool>& flags, const Eigen::MatrixXd& reference,
                            const std::vector<Eigen::MatrixXd>& sets, int neighbours = 12);

}  // namespace zorvane
