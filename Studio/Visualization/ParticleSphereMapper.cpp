#include "Visualization/ParticleSphereMapper.h"

#include <vtkMath.h>
#include <vtkObjectFactory.h>

namespace zorvane {

vtkStandardNewMacro(ParticleSphereMapper);

void ParticleSphereMapper::set_sphere_radius(double radius, double actor_scale) {
  if (model_radius_ != radius) {
    model_radius_ = radius;
    Modified();
  }
  SetRadius(static_cast<float>(radius * actor_scale));
}

double* ParticleSphereMapper::GetBounds() {
  // A copy: the base class may hand back bounds it keeps, which must not grow per call.
  const double* centres = Superclass::GetBounds();
  for (int i = 0; i < 6; i++) {
    sphere_bounds_[i] = centres[i];
  }
  if (vtkMath::AreBoundsInitialized(sphere_bounds_)) {
    for (int axis = 0; axis < 3; axis++) {
      sphere_bounds_[2 * axis] -= model_radius_;
      sphere_bounds_[2 * axis + 1] += model_radius_;
    }
  }
  return sphere_bounds_;
}

}  // namespace zorvane
