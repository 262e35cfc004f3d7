#pragma once

#include <vector>

class FEMesh;
class FEFace;

// The faces that use each node, optionally ordered around it. There is one
// entry per node of the mesh (empty for a node in no face), so node numbers
// address entries: the faces of node i are faces[offsets[i]] ..
// faces[offsets[i] + counts[i] - 1], and nodes[i] is i.
class FENodeFaceList {
 public:
  explicit FENodeFaceList(FEMesh* mesh);
  ~FENodeFaceList();

  // fills the face lists, in face order
  void Build();
  // orders the faces of entry i around node i
  void Sort(int i);
  // Build, then Sort of every node
  void BuildSorted();
  // true when the face is among the faces of entry i
  bool HasFace(int i, FEFace* f);

  int Size() const { return static_cast<int>(counts.size()); }
  int Valence(int i) const { return counts[i]; }
  FEFace* Face(int i, int j) { return faces[offsets[i] + j]; }

  FEMesh* mesh;
  std::vector<int> nodes;
  std::vector<int> counts;
  std::vector<FEFace*> faces;
  std::vector<int> offsets;
};
