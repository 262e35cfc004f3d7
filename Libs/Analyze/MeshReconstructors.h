#pragma once

#include <memory>
#include <mutex>
#include <vector>

class SurfaceReconstructor;

namespace zorvane {

class QMeshWarper;

//! Per-domain surface reconstructors and mesh warpers, shared by the mesh manager (which
//! appends entries on its thread) and the mesh generator (which reads them on worker
//! threads). Entries are only appended. Lock `mutex` for every access to the lists; a
//! reader copies the shared pointer it needs and lets go of the lock.
struct MeshReconstructors {
  std::mutex mutex;
  std::vector<std::shared_ptr<SurfaceReconstructor>> reconstructors;
  std::vector<std::shared_ptr<QMeshWarper>> mesh_warpers;

  //! The domain's entries, or null when the list is not that long.
  std::shared_ptr<SurfaceReconstructor> get_reconstructor(int domain);
  std::shared_ptr<QMeshWarper> get_mesh_warper(int domain);
};

}  // namespace zorvane
