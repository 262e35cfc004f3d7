/*
 * Gives the particle events their out-of-line virtual members, which ITK calls to match a fired
 * event against the kind an observer registered for.
 */
#include "Optimize/ParticleEvents.h"

namespace zorvane {

// CheckEvent also accepts subclasses, so an observer of ParticleEvent receives a
// ParticlePositionSetEvent, but not the reverse; null gives false. MakeObject returns a fresh
// event with both indices 0, not a copy, and the caller owns it.
#define ZORVANE_PARTICLE_EVENT_DEFINITION(name)                                                        \
  name::~name() = default;                                                                             \
  const char* name::GetEventName() const { return #name; }                                             \
  bool name::CheckEvent(const itk::EventObject* e) const { return dynamic_cast<const name*>(e) != nullptr; } \
  itk::EventObject* name::MakeObject() const { return new name; }

// Each class the header declares needs its line here, or using it fails to link.
ZORVANE_PARTICLE_EVENT_DEFINITION(ParticleEvent)
ZORVANE_PARTICLE_EVENT_DEFINITION(ParticleDomainAddEvent)
ZORVANE_PARTICLE_EVENT_DEFINITION(ParticleTransformSetEvent)
ZORVANE_PARTICLE_EVENT_DEFINITION(ParticlePrefixTransformSetEvent)
ZORVANE_PARTICLE_EVENT_DEFINITION(ParticleNeighborhoodSetEvent)
ZORVANE_PARTICLE_EVENT_DEFINITION(ParticlePositionSetEvent)
ZORVANE_PARTICLE_EVENT_DEFINITION(ParticlePositionAddEvent)
ZORVANE_PARTICLE_EVENT_DEFINITION(ParticlePositionRemoveEvent)

#undef ZORVANE_PARTICLE_EVENT_DEFINITION

}  // namespace zorvane
