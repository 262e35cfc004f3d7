#pragma once

#include <memory>

namespace zorvane {

class StudioMesh;

//! How meshes travel between threads and through queued signals.
using MeshHandle = std::shared_ptr<StudioMesh>;

}  // namespace zorvane
