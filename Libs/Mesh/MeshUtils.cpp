#include "MeshUtils.h"

#include <vtkPolyData.h>

namespace zorvane {

std::mutex mesh_mutex;

Mesh MeshUtils::threadSafeReadMesh(std::string filename) {
  std::lock_guard<std::mutex> lock(mesh_mutex);
  return Mesh(filename);
}

void MeshUtils::threadSafeWriteMesh(std::string filename, Mesh mesh) {
  std::lock_guard<std::mutex> lock(mesh_mutex);
  mesh.write(filename, false);
}

}  // namespace zorvane
