/*
 * Compares edges regardless of the direction of their end nodes, and finds the slot that holds a
 * node.
 */
#include "Mesh/Repair/FEEdge.h"

bool FEEdge::operator==(const FEEdge& e) const {
  bool ends = (nodes[0] == e.nodes[0] && nodes[1] == e.nodes[1]) ||
              (nodes[0] == e.nodes[1] && nodes[1] == e.nodes[0]);
  return ends && nodes[2] == e.nodes[2];
}

int FEEdge::FindNode(int node) const {
  for (int i = 0; i < 3; ++i) {
    if (nodes[i] == node) return i;
  }
  return -1;
}
