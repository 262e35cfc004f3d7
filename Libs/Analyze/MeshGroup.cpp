/*
 * Holds one mesh per slot and joins them into a single poly data; slots may stay empty until their
 * mesh arrives.
 */
#include "Analyze/MeshGroup.h"

#include <vtkAppendPolyData.h>
#include <vtkPolyData.h>

#include <algorithm>

namespace zorvane {

MeshGroup::MeshGroup(int n) : meshes_(static_cast<size_t>(std::max(n, 0))) {}

// Checks handles only: a mesh without poly data still counts as present.
bool MeshGroup::valid() const {
  if (meshes_.empty()) {
    return false;
  }
  for (const auto& mesh : meshes_) {
    if (!mesh) {
      return false;
    }
  }
  return true;
}

void MeshGroup::set_number_of_meshes(int n) { meshes_.resize(static_cast<size_t>(std::max(n, 0))); }

void MeshGroup::set_mesh(int slot, MeshHandle mesh) {
  // Setting slot 2 of an empty group makes three slots, with 0 and 1 null. The slot must be 0 or
  // more.
  if (static_cast<int>(meshes_.size()) < slot + 1) {
    meshes_.resize(static_cast<size_t>(slot) + 1);
  }
  meshes_[static_cast<size_t>(slot)] = mesh;
}

vtkSmartPointer<vtkPolyData> MeshGroup::get_combined_poly_data() const {
  auto append = vtkSmartPointer<vtkAppendPolyData>::New();
  for (const auto& mesh : meshes_) {
    if (mesh && mesh->get_poly_data()) {
      append->AddInputData(mesh->get_poly_data());
    }
  }
  // With nothing to append the filter is not run, and callers get empty poly data instead of null.
  if (append->GetNumberOfInputConnections(0) == 0) {
    return vtkSmartPointer<vtkPolyData>::New();
  }
  append->Update();
  return append->GetOutput();
}

}  // namespace zorvane
