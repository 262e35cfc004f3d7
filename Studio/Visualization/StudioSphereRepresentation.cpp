/*
 * Connects a sphere source, a mapper and an actor, and presents them as a widget representation by
 * passing VTK's render, actor and resource calls on to the actor. The actor starts hidden, and
 * while it is hidden the three render passes return 0, meaning that nothing was drawn. Position,
 * visibility and radius are changed through the actor and source that the class hands out.
 */
#include "Visualization/StudioSphereRepresentation.h"

#include <vtkActor.h>
#include <vtkObjectFactory.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkSphereSource.h>

namespace zorvane {

vtkStandardNewMacro(StudioSphereRepresentation);

StudioSphereRepresentation::StudioSphereRepresentation() {
  sphere_source_ = vtkSmartPointer<vtkSphereSource>::New();
  sphere_source_->SetThetaResolution(32);
  sphere_source_->SetPhiResolution(32);
  sphere_source_->SetRadius(7.0);

  property_ = vtkSmartPointer<vtkProperty>::New();
  property_->SetColor(0.7, 0.7, 0.7);
  // An opacity below 1 puts the sphere in VTK's translucent pass instead of the opaque one.
  property_->SetOpacity(0.4);
  property_->SetLineWidth(0.1f);
  property_->SetPointSize(3);

  mapper_ = vtkSmartPointer<vtkPolyDataMapper>::New();
  // Connected as a pipeline, so a radius set later on the source reaches the actor at the next
  // render.
  mapper_->SetInputConnection(sphere_source_->GetOutputPort());

  actor_ = vtkSmartPointer<vtkActor>::New();
  actor_->SetMapper(mapper_);
  actor_->SetProperty(property_);
  actor_->VisibilityOff();
}

StudioSphereRepresentation::~StudioSphereRepresentation() = default;

void StudioSphereRepresentation::GetActors(vtkPropCollection* actors) { actor_->GetActors(actors); }

int StudioSphereRepresentation::RenderOpaqueGeometry(vtkViewport* viewport) {
  return actor_->GetVisibility() ? actor_->RenderOpaqueGeometry(viewport) : 0;
}

int StudioSphereRepresentation::RenderTranslucentPolygonalGeometry(vtkViewport* viewport) {
  return actor_->GetVisibility() ? actor_->RenderTranslucentPolygonalGeometry(viewport) : 0;
}

int StudioSphereRepresentation::RenderOverlay(vtkViewport* viewport) {
  return actor_->GetVisibility() ? actor_->RenderOverlay(viewport) : 0;
}

vtkTypeBool StudioSphereRepresentation::HasTranslucentPolygonalGeometry() {
  return actor_->HasTranslucentPolygonalGeometry();
}

void StudioSphereRepresentation::ReleaseGraphicsResources(vtkWindow* window) {
  actor_->ReleaseGraphicsResources(window);
}

}  // namespace zorvane
