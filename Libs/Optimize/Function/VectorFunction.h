#pragma once

#include <itkLightObject.h>
#include <itkObjectFactory.h>
#include <vnl/vnl_vector_fixed.h>

namespace zorvane {

class ParticleSystem;

//! One energy term of the particle optimisation. For one particle (its index, its
//! domain and the particle system) it returns a 3-vector update, the largest step
//! length the term allows for that particle (the optimizer cuts longer steps to it)
//! and, in the energy form, the term's energy at the particle.
//!
//! The optimizer clones a function once per domain and iteration (Clone) and calls,
//! for every particle, BeforeEvaluate, the energy form of Evaluate and, after the
//! move, Energy on that clone. A clone copies the settings and shares the caches and
//! precomputed matrices of its master, so only the master receives BeforeIteration
//! and AfterIteration. A function object is used by one thread at a time.
class VectorFunction : public itk::LightObject {
 public:
  using Self = VectorFunction;
  using Superclass = itk::LightObject;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;
  using VectorType = vnl_vector_fixed<double, 3>;

  itkTypeMacro(VectorFunction, LightObject);

  //! The update of particle idx of domain d; maxStep receives the largest step length.
  virtual VectorType Evaluate(unsigned int idx, unsigned int d, ParticleSystem* system, double& maxStep) = 0;
  //! The same, with the term's energy at the particle.
  virtual VectorType Evaluate(unsigned int idx, unsigned int d, ParticleSystem* system, double& maxStep,
                              double& energy) = 0;
  virtual double Energy(unsigned int idx, unsigned int d, ParticleSystem* system) = 0;

  virtual void ResetBuffers() {}
  virtual void AfterIteration() {}
  virtual void BeforeIteration() {}
  virtual void BeforeEvaluate(unsigned int /*idx*/, unsigned int /*d*/, ParticleSystem* /*system*/) {}

  virtual void SetParticleSystem(ParticleSystem* system) { m_ParticleSystem = system; }
  virtual ParticleSystem* GetParticleSystem() const { return m_ParticleSystem; }
  virtual void SetDomainNumber(unsigned int d) { m_DomainNumber = d; }
  virtual unsigned int GetDomainNumber() const { return m_DomainNumber; }

  //! A new function with this one's settings, sharing its caches.
  virtual Pointer Clone() = 0;

  //! Only the dual function weighs energies; every other term reports 1.
  virtual double GetRelativeEnergyScaling() const { return 1.0; }
  virtual void SetRelativeEnergyScaling(double) {}

 protected:
  VectorFunction() = default;
  ~VectorFunction() override;
  VectorFunction(const VectorFunction&) = delete;
  VectorFunction& operator=(const VectorFunction&) = delete;

  //! Not owned: the particle system outlives the functions that read it.
  ParticleSystem* m_ParticleSystem = nullptr;
  unsigned int m_DomainNumber = 0;
};

}  // namespace zorvane
