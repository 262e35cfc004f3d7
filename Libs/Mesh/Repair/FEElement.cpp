/*
 * Holds the per-kind data of mesh elements and answers questions on their faces, edges and
 * equality from it. The kind selects a row of counts and a face table whose entries are positions
 * in the element's node list; GetFace turns them into mesh node indices. FEElement and FETri3 own
 * their arrays and aim the base class pointers at them in their default constructors, so the base
 * methods work on either one.
 */
#include "Mesh/Repair/FEElement.h"

#include <algorithm>

#include "Mesh/Repair/FENodeGroups.h"

namespace {

struct KindInfo {
  int nodes, faces, edges;
};

// indexed by kind; entry 0 is the "no kind" element
const KindInfo kindTable[14] = {
    {0, 0, 0},   // 0
    {8, 6, 0},   // Hex8
    {4, 4, 0},   // Tet4
    {6, 5, 0},   // Wedge6
    {4, 0, 4},   // Quad4
    {3, 0, 3},   // Tri3
    {2, 0, 1},   // Line2
    {20, 6, 0},  // Hex20
    {8, 0, 4},   // Quad8
    {3, 0, 1},   // Line3
    {10, 4, 0},  // Tet10
    {6, 0, 3},   // Tri6
    {15, 4, 0},  // Tet15
    {27, 6, 0},  // Hex27
};

// Face tables of the solid kinds: positions in the element's node list.
// A row ends with -1 when the face has fewer than nine nodes.
const int hex8Faces[6][9] = {
    {0, 1, 5, 4, -1}, {1, 2, 6, 5, -1}, {2, 3, 7, 6, -1},
    {3, 0, 4, 7, -1}, {3, 2, 1, 0, -1}, {4, 5, 6, 7, -1}};
const int tet4Faces[4][9] = {{0, 1, 3, -1}, {1, 2, 3, -1}, {0, 3, 2, -1}, {0, 2, 1, -1}};
const int wedge6Faces[5][9] = {
    {0, 1, 4, 3, -1}, {1, 2, 5, 4, -1}, {0, 3, 5, 2, -1}, {0, 2, 1, -1}, {3, 4, 5, -1}};
// Corners come first in ring order, then the mid-side nodes, so the mid-side node of corner edge i
// is at slot 4 + i, as FEFace::GetEdgeNodes expects. In the first row edge 1 joins 1 and 5, and
// its mid-side node 17 is at slot 5.
const int hex20Faces[6][9] = {
    {0, 1, 5, 4, 8, 17, 12, 16, -1}, {1, 2, 6, 5, 9, 18, 13, 17, -1},
    {2, 3, 7, 6, 10, 19, 14, 18, -1}, {3, 0, 4, 7, 11, 16, 15, 19, -1},
    {3, 2, 1, 0, 10, 9, 8, 11, -1}, {4, 5, 6, 7, 12, 13, 14, 15, -1}};
const int tet10Faces[4][9] = {
    {0, 1, 3, 4, 8, 7, -1}, {1, 2, 3, 5, 9, 8, -1}, {2, 0, 3, 6, 7, 9, -1}, {2, 1, 0, 5, 4, 6, -1}};
const int tet15Faces[4][9] = {
    {0, 1, 3, 4, 8, 7, 11, -1}, {1, 2, 3, 5, 9, 8, 12, -1},
    {2, 0, 3, 6, 7, 9, 13, -1}, {2, 1, 0, 5, 4, 6, 10, -1}};
const int hex27Faces[6][9] = {
    {0, 1, 5, 4, 8, 17, 12, 16, 20}, {1, 2, 6, 5, 9, 18, 13, 17, 21},
    {2, 3, 7, 6, 10, 19, 14, 18, 22}, {3, 0, 4, 7, 11, 16, 15, 19, 23},
    {3, 2, 1, 0, 10, 9, 8, 11, 24}, {4, 5, 6, 7, 12, 13, 14, 15, 25}};

// the face table row of face i of a kind, null when there is none
const int* faceRow(int kind, int i) {
  switch (kind) {
    case Hex8: return (i >= 0 && i < 6 ? hex8Faces[i] : nullptr);
    case Tet4: return (i >= 0 && i < 4 ? tet4Faces[i] : nullptr);
    case Wedge6: return (i >= 0 && i < 5 ? wedge6Faces[i] : nullptr);
    case Hex20: return (i >= 0 && i < 6 ? hex20Faces[i] : nullptr);
    case Tet10: return (i >= 0 && i < 4 ? tet10Faces[i] : nullptr);
    case Tet15: return (i >= 0 && i < 4 ? tet15Faces[i] : nullptr);
    case Hex27: return (i >= 0 && i < 6 ? hex27Faces[i] : nullptr);
    default: return nullptr;
  }
}

}  // namespace

// The outputs are written only for kinds 1 to 13, so a caller must check the result before using
// them.
bool FEElementKindCounts(int kind, int& nodeCount, int& faceCount, int& edgeCount) {
  if (kind < 1 || kind > 13) return false;
  nodeCount = kindTable[kind].nodes;
  faceCount = kindTable[kind].faces;
  edgeCount = kindTable[kind].edges;
  return true;
}

//---------------------------------------------------------------------------
bool FEElement_::IsSolid() const {
  switch (kind) {
    case Hex8: case Tet4: case Wedge6: case Hex20: case Tet10: case Tet15: case Hex27: return true;
    default: return false;
  }
}

bool FEElement_::IsShell() const { return kind == Quad4 || kind == Tri3 || kind == Tri6; }

// Translates the face's table row into mesh node indices. For a Hex8, face 0 yields the element's
// nodes 0, 1, 5 and 4, then -1 in slots 4 to 7. Slot 8 is written only for a nine-node face;
// otherwise it keeps the caller's value.
int FEElement_::GetFace(int i, int* out) const {
  if (i < 0 || i >= faceCount) return 0;
  const int* row = faceRow(kind, i);
  if (row == nullptr) return 0;

  int count = 0;
  while (count < 9 && row[count] >= 0) ++count;
  // never read a node slot past the element's node count
  for (int k = 0; k < count; ++k) {
    // The capacity counts too: a FETri3 that took over a Hex8 through copy has a nodeCount of 8
    // but only three slots.
    if (row[k] >= nodeCount || row[k] >= maxNodes) return 0;
  }

  for (int k = 0; k < count; ++k) out[k] = nodes[row[k]];
  switch (count) {
    case 3:
      // A triangle repeats its last node in slot 3, the same form GetShellFace gives a Tri3 face.
      out[3] = out[2];
      for (int k = 4; k < 8; ++k) out[k] = -1;
      break;
    case 4:
      for (int k = 4; k < 8; ++k) out[k] = -1;
      break;
    case 6:
      out[6] = out[7] = -1;
      break;
    case 7:
      out[7] = -1;
      break;
    default:
      break;
  }
  return count;
}

FEFace FEElement_::GetFace(int i) const {
  FEFace f;
  f.kind = GetFace(i, f.nodes);
  return f;
}

FEFace FEElement_::GetShellFace() const {
  FEFace f;
  if (kind == Tri3) {
    f.kind = 3;
    f.nodes[0] = nodes[0];
    f.nodes[1] = nodes[1];
    f.nodes[2] = nodes[2];
    f.nodes[3] = nodes[2];
  } else if (kind == Quad4) {
    f.kind = 4;
    for (int k = 0; k < 4; ++k) f.nodes[k] = nodes[k];
  }
  return f;
}

FEEdge FEElement_::GetEdge(int i) const {
  FEEdge e;
  int n = 0;
  if (kind == Quad4) n = 4;
  else if (kind == Tri3) n = 3;
  if (i >= 0 && i < n) {
    e.nodes[0] = nodes[i];
    // The modulo closes the loop: edge 2 of a Tri3 joins nodes 2 and 0.
    e.nodes[1] = nodes[(i + 1) % n];
  }
  return e;
}

bool FEElement_::IsExterior() const {
  if (!IsSolid()) return true;
  for (int i = 0; i < faceCount; ++i) {
    if (neighbours[i] < 0) return true;
  }
  return false;
}

// Compares corner, mid-side and inner nodes as separate groups, in any order within a group. With
// repeated nodes the answer depends on the side: a Tri3 with nodes 1, 1, 2 lies among 1, 2, 3, but
// not the reverse.
bool FEElement_::is_equal(const FEElement_& e) const {
  if (kind != e.kind) return false;
  const int* a = nodes;
  const int* b = e.nodes;
  switch (kind) {
    case Hex8: return nodesAmong(a, b, 0, 7);
    case Tet4: case Quad4: return nodesAmong(a, b, 0, 3);
    case Wedge6: return nodesAmong(a, b, 0, 5);
    case Tri3: return nodesAmong(a, b, 0, 2);
    case Line2: return nodesAmong(a, b, 0, 1);
    case Hex20: return nodesAmong(a, b, 0, 7) && nodesAmong(a, b, 8, 19);
    case Tet10: return nodesAmong(a, b, 0, 3) && nodesAmong(a, b, 4, 9);
    // Slot 14 is in none of the Tet15 face rows and forms a group of its own, so it is compared
    // directly.
    case Tet15: return nodesAmong(a, b, 0, 3) && nodesAmong(a, b, 4, 9) && nodesAmong(a, b, 10, 13) && a[14] == b[14];
    case Hex27:
      return nodesAmong(a, b, 0, 7) && nodesAmong(a, b, 8, 19) && nodesAmong(a, b, 20, 25) && a[26] == b[26];
    case Quad8: return nodesAmong(a, b, 0, 3) && nodesAmong(a, b, 4, 7);
    case Tri6: return nodesAmong(a, b, 0, 2) && nodesAmong(a, b, 3, 5);
    case Line3: return nodesAmong(a, b, 0, 1) && a[2] == b[2];  // end nodes, then the middle node
    default: return true;
  }
}

// The pointers are left alone, since they must keep pointing into this object's own arrays. Node
// slots past the copied count keep their old values.
void FEElement_::copyBase(const FEElement_& e) {
  groupId = e.groupId;
  flags = e.flags;
  kind = e.kind;
  nodeCount = e.nodeCount;
  faceCount = e.faceCount;
  edgeCount = e.edgeCount;
  auxVector = e.auxVector;
  auxMatrix = e.auxMatrix;
  auxFlag = e.auxFlag;
  auxValue = e.auxValue;
  // a target of smaller capacity takes only the node slots it can hold
  int n = std::min(std::min(e.nodeCount, maxNodes), e.maxNodes);
  for (int i = 0; i < n; ++i) nodes[i] = e.nodes[i];
}

void FEElement_::copy(const FEElement_& e) {
  if (&e == this) return;
  copyBase(e);
}

//---------------------------------------------------------------------------
FEElement::FEElement() {
  std::fill(nodeStore, nodeStore + 27, -1);
  std::fill(neighbourStore, neighbourStore + 6, -1);
  std::fill(faceStore, faceStore + 6, -1);
  std::fill(thicknessStore, thicknessStore + 8, 0.0);
  nodes = nodeStore;
  neighbours = neighbourStore;
  faces = faceStore;
  thickness = thicknessStore;
  maxNodes = 27;
}

// The default constructor runs first to aim the pointers at this object's arrays; the assignment
// then writes node indices through them.
FEElement::FEElement(const FEElement& e) : FEElement() { *this = e; }

// Neighbours, faces and thickness are copied at full length whatever the kind, while nodes are
// copied only up to the source's nodeCount.
FEElement& FEElement::operator=(const FEElement& e) {
  if (&e == this) return *this;
  copyBase(e);
  std::copy(e.neighbourStore, e.neighbourStore + 6, neighbourStore);
  std::copy(e.faceStore, e.faceStore + 6, faceStore);
  std::copy(e.thicknessStore, e.thicknessStore + 8, thicknessStore);
  return *this;
}

void FEElement::SetType(int k) {
  // The locals stay uninitialised for an unknown kind, so the early return must come before they
  // are read.
  int n, f, e;
  if (!FEElementKindCounts(k, n, f, e)) return;
  kind = k;
  nodeCount = n;
  faceCount = f;
  edgeCount = e;
}

//---------------------------------------------------------------------------
FETri3::FETri3() {
  std::fill(nodeStore, nodeStore + 3, -1);
  std::fill(neighbourStore, neighbourStore + 3, -1);
  faceStore[0] = -1;
  std::fill(thicknessStore, thicknessStore + 3, 0.0);
  nodes = nodeStore;
  neighbours = neighbourStore;
  faces = faceStore;
  thickness = thicknessStore;
  maxNodes = 3;
  // Kind and counts are set here because FETri3 has no SetType; they match the Tri3 row of
  // kindTable.
  kind = Tri3;
  nodeCount = 3;
  faceCount = 0;
  edgeCount = 3;
}

FETri3::FETri3(const FETri3& e) : FETri3() { *this = e; }

FETri3& FETri3::operator=(const FETri3& e) {
  if (&e == this) return *this;
  copyBase(e);
  std::copy(e.neighbourStore, e.neighbourStore + 3, neighbourStore);
  faceStore[0] = e.faceStore[0];
  std::copy(e.thicknessStore, e.thicknessStore + 3, thicknessStore);
  return *this;
}
