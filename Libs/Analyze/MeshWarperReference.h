#pragma once

#include <memory>
#include <vector>

namespace zorvane {

class MeshManager;
class Shape;

//! Makes `shape` the reference of the mesh warpers of `mesh_manager`: per domain, the
//! shape's groomed surface (waited for) clipped by that domain's constraints, with that
//! domain's local particles (N x 3) and no landmarks. The groomed meshes are copied
//! before clipping, so the shape's own surfaces keep every point. The world particles of
//! the `population` shapes that have as many in the domain (and the shape's own) are the
//! warper's population: the pairs that one of them holds turned over are no handles.
//! Each domain gets a new warper (MeshManager::set_mesh_warper): builds in flight finish
//! with the warper they took, which nothing changes.
//!
//! When a domain has no groomed surface, logs the error "Unable to set reference mesh,
//! groomed mesh is unavailable", changes no warper and returns false.
bool set_mesh_warper_reference(Shape& shape, const std::vector<std::shared_ptr<Shape>>& population,
                               MeshManager& mesh_manager);

}  // namespace zorvane
