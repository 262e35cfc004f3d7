#pragma once

#include <vtkSmartPointer.h>

#include <memory>
#include <vector>

#include "Analyze/StudioMesh.h"

class vtkPolyData;

namespace zorvane {

//! One display mesh per domain, in domain order; an empty slot is a mesh not available
//! yet. Copies share the meshes.
class MeshGroup {
 public:
  MeshGroup() = default;
  //! n empty slots.
  explicit MeshGroup(int n);

  std::vector<MeshHandle>& meshes() { return meshes_; }
  const std::vector<MeshHandle>& meshes() const { return meshes_; }

  //! At least one slot, and every slot holds a mesh.
  bool valid() const;
  //! n slots: new ones empty, those beyond n dropped.
  void set_number_of_meshes(int n);
  //! Grows the group to slot + 1 when shorter, then stores the mesh in the slot.
  void set_mesh(int slot, MeshHandle mesh);
  //! The poly data of every slot appended in slot order (slots without poly data skipped).
  vtkSmartPointer<vtkPolyData> get_combined_poly_data() const;

 private:
  std::vector<MeshHandle> meshes_;
};

}  // namespace zorvane
