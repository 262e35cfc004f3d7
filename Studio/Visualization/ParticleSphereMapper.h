#pragma once

#include <vtkOpenGLSphereMapper.h>

namespace zorvane {

//! Draws a sphere around every vertex of its input, each an impostor: one small quad per
//! point whose pixels are shaded, and given their depth, as the sphere's surface there.
//! A sphere thus costs the same two triangles at any size and on any screen, where a
//! tessellated sphere costs hundreds.
//!
//! The impostor's radius is taken in view units, so an actor's scale would not reach it:
//! `set_sphere_radius` is given the radius in the input's coordinates and the scale of
//! the actor that draws it. The bounds, which the viewer tiles measure their glyph size
//! against, hold the whole spheres, as a tessellated sphere's would.
class ParticleSphereMapper : public vtkOpenGLSphereMapper {
 public:
  static ParticleSphereMapper* New();
  vtkTypeMacro(ParticleSphereMapper, vtkOpenGLSphereMapper);

  void set_sphere_radius(double radius, double actor_scale);

  double* GetBounds() override;
  void GetBounds(double bounds[6]) override { this->Superclass::GetBounds(bounds); }

 protected:
  ParticleSphereMapper() = default;
  ~ParticleSphereMapper() override = default;

 private:
  ParticleSphereMapper(const ParticleSphereMapper&) = delete;
  void operator=(const ParticleSphereMapper&) = delete;

  //! The radius in the input's coordinates.
  double model_radius_ = 0.0;
  double sphere_bounds_[6] = {1.0, -1.0, 1.0, -1.0, 1.0, -1.0};
};

}  // namespace zorvane
