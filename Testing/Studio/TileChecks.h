#pragma once

// What the grid's tiles show, for the application's tests and benchmarks.

#include <QSharedPointer>

#include "Analyze/MeshGroup.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Viewer.h"

namespace zorvane {
namespace test {

//! Whether every tile that shows a shape draws its complete meshes (and one tile at least
//! shows a shape).
inline bool tilesShowCompleteMeshes(const Lightbox& lightbox) {
  int shown = 0;
  for (const auto& viewer : lightbox.get_viewers()) {
    if (!viewer->get_shape()) {
      continue;
    }
    if (!viewer->is_mesh_ready() || !viewer->get_meshes().valid()) {
      return false;
    }
    shown++;
  }
  return shown > 0;
}

}  // namespace test
}  // namespace zorvane
