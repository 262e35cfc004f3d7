#pragma once

#include <iostream>
#include <vector>

#include "Optimize/Domain/ParticleDomain.h"
#include "Optimize/GenericContainerArray.h"
#include "Optimize/ParticleSystem.h"

namespace zorvane {

//! The per-particle mean curvature of every domain, with each domain surface's mean
//! and standard deviation of curvature, kept in step with the particle system: an
//! added domain gets its statistics (unless the system flags it fixed), an added or
//! moved particle gets the curvature at its local position. Register it before the
//! first domain is added.
//!
//! Concurrency: position-set callbacks for different domains may run at once; each
//! writes only its own domain's container.
template <class TNumericType, unsigned int VDimension>
class MeanCurvatureContainer : public GenericContainerArray<TNumericType> {
 public:
  using Self = MeanCurvatureContainer;
  using Superclass = GenericContainerArray<TNumericType>;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;
  using ContainerType = typename Superclass::ContainerType;

  itkNewMacro(Self);
  const char* GetNameOfClass() const override { return "ParticleMeanCurvatureAttribute"; }

  void DomainAddEventCallback(itk::Object* caller, const itk::EventObject& e) override {
    const auto& event = dynamic_cast<const ParticleDomainAddEvent&>(e);
    auto* system = dynamic_cast<ParticleSystem*>(caller);
    this->push_back(ContainerType::New());
    m_MeanCurvatureList.push_back(0.0);
    m_CurvatureStandardDeviationList.push_back(0.0);
    const unsigned int d = static_cast<unsigned int>(event.GetDomainIndex());
    if (!system->GetDomainFlag(d)) {
      ComputeCurvatureStatistics(system, d);
    }
  }

  void PositionAddEventCallback(itk::Object* caller, const itk::EventObject& e) override {
    const auto& event = dynamic_cast<const ParticlePositionAddEvent&>(e);
    auto* system = dynamic_cast<ParticleSystem*>(caller);
    const unsigned int d = static_cast<unsigned int>(event.GetDomainIndex());
    const unsigned int k = static_cast<unsigned int>(event.GetPositionIndex());
    ContainerType& values = *this->operator[](d);
    values[k] = TNumericType(0);
    values[k] = Curvature(system, d, k);
  }

  void PositionSetEventCallback(itk::Object* caller, const itk::EventObject& e) override {
    const auto& event = dynamic_cast<const ParticlePositionSetEvent&>(e);
    auto* system = dynamic_cast<ParticleSystem*>(caller);
    const unsigned int d = static_cast<unsigned int>(event.GetDomainIndex());
    const unsigned int k = static_cast<unsigned int>(event.GetPositionIndex());
    (*this->operator[](d))[k] = Curvature(system, d, k);
  }

  void PositionRemoveEventCallback(itk::Object*, const itk::EventObject&) override {}

  //! Reads domain d's surface mean and standard deviation of curvature; at verbosity 2
  //! or more prints both. A domain slot without a domain keeps 0 for both.
  virtual void ComputeCurvatureStatistics(ParticleSystem* system, unsigned int d) {
    const auto& domain = system->GetDomain(d);
    if (!domain) {
      return;
    }
    m_MeanCurvatureList[d] = domain->GetSurfaceMeanCurvature();
    m_CurvatureStandardDeviationList[d] = domain->GetSurfaceStdDevCurvature();
    if (m_Verbosity >= 2) {
      std::cout << "Mean curvature magnitude = " << m_MeanCurvatureList[d] << std::endl;
      std::cout << "Std deviation = " << m_CurvatureStandardDeviationList[d] << std::endl;
    }
  }

  double GetMeanCurvature(unsigned int d) const { return m_MeanCurvatureList[d]; }
  double GetCurvatureStandardDeviation(unsigned int d) const { return m_CurvatureStandardDeviationList[d]; }
  void SetVerbosity(unsigned int verbosity) { m_Verbosity = verbosity; }
  unsigned int GetVerbosity() const { return m_Verbosity; }

 protected:
  MeanCurvatureContainer() {
    this->m_DefinedCallbacks.DomainAddEvent = true;
    this->m_DefinedCallbacks.PositionAddEvent = true;
    this->m_DefinedCallbacks.PositionSetEvent = true;
    this->m_DefinedCallbacks.PositionRemoveEvent = true;
  }
  ~MeanCurvatureContainer() override = default;

 private:
  static TNumericType Curvature(ParticleSystem* system, unsigned int d, unsigned int k) {
    const auto& domain = system->GetDomain(d);
    return static_cast<TNumericType>(domain->GetCurvature(system->GetPosition(k, d), static_cast<int>(k)));
  }

  std::vector<double> m_MeanCurvatureList;
  std::vector<double> m_CurvatureStandardDeviationList;
  unsigned int m_Verbosity = 0;
};

}  // namespace zorvane
