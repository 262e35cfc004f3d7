#pragma once

#include <itkDataObject.h>
#include <itkObjectFactory.h>

namespace zorvane {

//! Base of every object that follows the particle system through its events: one
//! callback per event kind, each delivered only when its flag is set before
//! ParticleSystem::RegisterObserver reads them. Subclasses set the flags of the
//! events they handle in their constructors; a callback that is enabled but not
//! overridden does nothing.
//!
//! Position-set callbacks run concurrently for different domains during an
//! optimisation iteration: they must touch only the data of the event's domain.
class Observer : public itk::DataObject {
 public:
  using Self = Observer;
  using Superclass = itk::DataObject;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;

  itkNewMacro(Self);
  itkTypeMacro(Observer, DataObject);

  //! The callbacks that RegisterObserver subscribes, in this order.
  struct DefinedCallbacksStruct {
    bool DomainAddEvent = false;
    bool TransformSetEvent = false;
    bool PrefixTransformSetEvent = false;
    bool NeighborhoodSetEvent = false;
    bool PositionSetEvent = false;
    bool PositionAddEvent = false;
    bool PositionRemoveEvent = false;
  };
  DefinedCallbacksStruct m_DefinedCallbacks;

  virtual void DomainAddEventCallback(itk::Object* caller, const itk::EventObject& e);
  virtual void TransformSetEventCallback(itk::Object* caller, const itk::EventObject& e);
  virtual void PrefixTransformSetEventCallback(itk::Object* caller, const itk::EventObject& e);
  virtual void NeighborhoodSetEventCallback(itk::Object* caller, const itk::EventObject& e);
  virtual void PositionSetEventCallback(itk::Object* caller, const itk::EventObject& e);
  virtual void PositionAddEventCallback(itk::Object* caller, const itk::EventObject& e);
  virtual void PositionRemoveEventCallback(itk::Object* caller, const itk::EventObject& e);

 protected:
  Observer() = default;
  ~Observer() override;
};

}  // namespace zorvane
