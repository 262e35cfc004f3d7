/*
 * Starts the box as a single point at the origin and clamps points into whatever box the virtual
 * bound getters return, which a derived domain may override.
 */
#include "Optimize/Domain/ParticleRegionDomain.h"

namespace zorvane {

ParticleRegionDomain::ParticleRegionDomain() {
  m_LowerBound.Fill(0.0);
  m_UpperBound.Fill(0.0);
}

bool ParticleRegionDomain::ApplyConstraints(PointType& p) const {
  const PointType& lower = GetLowerBound();
  const PointType& upper = GetUpperBound();
  bool changed = false;
  for (unsigned int k = 0; k < 3; ++k) {
    if (p[k] < lower[k]) {
      p[k] = lower[k];
      changed = true;
    } else if (p[k] > upper[k]) {
      p[k] = upper[k];
      changed = true;
    }
  }
  return changed;
}

}  // namespace zorvane
