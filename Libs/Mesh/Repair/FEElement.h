#pragma once

#include "Mesh/Repair/FEEdge.h"
#include "Mesh/Repair/FEFace.h"
#include "Mesh/Repair/FEItem.h"
#include "Mesh/Repair/math3d.h"

// Element kinds; the values are stored in FEElement_::kind.
enum FEElementKind {
  Hex8 = 1,
  Tet4 = 2,
  Wedge6 = 3,
  Quad4 = 4,
  Tri3 = 5,
  Line2 = 6,
  Hex20 = 7,
  Quad8 = 8,
  Line3 = 9,
  Tet10 = 10,
  Tri6 = 11,
  Tet15 = 12,
  Hex27 = 13
};

// Base of the element records. Its four pointers always point into storage
// held by the derived element object itself; they are never copied.
class FEElement_ : public FEItem {
 public:
  FEElement_(const FEElement_&) = delete;
  FEElement_& operator=(const FEElement_&) = delete;

  bool IsType(int k) const { return kind == k; }
  // kinds with faces: 1, 2, 3, 7, 10, 12, 13
  bool IsSolid() const;
  // kinds the topology updates treat as shells: 4, 5, 11
  bool IsShell() const;

  // Writes face i of a solid kind into out (room for nine ints) and returns
  // its node count; returns 0 and writes nothing when there is no such face.
  int GetFace(int i, int* out) const;
  // Face i as a record (a default face of kind 0 when there is none).
  FEFace GetFace(int i) const;
  // The face of a Tri3 or Quad4 shell; a default face for other kinds.
  FEFace GetShellFace() const;
  // Edge i of a Tri3 or Quad4 shell; a default edge otherwise.
  FEEdge GetEdge(int i) const;

  // solid: at least one face without a neighbour; other kinds: true
  bool IsExterior() const;

  // one-sided element equality (the node groups of this element lie among
  // the other's)
  bool is_equal(const FEElement_& e) const;

  // Copies groupId, flags, kind and counts, the auxiliary fields and the
  // first nodeCount node indices; tag, neighbours, faces and thickness of
  // this element stay.
  void copy(const FEElement_& e);

  int* nodes = nullptr;
  int* neighbours = nullptr;
  int* faces = nullptr;
  double* thickness = nullptr;

  vec3d auxVector;
  mat3d auxMatrix = mat3d(1, 0, 0, 0, 1, 0, 0, 0, 1);
  bool auxFlag = false;
  double auxValue = 0.0;

  int kind = 0;
  int nodeCount = 0;
  int faceCount = 0;
  int edgeCount = 0;

 protected:
  FEElement_() { groupId = 0; }
  ~FEElement_() = default;

  // copies the fields shared by both element classes (not the tag)
  void copyBase(const FEElement_& e);

  int maxNodes = 0;  // node capacity of the derived class
};

// General element: room for 27 nodes, 6 neighbours, 6 faces, 8 thickness values.
class FEElement : public FEElement_ {
 public:
  FEElement();
  FEElement(const FEElement& e);
  FEElement& operator=(const FEElement& e);

  // Sets kind and the three counts from the kind table (kinds 1..13; other
  // values leave the element unchanged). Node indices, neighbours, faces and
  // thickness values stay as they are.
  void SetType(int kind);

 private:
  int nodeStore[27];
  int neighbourStore[6];
  int faceStore[6];
  double thicknessStore[8];
};

// Fixed-size three-node triangle.
class FETri3 : public FEElement_ {
 public:
  FETri3();
  FETri3(const FETri3& e);
  FETri3& operator=(const FETri3& e);

 private:
  int nodeStore[3];
  int neighbourStore[3];
  int faceStore[1];
  double thicknessStore[3];
};

// Node, face and edge count of a kind; false for a kind outside 1..13.
bool FEElementKindCounts(int kind, int& nodeCount, int& faceCount, int& edgeCount);
