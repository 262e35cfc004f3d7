/*
 * Runs one mesh repair at a time on a private copy of the input and hands the repaired copy to the
 * caller. Apply selects the repair from taskCode, and each repair is a small lambda passed to
 * repairCopy, which does the copying, the optional rebuild and the hand-over. Tasks 0 to 2 change
 * the elements or their winding and ask for the rebuild; tasks 3 to 6 return the copy as the
 * repair leaves it.
 */
#include "Mesh/Repair/FEFixMesh.h"

#include <memory>

#include "Mesh/Repair/FEAutoMesher.h"
#include "Mesh/Repair/FEFillHole.h"
#include "Mesh/Repair/FEMesh.h"

namespace {

// Copies the input, runs the repair on the copy and, for the topological
// repairs, rebuilds the copy's faces, edges and normals. The copy is released
// if anything throws, so the caller never sees a half-built mesh.
template <typename Repair>
FEMesh* repairCopy(FEMesh* input, bool rebuild, Repair repair) {
  if (input == nullptr) return nullptr;
  std::unique_ptr<FEMesh> copy(new FEMesh(*input));
  repair(*copy);
  if (rebuild) {
    FEAutoMesher mesher;
    mesher.BuildMesh(copy.get());
  }
  // Ownership passes to the caller here, after the last step that can throw.
  return copy.release();
}

}  // namespace

FEMesh* FEFixMesh::Apply(FEMesh* input) {
  switch (taskCode) {
    case 0: return RemoveDuplicateElements(input);
    case 1: return RemoveNonManifoldElements(input);
    case 2: return FixElementWinding(input);
    case 3: return FillAllHoles(input);
    case 4: return FixinvertedElements(input);
    case 5: return FixReferenceSurface(input);
    case 6: return InterpolateShellThickness(input);
    default: return nullptr;
  }
}

FEMesh* FEFixMesh::RemoveDuplicateElements(FEMesh* input) {
  return repairCopy(input, true, [](FEMesh& m) { m.RemoveDuplicateElements(); });
}

FEMesh* FEFixMesh::RemoveNonManifoldElements(FEMesh* input) {
  return repairCopy(input, true, [](FEMesh& m) { m.RemoveNonManifoldElements(); });
}

FEMesh* FEFixMesh::FixElementWinding(FEMesh* input) {
  return repairCopy(input, true, [](FEMesh& m) { m.FixElementWinding2(); });
}

FEMesh* FEFixMesh::FillAllHoles(FEMesh* input) {
  // No rebuild is requested because the filler's FillAllHoles rebuilds the mesh itself.
  return repairCopy(input, false, [](FEMesh& m) {
    FEFillHole filler;
    filler.FillAllHoles(&m);
  });
}

FEMesh* FEFixMesh::FixinvertedElements(FEMesh* input) {
  return repairCopy(input, false, [](FEMesh& m) { m.FixinvertedElements(); });
}

FEMesh* FEFixMesh::FixReferenceSurface(FEMesh* input) {
  return repairCopy(input, false, [](FEMesh& m) { m.FixReferenceSurface(); });
}

FEMesh* FEFixMesh::InterpolateShellThickness(FEMesh* input) {
  // A local copy lets the lambda capture the number by value instead of this.
  const double threshold = thicknessThreshold;
  return repairCopy(input, false, [threshold](FEMesh& m) { m.InterpolateShellThickness(threshold); });
}
