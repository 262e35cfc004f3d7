#pragma once

class FEMesh;

// Front of the mesh repairs: every operation copies the given mesh, repairs
// the copy and returns it (owned by the caller); the input is never changed.
class FEFixMesh {
 public:
  void SetTask(int code) { taskCode = code; }
  void SetThickness(double value) { thicknessThreshold = value; }

  // The repair of taskCode (0 to 6); null for any other code.
  FEMesh* Apply(FEMesh* input);

  FEMesh* RemoveDuplicateElements(FEMesh* input);    // task 0
  FEMesh* RemoveNonManifoldElements(FEMesh* input);  // task 1
  FEMesh* FixElementWinding(FEMesh* input);          // task 2
  FEMesh* FillAllHoles(FEMesh* input);               // task 3
  FEMesh* FixinvertedElements(FEMesh* input);        // task 4
  FEMesh* FixReferenceSurface(FEMesh* input);        // task 5
  FEMesh* InterpolateShellThickness(FEMesh* input);  // task 6

  int taskCode = 0;
  double thicknessThreshold = 0.0;
};
