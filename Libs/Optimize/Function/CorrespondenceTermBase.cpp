/*
 * Derives the shorter forms of a correspondence term's Evaluate from the full one, by running it
 * and dropping an output, and keeps the schedule that scales the minimum variance. It also copies
 * that schedule to a clone and carries updates back into a domain's frame.
 */
#include "Optimize/Function/CorrespondenceTermBase.h"

#include "Optimize/ParticleSystem.h"

namespace zorvane {

CorrespondenceTermBase::~CorrespondenceTermBase() = default;

CorrespondenceTermBase::VectorType CorrespondenceTermBase::Evaluate(unsigned int idx, unsigned int d,
                                                                    ParticleSystem* system, double& maxStep) {
  double energy = 0.0;
  return Evaluate(idx, d, system, maxStep, energy);
}

double CorrespondenceTermBase::Energy(unsigned int idx, unsigned int d, ParticleSystem* system) {
  double maxStep = 0.0;
  double energy = 0.0;
  Evaluate(idx, d, system, maxStep, energy);
  return energy;
}

void CorrespondenceTermBase::CountIteration() {
  if (m_HoldMinimumVariance || m_UseMeanEnergy) {
    return;
  }
  ++m_Counter;
  // With interval 3, decay 0.5 and a minimum variance of 8, the third counted iteration brings it
  // to 4 and restarts the count; an interval of 1 or less decays it at every counted iteration.
  if (m_Counter >= m_RecomputeCovarianceInterval) {
    m_Counter = 0;
    m_MinimumVariance *= m_MinimumVarianceDecayConstant;
  }
}

void CorrespondenceTermBase::CopyTermSettingsTo(CorrespondenceTermBase& copy) const {
  copy.m_MinimumVariance = m_MinimumVariance;
  copy.m_HoldMinimumVariance = m_HoldMinimumVariance;
  copy.m_MinimumVarianceDecayConstant = m_MinimumVarianceDecayConstant;
  copy.m_RecomputeCovarianceInterval = m_RecomputeCovarianceInterval;
  copy.m_Counter = m_Counter;
  copy.m_UseMeanEnergy = m_UseMeanEnergy;
  copy.m_DomainNumber = m_DomainNumber;
  copy.m_ParticleSystem = m_ParticleSystem;
}

CorrespondenceTermBase::VectorType CorrespondenceTermBase::ToDomainFrame(const ParticleSystem& system, unsigned int d,
                                                                         const double update[3]) {
  const double* ip = system.GetInversePrefixTransform(d).data_block();
  const double* it = system.GetInverseTransform(d).data_block();
  VectorType result;
  double* local = result.data_block();
  for (unsigned int i = 0; i < 3; ++i) {
    double value = 0.0;
    for (unsigned int c = 0; c < 3; ++c) {
      // Row i of the first matrix times column c of the second, both row-major 4 × 4. The
      // translation column (c = 3) is left out, since an update is a displacement and not a
      // position.
      double m = 0.0;
      for (unsigned int l = 0; l < 4; ++l) {
        m += ip[4 * i + l] * it[4 * l + c];
      }
      value += m * update[c];
    }
    local[i] = value;
  }
  return result;
}

}  // namespace zorvane
