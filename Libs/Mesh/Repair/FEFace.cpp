/*
 * Compares faces by their nodes and answers queries on corner edges and node slots. The kind is
 * the node count and decides which slots are compared as one group.
 */
#include "Mesh/Repair/FEFace.h"

#include "Mesh/Repair/FENodeGroups.h"

// Both lists are read over the same slot range. The test runs from a to b only: 1, 1, 2 lies among
// 1, 2, 3, but 3 is missing the other way round.
bool nodesAmong(const int* a, const int* b, int from, int to) {
  for (int i = from; i <= to; ++i) {
    bool found = false;
    for (int j = from; j <= to; ++j) {
      if (a[i] == b[j]) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

// otherKinds is the answer for counts without a grouping; operator== passes true, so two faces of
// kind 0 are equal.
bool faceNodesAmong(const int* a, const int* b, int n, bool otherKinds) {
  switch (n) {
    case 3: return nodesAmong(a, b, 0, 2);
    case 4: return nodesAmong(a, b, 0, 3);
    case 6: return nodesAmong(a, b, 0, 2) && nodesAmong(a, b, 3, 5);
    case 7: return nodesAmong(a, b, 0, 2) && nodesAmong(a, b, 3, 5) && a[6] == b[6];
    case 8: return nodesAmong(a, b, 0, 3) && nodesAmong(a, b, 4, 7);
    case 9: return nodesAmong(a, b, 0, 3) && nodesAmong(a, b, 4, 7) && a[8] == b[8];
    default: return otherKinds;
  }
}

bool FEFace::operator==(const FEFace& f) const {
  if (kind != f.kind) return false;
  return faceNodesAmong(nodes, f.nodes, kind, true);
}

int FEFace::Edges() const {
  switch (kind) {
    case 3: case 6: case 7: return 3;
    case 4: case 8: case 9: return 4;
    default: return 0;
  }
}

bool FEFace::HasEdge(int a, int b) const {
  int c = Edges();
  for (int k = 0; k < c; ++k) {
    int n0 = nodes[k];
    int n1 = nodes[(k + 1) % c];
    if ((n0 == a && n1 == b) || (n0 == b && n1 == a)) return true;
  }
  return false;
}

bool FEFace::HasNode(int node) const {
  switch (kind) {
    case 3: case 4: case 6: case 7: case 8: case 9: break;
    default: return false;
  }
  for (int i = 0; i < kind; ++i) {
    if (nodes[i] == node) return true;
  }
  return false;
}

int FEFace::FindNode(int node) const {
  for (int i = 0; i < 9; ++i) {
    if (nodes[i] == node) return i;
  }
  return -1;
}

// Edge 2 of a six-node face gives nodes 2 and 0 and slot 5. An index out of range leaves out
// unchanged.
void FEFace::GetEdgeNodes(int i, int* out) const {
  int c = Edges();
  if (c == 0 || i < 0 || i >= c) return;
  out[0] = nodes[i];
  out[1] = nodes[(i + 1) % c];
  // slot of the mid-side node within the face (only quadratic faces have one)
  bool quadratic = (kind == 6 || kind == 7 || kind == 8 || kind == 9);
  out[2] = (quadratic ? c + i : -1);
}
