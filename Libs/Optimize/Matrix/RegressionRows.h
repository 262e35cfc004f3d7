#pragma once

#include <vnl/vnl_matrix.h>
#include <vnl/vnl_vector.h>

#include <cstdint>
#include <vector>

#include "Optimize/ParticleSystem.h"

namespace zorvane {

//! What the regression and mixed-effects shape matrices share: the row layout of their
//! residuals, the writes of the particle events and the resizing of their parameters.
//!
//! Layout: with span = 3 × the particle count of the event's own domain d, particle k
//! of d occupies rows span·(d mod dps) + 3k .. + 2 of column d / dps (every domain is
//! taken to hold the same number of particles).
namespace regression_rows {

struct Slot {
  uint64_t row = 0;
  unsigned int column = 0;
};

inline Slot SlotOf(const ParticleSystem& system, unsigned int d, unsigned int dps, uint64_t k) {
  const uint64_t span = 3 * system.GetNumberOfParticles(d);
  return {span * (d % dps) + 3 * k, d / dps};
}

//! Writes p (raw) at the slot; nothing when the slot lies outside the matrix.
void WriteRaw(vnl_matrix<double>& matrix, const ParticleSystem::PointType& p, Slot slot);

//! Writes p minus the mean matrix's entries (the residual) at the slot; nothing when the
//! slot lies outside the matrix. Entries past the mean matrix count as 0.
void WriteResidual(vnl_matrix<double>& matrix, const vnl_matrix<double>& mean, const ParticleSystem::PointType& p,
                   Slot slot);

//! Resizes v to n entries, keeping the entries both sizes cover; new entries are 0.
void ResizeKeeping(vnl_vector<double>& v, unsigned int n);

//! Grows v to n entries when it is shorter (new entries 0); never shrinks.
void GrowTo(vnl_vector<double>& v, unsigned int n);

//! Grows the explanatory vector to the list's length when shorter, then copies the list
//! into its first entries.
void SetExplanatory(vnl_vector<double>& explanatory, const std::vector<double>& values);

//! The world coordinates the residual matrix stands for: matrix + mean, entry by entry
//! (entries past the mean matrix count as 0), row-major M × N.
std::vector<double> WorldCoordinates(const vnl_matrix<double>& matrix, const vnl_matrix<double>& mean);

//! Explanatory value j, 0 past the vector.
inline double ExplanatoryAt(const vnl_vector<double>& explanatory, unsigned int j) {
  return j < explanatory.size() ? explanatory.data_block()[j] : 0.0;
}

}  // namespace regression_rows
}  // namespace zorvane
