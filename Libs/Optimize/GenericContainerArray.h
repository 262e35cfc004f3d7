#pragma once

#include <vector>

#include "Optimize/GenericContainer.h"
#include "Optimize/Observer.h"
#include "Optimize/ParticleEvents.h"

namespace zorvane {

//! One GenericContainer per domain and one entry per particle, kept in step with the
//! particle system through its events: every added domain appends a container, every
//! added particle sets its entry to 0. Moves leave the values alone, so cached values
//! survive until their owner overwrites or zeroes them. Register it before the first
//! domain is added.
template <class T>
class GenericContainerArray : public Observer, public std::vector<typename GenericContainer<T>::Pointer> {
 public:
  using Self = GenericContainerArray;
  using Superclass = Observer;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;
  using ContainerType = GenericContainer<T>;

  itkNewMacro(Self);
  const char* GetNameOfClass() const override { return "ParticleContainer"; }

  void DomainAddEventCallback(itk::Object*, const itk::EventObject&) override {
    this->push_back(ContainerType::New());
  }

  //! The event must be a ParticlePositionAddEvent (std::bad_cast otherwise).
  void PositionAddEventCallback(itk::Object*, const itk::EventObject& e) override {
    const auto& event = dynamic_cast<const ParticlePositionAddEvent&>(e);
    (*this->operator[](event.GetDomainIndex()))[event.GetPositionIndex()] = T(0);
  }

  void ZeroAllValues() {
    for (auto& container : *this) {
      for (size_t k = 0; k < container->GetSize(); ++k) {
        (*container)[k] = T(0);
      }
    }
  }

 protected:
  GenericContainerArray() {
    m_DefinedCallbacks.DomainAddEvent = true;
    m_DefinedCallbacks.PositionAddEvent = true;
    m_DefinedCallbacks.PositionRemoveEvent = true;
  }
  ~GenericContainerArray() override = default;
};

}  // namespace zorvane
