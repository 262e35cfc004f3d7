#pragma once

#include <cstdint>

namespace zorvane {

//! The time an optimization still needs, from how long its iterations have taken so far.
//!
//! An iteration's time has a part that does not depend on the particles (the callback, the
//! shapes' bookkeeping, a front end's snapshots) and a part per particle moved. The first
//! passes of a run move few particles, so measured per particle their iterations look many
//! times slower than the last passes' will be: time per particle moved, times the particles
//! still to move, gave twice the time the run went on for. Both parts are fitted (least
//! squares) to the times between the progress reports. While only one particle count has been
//! seen the two parts cannot be told apart: there is an estimate only when the rest of the run
//! moves as many particles per iteration.
//!
//! Not thread-safe: one run's reports, on its thread.
class RemainingTimeEstimate {
 public:
  //! Forgets what was recorded: a new run.
  void reset();
  //! At `seconds` (any fixed origin), `iterations` iterations that moved
  //! `particle_iterations` particles in all are done. The first report is the origin of the
  //! measurements: the time before it (the run's set-up) is no iteration's.
  void record(double seconds, int64_t iterations, int64_t particle_iterations);
  //! Seconds still needed for `iterations_left` iterations that move `particle_iterations_left`
  //! particles in all; negative when nothing can be said yet.
  double remaining(int64_t iterations_left, int64_t particle_iterations_left) const;

 private:
  bool started_ = false;
  double last_seconds_ = 0.0;
  int64_t last_iterations_ = 0;
  int64_t last_particle_iterations_ = 0;
  // Sums over the intervals between reports: iterations i, particle iterations p, seconds t.
  double ii_ = 0.0;
  double ip_ = 0.0;
  double pp_ = 0.0;
  double it_ = 0.0;
  double pt_ = 0.0;
};

}  // namespace zorvane
