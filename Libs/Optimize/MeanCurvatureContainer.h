#pragma once

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <vector>

#include "Optimize/Domain/ParticleDomain.h"
#include "Optimize/GenericContainerArray.h"
#include "Optimize/ParticleSystem.h"

namespace zorvane {

//! The per-particle mean curvature of every domain, with each domain surface's mean
//! and standard deviation of curvature, kept in step with the particle system: an
//! added domain gets its statistics (unless the system flags it fixed), an added
//! particle gets the curvature at its local position. A moved particle's curvature is
//! sampled when it is next read through Value (most moves are trial steps whose
//! curvature nobody reads); the stored entries of moved particles are brought up to
//! date by Value or Refresh. Register it before the first domain is added.
//!
//! Concurrency: position-set callbacks and Value for different domains may run at
//! once; each touches only its own domain's entries.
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
    m_System = system;
    this->push_back(ContainerType::New());
    m_Stale.emplace_back();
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
    m_System = system;
    const unsigned int d = static_cast<unsigned int>(event.GetDomainIndex());
    const unsigned int k = static_cast<unsigned int>(event.GetPositionIndex());
    ContainerType& values = *this->operator[](d);
    values[k] = TNumericType(0);
    values[k] = Curvature(system, d, k);
    if (d < m_Stale.size() && k < m_Stale[d].size()) {
      m_Stale[d][k] = 0;
    }
  }

  void PositionSetEventCallback(itk::Object* caller, const itk::EventObject& e) override {
    const auto& event = exactOrDynamicCast<const ParticlePositionSetEvent>(e);
    auto& system = exactOrDynamicCast<ParticleSystem>(*caller);
    const unsigned int d = static_cast<unsigned int>(event.GetDomainIndex());
    const unsigned int k = static_cast<unsigned int>(event.GetPositionIndex());
    ContainerType& values = *this->operator[](d);
    // Moves of different domains run at once: only the domain's own entries change
    // here. A domain this container did not see added is sampled at once.
    if (m_System != &system || d >= m_Stale.size()) {
      values[k] = Curvature(&system, d, k);
      return;
    }
    // The entry exists (and reads its old value) until the particle's curvature is read.
    values[k];
    std::vector<uint8_t>& stale = m_Stale[d];
    if (stale.size() <= k) {
      stale.resize(k + 1, 0);
    }
    stale[k] = 1;
  }

  //! The curvature of particle k of domain d at its current position (entry (d, k),
  //! sampled first when the particle moved since it was last sampled).
  TNumericType Value(unsigned int d, unsigned int k) {
    TNumericType& value = (*this->operator[](d))[k];
    if (d < m_Stale.size() && k < m_Stale[d].size() && m_Stale[d][k]) {
      value = Curvature(m_System, d, k);
      m_Stale[d][k] = 0;
    }
    return value;
  }

  //! Samples every moved particle's curvature, so that the entries read directly are
  //! all current.
  void Refresh() {
    for (unsigned int d = 0; d < m_Stale.size(); ++d) {
      for (unsigned int k = 0; k < m_Stale[d].size(); ++k) {
        Value(d, k);
      }
    }
  }

  //! Every entry 0, until the particle next moves.
  void ZeroAllValues() {
    Superclass::ZeroAllValues();
    for (auto& stale : m_Stale) {
      std::fill(stale.begin(), stale.end(), 0);
    }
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

  ParticleSystem* m_System = nullptr;
  //! Per domain and particle: moved since its curvature was last sampled.
  std::vector<std::vector<uint8_t>> m_Stale;
  std::vector<double> m_MeanCurvatureList;
  std::vector<double> m_CurvatureStandardDeviationList;
  unsigned int m_Verbosity = 0;
};

}  // namespace zorvane
