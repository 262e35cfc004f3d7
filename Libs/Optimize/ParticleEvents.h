#pragma once

#include <itkEventObject.h>

#include <cstdint>
#include <typeinfo>

namespace zorvane {

//! A change of the particle system: the index of the particle concerned and the index
//! of its domain. Which of the two an event sets depends on its kind (both start at 0).
class ParticleEvent : public itk::EventObject {
 public:
  ParticleEvent() = default;
  ParticleEvent(const ParticleEvent&) = default;
  ParticleEvent& operator=(const ParticleEvent&) = delete;
  ~ParticleEvent() override;

  const char* GetEventName() const override;
  bool CheckEvent(const itk::EventObject* e) const override;
  itk::EventObject* MakeObject() const override;

  int GetPositionIndex() const { return m_PositionIndex; }
  void SetPositionIndex(int i) { m_PositionIndex = i; }
  int GetDomainIndex() const { return m_DomainIndex; }
  void SetDomainIndex(int i) { m_DomainIndex = i; }

 private:
  int32_t m_PositionIndex = 0;
  int32_t m_DomainIndex = 0;
};

#define ZORVANE_PARTICLE_EVENT(name)                                   \
  class name : public ParticleEvent {                                  \
   public:                                                             \
    name() = default;                                                  \
    name(const name&) = default;                                       \
    ~name() override;                                                  \
    const char* GetEventName() const override;                         \
    bool CheckEvent(const itk::EventObject* e) const override;         \
    itk::EventObject* MakeObject() const override;                     \
  };

ZORVANE_PARTICLE_EVENT(ParticleDomainAddEvent)
ZORVANE_PARTICLE_EVENT(ParticleTransformSetEvent)
ZORVANE_PARTICLE_EVENT(ParticlePrefixTransformSetEvent)
ZORVANE_PARTICLE_EVENT(ParticleNeighborhoodSetEvent)
ZORVANE_PARTICLE_EVENT(ParticlePositionSetEvent)
ZORVANE_PARTICLE_EVENT(ParticlePositionAddEvent)
ZORVANE_PARTICLE_EVENT(ParticlePositionRemoveEvent)

#undef ZORVANE_PARTICLE_EVENT

//! dynamic_cast<T&>(x), with its std::bad_cast for the wrong type, but without the
//! class-hierarchy walk when x is exactly a T: the observers' callbacks run on every
//! particle move, and the walk was a noticeable part of an optimizer iteration.
template <class T, class U>
T& exactOrDynamicCast(U& x) {
  if (typeid(x) == typeid(T)) {
    return static_cast<T&>(x);
  }
  return dynamic_cast<T&>(x);
}

}  // namespace zorvane
