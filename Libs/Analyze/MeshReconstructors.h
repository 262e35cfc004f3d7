#pragma once

#include <memory>
#include <mutex>
#include <vector>

class SurfaceReconstructor;

namespace zorvane {

class QMeshWarper;

//! Per-domain surface reconstructors and mesh warpers, shared by the mesh manager (which
//! appends and replaces entries on its thread) and the mesh generator (which reads them on
//! worker threads). An entry is replaced whole, by a new object: a warper in the list is
//! never changed, and a new reference or population comes as a new warper. Lock `mutex`
//! for every access to the lists; a reader copies the shared pointer it needs and lets go
//! of the lock, and keeps the object it got for the whole build.
struct MeshReconstructors {
  std::mutex mutex;
  std::vector<std::shared_ptr<SurfaceReconstructor>> reconstructors;
  std::vector<std::shared_ptr<QMeshWarper>> mesh_warpers;

  //! The domain's entries, or null when the list is not that long.
  std::shared_ptr<SurfaceReconstructor> get_reconstructor(int domain);
  std::shared_ptr<QMeshWarper> get_mesh_warper(int domain);
};

}  // namespace zorvane
