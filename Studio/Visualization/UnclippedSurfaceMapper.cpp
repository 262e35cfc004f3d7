#include "Visualization/UnclippedSurfaceMapper.h"

#include <vtkActor.h>
#include <vtkMatrix4x4.h>
#include <vtkObjectFactory.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>

#include "Utils/StudioUtils.h"

namespace zorvane {

vtkStandardNewMacro(UnclippedSurfaceMapper);

bool UnclippedSurfaceMapper::is_covered(vtkRenderer* renderer, vtkActor* actor) {
  vtkActor* front = covering_actor_;
  if (!front || !actor || !renderer || !front->GetVisibility() || !renderer->HasViewProp(front)) {
    return false;
  }
  vtkMapper* front_mapper = front->GetMapper();
  if (!front_mapper || front_mapper->GetInputDataObject(0, 0) != GetInputDataObject(0, 0) ||
      front_mapper->GetNumberOfClippingPlanes() > 0 || GetNumberOfClippingPlanes() > 0) {
    return false;
  }
  // Opaque, both: a translucent copy would let this one show through.
  if (front->GetProperty()->GetOpacity() < 1.0 || actor->GetProperty()->GetOpacity() < 1.0) {
    return false;
  }
  // The same surface in the same place.
  return StudioUtils::same_matrix(actor->GetMatrix(), front->GetMatrix());
}

void UnclippedSurfaceMapper::Render(vtkRenderer* renderer, vtkActor* actor) {
  // A selection render (a prop pick) draws it: it is what the tile's picks hit.
  if (!renderer->GetSelector() && is_covered(renderer, actor)) {
    return;
  }
  Superclass::Render(renderer, actor);
}

}  // namespace zorvane
