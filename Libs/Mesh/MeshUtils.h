#pragma once

#include <mutex>
#include <string>

#include "Mesh.h"

namespace zorvane {

//! Serialises every mesh file read and write that goes through MeshUtils: VTK's mesh
//! readers and writers are not safe to run concurrently. Not recursive.
extern std::mutex mesh_mutex;

//! Mesh helpers; every member is static.
class MeshUtils {
 public:
  //! Reads a mesh file while mesh_mutex is held; reader errors pass through.
  static Mesh threadSafeReadMesh(std::string filename);
  //! Writes the mesh (text form where the format has one) while mesh_mutex is held.
  static void threadSafeWriteMesh(std::string filename, Mesh mesh);
};

}  // namespace zorvane
