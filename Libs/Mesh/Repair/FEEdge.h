#pragma once

#include "Mesh/Repair/FEItem.h"

class FEEdge : public FEItem {
 public:
  // true when end nodes 0 and 1 match in the same or swapped order and the
  // third nodes are equal
  bool operator==(const FEEdge& e) const;
  bool operator!=(const FEEdge& e) const { return !(*this == e); }

  // the first of the three slots holding the node, -1 when absent
  int FindNode(int node) const;

  int nodes[3] = {-1, -1, -1};  // end nodes 0 and 1, then an unused mid-side node
  int extra = -1;               // not used by the toolkit
  int neighbours[2] = {-1, -1}; // neighbouring edge at end node 0 and at end node 1
};
