#pragma once

namespace zorvane {

class MeshManager;
class Shape;

//! Makes `shape` the reference of the mesh warpers of `mesh_manager`: per domain, the
//! shape's groomed surface (waited for) clipped by that domain's constraints, with that
//! domain's local particles (N x 3) and no landmarks. The groomed meshes are copied
//! before clipping, so the shape's own surfaces keep every point.
//!
//! When a domain has no groomed surface, logs the error "Unable to set reference mesh,
//! groomed mesh is unavailable", changes no warper and returns false.
bool set_mesh_warper_reference(Shape& shape, MeshManager& mesh_manager);

}  // namespace zorvane
