#pragma once

#include <Eigen/Core>

#include <cstddef>
#include <functional>
#include <vector>

namespace zorvane {

//! Choice of representative shapes among corresponding particle shapes, each shape an
//! n x 3 matrix (row i = particle i). Used by the two dense-mean reconstructions, which
//! average the distance transforms of a few representative shapes.

struct MedianShape {
  int index = -1;           //!< the median shape, or -1
  double meanDistance = 0;  //!< its mean L1 distance to the others (0 with index -1)
};

//! The shape whose summed L1 distance (|dx| + |dy| + |dz| over every particle) to all
//! other shapes, divided by the number of shapes (itself included), is smallest; the
//! first one on ties. -1 when no shape has a finite mean, which only shapes holding
//! numbers that are not finite, or no shapes, give.
MedianShape medianShape(const std::vector<Eigen::MatrixXd>& shapes);

//! k-means++ seeding: up to `count` distinct shapes. The first is draw() mod N; every
//! further one is drawn with probability proportional to the squared Frobenius
//! distance to its nearest chosen shape: the first shape j whose cumulative weight
//! exceeds r = (draw() mod 10000) / 10000 and whose own weight is not 0. Drawing stops
//! early when every remaining shape coincides with a chosen one (no weight left), so
//! fewer than `count` shapes may come back. Prints "Setting center[k] to shape #s" for
//! every choice on standard output. No shapes: nothing is chosen. Only the seeding is
//! done: shapes are not reassigned and the centres do not move afterwards.
std::vector<int> kMeansPlusPlusSeeds(const std::vector<Eigen::MatrixXd>& shapes, size_t count,
                                     const std::function<unsigned long()>& draw);

}  // namespace zorvane
