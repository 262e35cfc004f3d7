#pragma once

#include "Mesh/Repair/FEItem.h"
#include "Mesh/Repair/math3d.h"

class FEFace : public FEItem {
 public:
  // One-sided face equality: this face's node groups lie among the other's.
  bool operator==(const FEFace& f) const;
  bool operator!=(const FEFace& f) const { return !(*this == f); }

  // number of corner edges: 3 for kinds 3, 6, 7; 4 for kinds 4, 8, 9; else 0
  int Edges() const;

  // true when (a, b) is a corner edge of the face in either direction
  bool HasEdge(int a, int b) const;
  // true when the node is among the first `kind` slots (kinds 3, 4, 6-9 only)
  bool HasNode(int node) const;
  // the first of the nine slots holding the node, whatever the kind; -1 when none
  int FindNode(int node) const;
  // the two corner nodes of corner edge i and the slot of its mid-side node
  void GetEdgeNodes(int i, int* out) const;

  int nodes[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  int kind = 0;                          // number of nodes: 3, 4, 6, 7, 8, 9; 0 = no face
  int neighbours[4] = {-1, -1, -1, -1};  // face across each corner edge
  vec3d normal;
  vec3d nodeNormals[9];
  int smoothingGroup = 0;
  int elements[2] = {-1, -1};  // elements on either side
};
