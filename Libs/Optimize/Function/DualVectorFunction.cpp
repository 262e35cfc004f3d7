/*
 * Blends the update, step length and energy of two terms into one result, so that a caller can
 * treat the pair as a single function. Evaluate and Energy ask only the enabled terms and weigh
 * term B against term A; with term B alone, its result is returned unweighted unless a scaling is
 * 0. The iteration and BeforeEvaluate hooks go to enabled terms, A before B, and must reach a term
 * before any query that relies on what they prepare.
 */
#include "Optimize/Function/DualVectorFunction.h"

namespace zorvane {

DualVectorFunction::~DualVectorFunction() = default;

DualVectorFunction::VectorType DualVectorFunction::Evaluate(unsigned int idx, unsigned int d, ParticleSystem* system,
                                                            double& maxStep) {
  VectorType updateA(0.0), updateB(0.0);
  double stepA = 0.0, stepB = 0.0;
  if (m_TermAEnabled) {
    updateA = m_FunctionA->Evaluate(idx, d, system, stepA);
  }
  if (m_TermBEnabled) {
    updateB = m_FunctionB->Evaluate(idx, d, system, stepB);
  }
  // Clearing the update, and not just multiplying by 0, keeps an infinite or not-a-number value of
  // term B out of the sum.
  if (m_RelativeGradientScaling == 0.0) {
    updateB.fill(0.0);
    stepB = 0.0;
  }
  if (!m_TermBEnabled) {
    maxStep = stepA;
    return updateA;
  }
  // With a scaling of 0.5, updates (1, 0, 0) and (0, 2, 0) give (1, 1, 0). Term B alone would
  // return (0, 2, 0), without the factor.
  if (m_TermAEnabled) {
    maxStep = stepA;
    return updateA + m_RelativeGradientScaling * updateB;
  }
  maxStep = stepB;
  return updateB;
}

DualVectorFunction::VectorType DualVectorFunction::Evaluate(unsigned int idx, unsigned int d, ParticleSystem* system,
                                                            double& maxStep, double& energy) {
  VectorType updateA(0.0), updateB(0.0);
  double stepA = 0.0, stepB = 0.0, energyA = 0.0, energyB = 0.0;
  if (m_TermAEnabled) {
    updateA = m_FunctionA->Evaluate(idx, d, system, stepA, energyA);
  }
  if (m_TermBEnabled) {
    updateB = m_FunctionB->Evaluate(idx, d, system, stepB, energyB);
  }
  // An energy scaling of 0 drops term B's update as well as its energy. The overload without
  // energy does not read this scaling, so its update can differ.
  if (m_RelativeEnergyScaling == 0.0) {
    energyB = 0.0;
    updateB.fill(0.0);
  }
  if (m_RelativeGradientScaling == 0.0) {
    updateB.fill(0.0);
    stepB = 0.0;
  }
  if (!m_TermBEnabled) {
    maxStep = stepA;
    energy = energyA;
    return updateA;
  }
  if (m_TermAEnabled) {
    maxStep = stepA;
    energy = energyA + m_RelativeEnergyScaling * energyB;
    return updateA + m_RelativeGradientScaling * updateB;
  }
  maxStep = stepB;
  energy = energyB;
  return updateB;
}

double DualVectorFunction::Energy(unsigned int idx, unsigned int d, ParticleSystem* system) {
  const double energyA = m_TermAEnabled ? m_FunctionA->Energy(idx, d, system) : 0.0;
  if (!m_TermBEnabled) {
    return energyA;
  }
  // Term B is evaluated even when its scaling is 0, and the value is then discarded.
  double energyB = m_FunctionB->Energy(idx, d, system);
  if (m_RelativeEnergyScaling == 0.0) {
    energyB = 0.0;
  }
  return m_TermAEnabled ? energyA + m_RelativeEnergyScaling * energyB : energyB;
}

void DualVectorFunction::AfterIteration() {
  if (m_TermAEnabled) {
    m_FunctionA->AfterIteration();
  }
  if (m_TermBEnabled) {
    m_FunctionB->AfterIteration();
  }
}

void DualVectorFunction::BeforeIteration() {
  if (m_TermAEnabled) {
    m_FunctionA->BeforeIteration();
  }
  if (m_TermBEnabled) {
    m_FunctionB->BeforeIteration();
  }
}

void DualVectorFunction::BeforeEvaluate(unsigned int idx, unsigned int d, ParticleSystem* system) {
  if (m_TermAEnabled) {
    m_FunctionA->BeforeEvaluate(idx, d, system);
  }
  if (m_TermBEnabled) {
    m_FunctionB->BeforeEvaluate(idx, d, system);
  }
}

void DualVectorFunction::SetParticleSystem(ParticleSystem* system) {
  Superclass::SetParticleSystem(system);
  // Only terms already set receive the system, since SetTermA and SetTermB just store the pointer.
  if (m_FunctionA) {
    m_FunctionA->SetParticleSystem(system);
  }
  if (m_FunctionB) {
    m_FunctionB->SetParticleSystem(system);
  }
}

void DualVectorFunction::SetDomainNumber(unsigned int d) {
  Superclass::SetDomainNumber(d);
  if (m_FunctionA) {
    m_FunctionA->SetDomainNumber(d);
  }
  if (m_FunctionB) {
    m_FunctionB->SetDomainNumber(d);
  }
}

VectorFunction::Pointer DualVectorFunction::Clone() {
  Pointer copy = DualVectorFunction::New();
  copy->m_TermAEnabled = m_TermAEnabled;
  copy->m_TermBEnabled = m_TermBEnabled;
  copy->m_RelativeGradientScaling = m_RelativeGradientScaling;
  copy->m_RelativeEnergyScaling = m_RelativeEnergyScaling;
  if (m_FunctionA) {
    copy->m_FunctionA = m_FunctionA->Clone();
  }
  if (m_FunctionB) {
    copy->m_FunctionB = m_FunctionB->Clone();
  }
  // Evaluate calls enabled terms without a null check, so a missing term must be switched off
  // here.
  if (!copy->m_FunctionA) {
    copy->m_TermAEnabled = false;
  }
  if (!copy->m_FunctionB) {
    copy->m_TermBEnabled = false;
  }
  // These are assigned directly, not through the setters, which would pass them on to the cloned
  // terms and override what their own Clone gave them.
  copy->m_DomainNumber = m_DomainNumber;
  copy->m_ParticleSystem = m_ParticleSystem;
  return copy.GetPointer();
}

double DualVectorFunction::EnergyA(unsigned int idx, unsigned int d, ParticleSystem* system) {
  m_FunctionA->BeforeEvaluate(idx, d, system);
  return m_TermAEnabled ? m_FunctionA->Energy(idx, d, system) : 0.0;
}

double DualVectorFunction::EnergyB(unsigned int idx, unsigned int d, ParticleSystem* system) {
  m_FunctionB->BeforeEvaluate(idx, d, system);
  // The scaling applies even when term A is off, unlike in Energy: an energy of 4 with a scaling
  // of 0.25 gives 1 here, but 4 there.
  return m_RelativeEnergyScaling * (m_TermBEnabled ? m_FunctionB->Energy(idx, d, system) : 0.0);
}

}  // namespace zorvane
