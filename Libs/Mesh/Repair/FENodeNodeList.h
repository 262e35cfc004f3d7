#pragma once

#include <vector>

class FEMesh;

// The distinct other nodes that share an element with each node, in order of
// first appearance: the items of node i are nodes[offsets[i]] ..
// nodes[offsets[i] + counts[i] - 1].
class FENodeNodeList {
 public:
  explicit FENodeNodeList(FEMesh* mesh);
  ~FENodeNodeList();

  void Build();

  int Size() const { return static_cast<int>(counts.size()); }
  int Valence(int i) const { return counts[i]; }
  int Node(int i, int j) const { return nodes[offsets[i] + j]; }

  FEMesh* mesh;
  std::vector<int> counts;
  std::vector<int> offsets;
  std::vector<int> nodes;
};
