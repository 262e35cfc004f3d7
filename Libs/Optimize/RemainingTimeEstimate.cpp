/*
 * Keeps five sums of products over the intervals between reports and solves a two-parameter
 * least-squares fit from them on demand, so storage stays constant however long the run is.
 */
#include "Optimize/RemainingTimeEstimate.h"

#include <algorithm>
#include <cmath>

namespace zorvane {

void RemainingTimeEstimate::reset() { *this = RemainingTimeEstimate(); }

void RemainingTimeEstimate::record(double seconds, int64_t iterations, int64_t particle_iterations) {
  if (started_) {
    const double i = static_cast<double>(iterations - last_iterations_);
    const double p = static_cast<double>(particle_iterations - last_particle_iterations_);
    const double t = seconds - last_seconds_;
    // An interval without a new iteration, or with time running backwards, adds nothing, yet its
    // end still becomes the next interval's start.
    if (i > 0.0 && t >= 0.0) {
      ii_ += i * i;
      ip_ += i * p;
      pp_ += p * p;
      it_ += i * t;
      pt_ += p * t;
    }
  }
  started_ = true;
  last_seconds_ = seconds;
  last_iterations_ = iterations;
  last_particle_iterations_ = particle_iterations;
}

double RemainingTimeEstimate::remaining(int64_t iterations_left, int64_t particle_iterations_left) const {
  if (ii_ <= 0.0) {
    return -1.0;
  }
  const double left_i = static_cast<double>(std::max<int64_t>(iterations_left, 0));
  const double left_p = static_cast<double>(std::max<int64_t>(particle_iterations_left, 0));
  // Seconds per iteration (fixed part) and per particle moved.
  const double determinant = ii_ * pp_ - ip_ * ip_;
  // Intervals of equal p/i leave the fit singular: (10, 1000) and (20, 2000) give 500 * 5000000 -
  // 50000 * 50000 = 0. The relative threshold absorbs rounding.
  if (determinant <= 1e-9 * ii_ * pp_) {
    // One particle count so far: the measured time per iteration holds only for a rest of
    // the run at that count.
    const double per_iteration = it_ / ii_;
    const double count = ii_ > 0.0 ? ip_ / ii_ : 0.0;
    if (left_i == 0.0) {
      return 0.0;
    }
    const double count_left = left_p / left_i;
    if (std::abs(count_left - count) > 0.05 * std::max(count, 1.0)) {
      return -1.0;
    }
    return per_iteration * left_i;
  }
  double fixed = (it_ * pp_ - pt_ * ip_) / determinant;
  double per_particle = (pt_ * ii_ - it_ * ip_) / determinant;
  // Neither part can take negative time; the negative one is dropped and the other refitted alone.
  if (fixed < 0.0) {
    fixed = 0.0;
    per_particle = pp_ > 0.0 ? pt_ / pp_ : 0.0;
  } else if (per_particle < 0.0) {
    per_particle = 0.0;
    fixed = it_ / ii_;
  }
  return std::max(0.0, fixed * left_i + per_particle * left_p);
}

}  // namespace zorvane
