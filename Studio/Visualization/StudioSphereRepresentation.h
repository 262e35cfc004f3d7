#pragma once

#include <vtkSmartPointer.h>
#include <vtkWidgetRepresentation.h>

class vtkActor;
class vtkPolyDataMapper;
class vtkProperty;
class vtkSphereSource;

namespace zorvane {

//! The paint brush as drawn: a translucent grey sphere, hidden until the brush is first
//! placed on a surface.
class StudioSphereRepresentation : public vtkWidgetRepresentation {
 public:
  static StudioSphereRepresentation* New();
  vtkTypeMacro(StudioSphereRepresentation, vtkWidgetRepresentation);

  void GetActors(vtkPropCollection* actors) override;
  int RenderOpaqueGeometry(vtkViewport* viewport) override;
  int RenderTranslucentPolygonalGeometry(vtkViewport* viewport) override;
  int RenderOverlay(vtkViewport* viewport) override;
  vtkTypeBool HasTranslucentPolygonalGeometry() override;
  void ReleaseGraphicsResources(vtkWindow* window) override;
  //! The sphere is moved by the widget directly; nothing to rebuild.
  void BuildRepresentation() override {}

  vtkActor* get_actor() const { return actor_; }
  vtkSphereSource* get_sphere_source() const { return sphere_source_; }

 protected:
  StudioSphereRepresentation();
  ~StudioSphereRepresentation() override;

 private:
  StudioSphereRepresentation(const StudioSphereRepresentation&) = delete;
  void operator=(const StudioSphereRepresentation&) = delete;

  vtkSmartPointer<vtkActor> actor_;
  vtkSmartPointer<vtkPolyDataMapper> mapper_;
  vtkSmartPointer<vtkSphereSource> sphere_source_;
  vtkSmartPointer<vtkProperty> property_;
};

}  // namespace zorvane
