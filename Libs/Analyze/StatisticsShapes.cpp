/*
 * Turns one combined particle vector per shape into a principal component model, then turns a
 * requested mode and deviation back into particle positions. compute_shape_statistics fills the
 * statistics object, and zero_eigenvalue_threshold derives its noise bound from that object.
 * select_mode and shape_along_mode see only eigenvectors and eigenvalues, so they take the bound
 * as an argument. Eigenvalues are read as ascending, so mode 0 is the last entry and index 0 stays
 * out of the sums. No state is kept between calls.
 */
#include "Analyze/StatisticsShapes.h"

#include <algorithm>
#include <cmath>

#include "Analyze/Particles.h"
#include "Common/Logging.h"
#include "Particles/ParticleShapeStatistics.h"

namespace zorvane {

const char* const shapes_do_not_vary_message = "The shapes do not vary: the total variance of the model is zero";

namespace {

//! Eigenvalues that rounding made slightly negative count as 0, not as a NaN root.
double non_negative(double value) { return std::max(0.0, value); }

//! Eigenvalues at or below the threshold are rounding noise and count as 0.
double above(double value, double threshold) { return value > threshold ? value : 0.0; }

}  // namespace

// The bound grows with the square of the coordinates, as the eigenvalues do, so the choice of
// length unit does not matter. With 10 shapes and a squared mean norm of 9e6 it is 1e-24 * 10 *
// 9e6 / 9 = 1e-17.
double zero_eigenvalue_threshold(const ParticleShapeStatistics& stats) {
  const double n = stats.SampleSize();
  if (n < 2) {
    return 0.0;
  }
  // The summed eigenvalues are the centred shapes' squared norm over n - 1; set against
  // the shapes' own squared norm (about n times the mean's) it is 0 up to rounding.
  return 1e-24 * n * stats.Mean().squaredNorm() / (n - 1);
}

// With no eigenvalues, or just one, the loop body does not run and the answer is false.
bool shapes_vary(const ParticleShapeStatistics& stats) {
  const std::vector<double>& values = stats.Eigenvalues();
  const double threshold = zero_eigenvalue_threshold(stats);
  // The smallest eigenvalue (index 0) is the one centring takes away.
  for (size_t i = 1; i < values.size(); i++) {
    if (values[i] > threshold) {
      return true;
    }
  }
  return false;
}

bool compute_shape_statistics(ParticleShapeStatistics& stats, std::vector<Eigen::VectorXd> points,
                              std::vector<int> group_ids, const std::vector<int>& domain_counts, int domains,
                              FewShapes few_shapes) {
  if (points.empty()) {
    return false;
  }
  // Checked before `stats` is replaced, so a refused list leaves the earlier model usable.
  for (const auto& shape : points) {
    if (shape.size() != points[0].size()) {
      ZV_LOG_ERROR("{}", "Inconsistency in data, particle files must contain the same number of points");
      return false;
    }
  }

  // A fresh model: modes of an earlier, larger population must not outlive it.
  stats = ParticleShapeStatistics();
  // A single shape with MeansOnly switches off both kinds of modes, even when there are several
  // domains.
  const bool modes = points.size() >= 2 || few_shapes == FewShapes::ComputeModes;
  const bool multi_level = modes && domains >= 2;
  if (multi_level) {
    // The multi-level analysis takes its own copy; ImportPoints takes the list over.
    std::vector<Eigen::VectorXd> copy = points;
    stats.ImportPoints(std::move(points), std::move(group_ids));
    stats.SetNumberOfParticlesArray(domain_counts);
    stats.ComputeMultiLevelAnalysisStatistics(std::move(copy), static_cast<unsigned>(domains));
  } else {
    stats.ImportPoints(std::move(points), std::move(group_ids));
    stats.SetNumberOfParticlesArray(domain_counts);
  }
  if (!modes) {
    return true;
  }
  stats.ComputeModes();
  if (multi_level) {
    stats.ComputeRelPoseModesForMca();
    stats.ComputeShapeDevModesForMca();
  }
  return true;
}

bool select_mode(const Eigen::MatrixXd& eigenvectors, const std::vector<double>& eigenvalues, int mode,
                 ModeReadout& readout, double zero_threshold) {
  const int count = static_cast<int>(eigenvalues.size());
  // Below two eigenvalues the clamp below would reach mode -1, past the eigenvectors.
  if (eigenvectors.size() <= 1 || count < 2 || mode < 0) {
    return false;
  }
  // With 5 eigenvalues the usable modes are 0 to 3, so a request for mode 7 shows mode 3.
  if (mode + 2 > count) {
    mode = count - 2;
  }
  // With 5 columns, mode 0 reads column 4 and mode 3 reads column 1. The check below catches a
  // matrix whose column count does not fit the eigenvalues; `readout` is still untouched there.
  const Eigen::Index column = eigenvectors.cols() - 1 - mode;
  if (column < 0 || column >= count) {
    return false;
  }
  readout.mode = mode;
  readout.column = column;
  const double threshold = non_negative(zero_threshold);
  readout.eigenvalue = above(eigenvalues[static_cast<size_t>(column)], threshold);

  // Largest first, the smallest (index 0) left out.
  double total = 0.0;
  double cumulative = 0.0;
  double own = 0.0;
  // i walks down from the largest eigenvalue while k counts modes. For eigenvalues 0, 1, 3, 6 and
  // mode 1 the total is 10, own is 3 and cumulative is 9, giving 30 and 90 percent.
  for (int i = count - 1, k = 0; i >= 1; i--, k++) {
    const double value = above(eigenvalues[static_cast<size_t>(i)], threshold);
    total += value;
    if (k <= mode) {
      cumulative += value;
    }
    if (k == mode) {
      own = value;
    }
  }
  readout.variance_known = total > 0.0;
  readout.explained = readout.variance_known ? own / total * 100.0 : 0.0;
  readout.cumulative = readout.variance_known ? cumulative / total * 100.0 : 0.0;
  return true;
}

bool move_along_mode(const Eigen::VectorXd& mean, const Eigen::VectorXd& direction, double eigenvalue, double value,
                     Eigen::VectorXd& result) {
  if (mean.size() != direction.size()) {
    result.resize(0);
    return false;
  }
  // The eigenvalue is a variance, so its root is one standard deviation: eigenvalue 4 and value
  // -1.5 add -3 times the direction.
  result.noalias() = mean + direction * (std::sqrt(non_negative(eigenvalue)) * value);
  return true;
}

bool shape_along_mode(const Eigen::VectorXd& mean, const Eigen::MatrixXd& eigenvectors,
                      const std::vector<double>& eigenvalues, int mode, double value, Eigen::VectorXd& result,
                      ModeReadout& readout, double zero_threshold) {
  // select_mode runs first, so `readout` is already filled when the row check fails; only the
  // return value tells whether there is a shape.
  if (!select_mode(eigenvectors, eigenvalues, mode, readout, zero_threshold) || eigenvectors.rows() != mean.size()) {
    result.resize(0);
    return false;
  }
  // No clamp is needed before the root, because select_mode has already cut the eigenvalue to 0 or
  // more.
  result.noalias() = mean + eigenvectors.col(readout.column) * (std::sqrt(readout.eigenvalue) * value);
  return true;
}

Eigen::VectorXd expand_domain_offsets(const Eigen::VectorXd& offsets, const std::vector<int>& counts, int domains,
                                      Eigen::Index length) {
  if (domains < 1 || offsets.size() < 3 * static_cast<Eigen::Index>(domains) ||
      counts.size() < static_cast<size_t>(domains)) {
    return Eigen::VectorXd();
  }
  Eigen::Index needed = 0;
  for (int d = 0; d < domains; d++) {
    if (counts[static_cast<size_t>(d)] < 0) {
      return Eigen::VectorXd();
    }
    needed += 3 * static_cast<Eigen::Index>(counts[static_cast<size_t>(d)]);
  }
  // All counts are summed before anything is written, so the loop below cannot run past the end.
  // Counts 2 and 1 need 9 values; with length 10, offsets 1 to 6 become 1 2 3 1 2 3 4 5 6 0.
  if (needed > length) {
    return Eigen::VectorXd();
  }
  Eigen::VectorXd expanded = Eigen::VectorXd::Zero(length);
  Eigen::Index start = 0;
  for (int d = 0; d < domains; d++) {
    const Eigen::Vector3d triple = offsets.segment<3>(3 * d);
    for (int p = 0; p < counts[static_cast<size_t>(d)]; p++) {
      expanded.segment<3>(start + 3 * p) = triple;
    }
    start += 3 * static_cast<Eigen::Index>(counts[static_cast<size_t>(d)]);
  }
  return expanded;
}

// The ratio is not clamped: 0.5 lies midway, and values outside 0 to 1 extrapolate beyond the
// group means.
void blend_group_means(const ParticleShapeStatistics& stats, double ratio, Eigen::VectorXd& result) {
  result.noalias() = stats.Group1Mean() + stats.GroupDifference() * ratio;
}

Particles convert_from_combined(const Eigen::VectorXd& points, const std::vector<Eigen::Index>& domain_sizes) {
  Particles particles;
  Eigen::Index total = 0;
  for (const Eigen::Index size : domain_sizes) {
    total += size;
  }
  // Too short a vector would be read past its end.
  if (points.size() < total) {
    return particles;
  }
  Eigen::Index position = 0;
  for (size_t d = 0; d < domain_sizes.size(); d++) {
    // Sizes count values, not particles: sizes 6 and 3 give domain 0 the values 0 to 5 and domain
    // 1 the values 6 to 8.
    const Eigen::VectorXd values = points.segment(position, domain_sizes[d]);
    position += domain_sizes[d];
    particles.set_world_particles(static_cast<int>(d), values);
    particles.set_local_particles(static_cast<int>(d), values);
  }
  return particles;
}

}  // namespace zorvane
