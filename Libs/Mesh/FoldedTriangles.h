#pragma once

#include <Eigen/Core>
#include <vector>

namespace zorvane {

//! What markFoldedTriangles found and did.
struct FoldedTriangles {
  int triangles = 0;  //!< triangles of flagged points that some set turns over, in the first round
  int dropped = 0;    //!< flags it set to false
  int kept = 0;       //!< triangles still turned over when the budget ran out
  int rounds = 0;     //!< rounds of triangulating and marking
};

//! Marks false the flags of flagged points until no triangle between neighbouring flagged
//! points is turned over by any set, or `budget` flags have been set to false.
//!
//! The flagged points of `reference` are triangulated where they lie: around each point,
//! its 12 nearest flagged neighbours are projected onto the plane that fits them best and
//! the point's Delaunay neighbours in that plane, taken in turn, make its triangles. A
//! triangle is turned over by a set when its normal there points against its normal in
//! `reference` (both in the one frame): a point has crossed the line through the other
//! two. No pair need trade places for that (markFoldedPairs), yet any warp that carries
//! `reference` onto that set through the three points folds the surface between them.
//!
//! Each round marks, for every turned-over triangle (those turned over by more sets
//! first, then those turned further, then the lower indices), the corner that lies in the
//! most turned-over triangles (the lower index of equal ones) unless a corner of it was
//! marked in this round already; the remaining points are triangulated again, as the
//! triangles around a marked point change. The same input gives the same output.
//!
//! `reference` and every set hold one row of x, y, z per point (N x 3), all in one frame.
//! Flags past the reference's or any set's row count are left as they are.
FoldedTriangles markFoldedTriangles(std::vector<bool>& flags, const Eigen::MatrixXd& reference,
                                    const std::vector<Eigen::MatrixXd>& sets, int budget);

}  // namespace zorvane
