/*
 * Supplies do-nothing defaults for the particle system's events, so a subclass overrides just the
 * ones it handles.
 */
#include "Optimize/Observer.h"

namespace zorvane {

Observer::~Observer() = default;

// Empty rather than pure virtual: itkNewMacro creates an Observer itself, which an abstract class
// would forbid.
void Observer::DomainAddEventCallback(itk::Object*, const itk::EventObject&) {}
void Observer::TransformSetEventCallback(itk::Object*, const itk::EventObject&) {}
void Observer::PrefixTransformSetEventCallback(itk::Object*, const itk::EventObject&) {}
void Observer::NeighborhoodSetEventCallback(itk::Object*, const itk::EventObject&) {}
void Observer::PositionSetEventCallback(itk::Object*, const itk::EventObject&) {}
void Observer::PositionAddEventCallback(itk::Object*, const itk::EventObject&) {}
void Observer::PositionRemoveEventCallback(itk::Object*, const itk::EventObject&) {}

}  // namespace zorvane
