#pragma once

#include "Optimize/Function/VectorFunction.h"

namespace zorvane {

//! What the three correspondence terms (general, legacy and disentangled) share: the
//! minimum-variance schedule (the variance added to the shape space's eigenvalues, its
//! decay and when it decays), the choice between the mean-energy and entropy forms, the
//! two shorter forms of Evaluate, and carrying an update from the common frame back into
//! a domain's frame.
class CorrespondenceTermBase : public VectorFunction {
 public:
  using Self = CorrespondenceTermBase;
  using Superclass = VectorFunction;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;

  itkTypeMacro(CorrespondenceTermBase, VectorFunction);

  //! The energy form without the energy.
  VectorType Evaluate(unsigned int idx, unsigned int d, ParticleSystem* system, double& maxStep) override;
  using VectorFunction::Evaluate;
  //! The energy of the energy form.
  double Energy(unsigned int idx, unsigned int d, ParticleSystem* system) override;

  void SetMinimumVariance(double v) { m_MinimumVariance = v; }
  double GetMinimumVariance() const { return m_MinimumVariance; }
  void SetMinimumVarianceDecay(double decay) { m_MinimumVarianceDecayConstant = decay; }
  double GetMinimumVarianceDecay() const { return m_MinimumVarianceDecayConstant; }
  void SetHoldMinimumVariance(bool hold) { m_HoldMinimumVariance = hold; }
  bool GetHoldMinimumVariance() const { return m_HoldMinimumVariance; }
  void SetRecomputeCovarianceInterval(int interval) { m_RecomputeCovarianceInterval = interval; }
  int GetRecomputeCovarianceInterval() const { return m_RecomputeCovarianceInterval; }
  void UseMeanEnergy() { m_UseMeanEnergy = true; }
  void UseEntropy() { m_UseMeanEnergy = false; }
  bool GetUseMeanEnergy() const { return m_UseMeanEnergy; }

 protected:
  CorrespondenceTermBase() = default;
  ~CorrespondenceTermBase() override;

  //! In the entropy form with the minimum variance not held: counts the iteration and
  //! decays the minimum variance every recompute interval.
  void CountIteration();
  //! Gives a clone this term's schedule, form, domain number and particle system.
  void CopyTermSettingsTo(CorrespondenceTermBase& copy) const;
  //! A common-frame update of domain d carried into the domain's frame: the upper-left
  //! 3 × 3 of P(d)⁻¹ T(d)⁻¹ applied to it.
  static VectorType ToDomainFrame(const ParticleSystem& system, unsigned int d, const double update[3]);

  double m_MinimumVariance = 1.0e-5;
  bool m_HoldMinimumVariance = true;
  double m_MinimumVarianceDecayConstant = 1.0;
  int m_RecomputeCovarianceInterval = 1;
  int m_Counter = 0;
  bool m_UseMeanEnergy = true;
};

}  // namespace zorvane
