#pragma once

#include <vector>

class FEMesh;
class FEElement;

// The elements that use each node, as one compressed list: the items of node
// i are elements[offsets[i]] .. elements[offsets[i] + counts[i] - 1].
class FENodeElementList {
 public:
  explicit FENodeElementList(FEMesh* mesh);
  ~FENodeElementList();

  void Build();

  int Size() const { return static_cast<int>(counts.size()); }
  int Valence(int i) const { return counts[i]; }
  FEElement* Element(int i, int j) { return elements[offsets[i] + j]; }

  FEMesh* mesh;
  std::vector<int> counts;
  std::vector<int> offsets;
  std::vector<FEElement*> elements;
};
