#pragma once

#include "Optimize/Function/VectorFunction.h"

namespace zorvane {

//! Two energy terms under two relative weights: term A (the sampling term) and term B
//! (the correspondence term). Term B's update is weighted by the relative gradient
//! scaling and its energy by the relative energy scaling; a scaling of exactly 0
//! drops what it weighs. With both terms on, the largest step length is term A's.
//! A term that is enabled must be set.
class DualVectorFunction : public VectorFunction {
 public:
  using Self = DualVectorFunction;
  using Superclass = VectorFunction;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;

  itkNewMacro(Self);
  itkTypeMacro(DualVectorFunction, VectorFunction);

  VectorType Evaluate(unsigned int idx, unsigned int d, ParticleSystem* system, double& maxStep) override;
  VectorType Evaluate(unsigned int idx, unsigned int d, ParticleSystem* system, double& maxStep,
                      double& energy) override;
  double Energy(unsigned int idx, unsigned int d, ParticleSystem* system) override;

  //! Nothing: the terms keep their own buffers.
  void ResetBuffers() override {}
  void AfterIteration() override;
  void BeforeIteration() override;
  void BeforeEvaluate(unsigned int idx, unsigned int d, ParticleSystem* system) override;

  //! Stored here and passed to each term that is set (enabled or not).
  void SetParticleSystem(ParticleSystem* system) override;
  void SetDomainNumber(unsigned int d) override;

  //! A new dual function with the same flags and scalings whose terms are the terms'
  //! own clones; a term whose clone is null is switched off.
  VectorFunction::Pointer Clone() override;

  double GetRelativeEnergyScaling() const override { return m_RelativeEnergyScaling; }
  void SetRelativeEnergyScaling(double scaling) override { m_RelativeEnergyScaling = scaling; }

  //! Term A's energy (0 when it is off), after term A's BeforeEvaluate, which runs in
  //! any case: the term must be set.
  virtual double EnergyA(unsigned int idx, unsigned int d, ParticleSystem* system);
  //! Term B's energy times the energy scaling (0 when it is off), after term B's
  //! BeforeEvaluate, which runs in any case: the term must be set.
  virtual double EnergyB(unsigned int idx, unsigned int d, ParticleSystem* system);

  void SetTermA(VectorFunction* f) { m_FunctionA = f; }
  VectorFunction* GetTermA() const { return m_FunctionA.GetPointer(); }
  void SetTermB(VectorFunction* f) { m_FunctionB = f; }
  VectorFunction* GetTermB() const { return m_FunctionB.GetPointer(); }
  void SetTermAEnabled(bool on) { m_TermAEnabled = on; }
  bool GetTermAEnabled() const { return m_TermAEnabled; }
  void SetTermBEnabled(bool on) { m_TermBEnabled = on; }
  bool GetTermBEnabled() const { return m_TermBEnabled; }
  void SetRelativeGradientScaling(double scaling) { m_RelativeGradientScaling = scaling; }
  double GetRelativeGradientScaling() const { return m_RelativeGradientScaling; }

 protected:
  DualVectorFunction() = default;
  ~DualVectorFunction() override;

 private:
  // Declared in this order so that term B is released before term A.
  VectorFunction::Pointer m_FunctionA;
  VectorFunction::Pointer m_FunctionB;
  bool m_TermAEnabled = true;
  bool m_TermBEnabled = false;
  double m_RelativeGradientScaling = 1.0;
  double m_RelativeEnergyScaling = 1.0;
};

}  // namespace zorvane
