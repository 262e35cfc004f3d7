/*
 * Checks the records a mesh is made of: nodes, edges, faces and elements. The kind of an element
 * decides its node, face and edge counts, and the queries for faces and edges depend on it, so the
 * helpers set the kind while filling in nodes. Unused node and neighbour slots hold -1, and
 * requests for something that doesn't exist give an empty record or leave the caller's buffer
 * alone. Copying gets close attention because an element's arrays must lie inside the element
 * itself.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Mesh/Repair/FEElement.h"
#include "Mesh/Repair/FEMesh.h"
#include "RepairMeshes.h"

using repairtest::elementNodes;

namespace {

// Node slots past the given list stay at -1, even if the kind calls for more.
FEElement element(int kind, const std::vector<int>& nodes) {
  FEElement e;
  e.SetType(kind);
  for (size_t j = 0; j < nodes.size(); ++j) e.nodes[j] = nodes[j];
  return e;
}

// Slot j holds node j, so the faces taken from this element show the local numbering tables
// directly.
FEElement identityElement(int kind) {
  FEElement e;
  e.SetType(kind);
  for (int j = 0; j < e.nodeCount; ++j) e.nodes[j] = j;
  return e;
}

//! True when all four arrays of `e` lie inside `e` itself: a copy must use its own
//! stores, never the arrays of the element it was copied from.
template <typename Element>
bool usesOwnStores(const Element& e) {
  // Addresses are compared as integers because ordering pointers into unrelated objects has no
  // specified result in C++.
  const auto begin = reinterpret_cast<std::uintptr_t>(&e);
  auto inside = [&](const void* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    // The size is that of the deduced type, so a FETri3 is measured with its own members included.
    return at >= begin && at < begin + sizeof(Element);
  };
  return inside(e.nodes) && inside(e.neighbours) && inside(e.faces) && inside(e.thickness);
}

FEFace face(int kind, const std::vector<int>& nodes) {
  FEFace f;
  f.kind = kind;
  for (size_t j = 0; j < nodes.size(); ++j) f.nodes[j] = nodes[j];
  return f;
}

}  // namespace

TEST(MeshRepairRecords, DefaultsAreValueInitialised) {
  FENode n;
  EXPECT_EQ(n.tag, 0);
  // Nodes start in group -1, whereas elements start in group 0.
  EXPECT_EQ(n.groupId, -1);
  EXPECT_EQ(n.flags, 1);
  EXPECT_FALSE(n.exterior);
  EXPECT_EQ(n.value, 0.0);

  FEEdge e;
  EXPECT_EQ(e.nodes[2], -1);
  EXPECT_EQ(e.extra, -1);
  EXPECT_EQ(e.neighbours[1], -1);

  FEFace f;
  EXPECT_EQ(f.kind, 0);
  // High indices are read here and below to show that the arrays are filled throughout, not just
  // in their first slot.
  EXPECT_EQ(f.nodes[8], -1);
  EXPECT_EQ(f.neighbours[3], -1);
  EXPECT_EQ(f.smoothingGroup, 0);
  EXPECT_EQ(f.elements[1], -1);

  FEElement el;
  EXPECT_EQ(el.groupId, 0);
  EXPECT_EQ(el.kind, 0);
  EXPECT_EQ(el.nodeCount, 0);
  EXPECT_EQ(el.nodes[26], -1);
  EXPECT_EQ(el.neighbours[5], -1);
  EXPECT_EQ(el.faces[5], -1);
  EXPECT_EQ(el.thickness[7], 0.0);
  // The matrix starts as the identity, not as zeros.
  EXPECT_EQ(el.auxMatrix(1, 1), 1.0);
  EXPECT_EQ(el.auxMatrix(0, 1), 0.0);

  // A FETri3 knows its kind and counts from construction, without a call to SetType().
  FETri3 t;
  EXPECT_EQ(t.kind, Tri3);
  EXPECT_EQ(t.nodeCount, 3);
  EXPECT_EQ(t.faceCount, 0);
  EXPECT_EQ(t.edgeCount, 3);
  EXPECT_EQ(t.nodes[2], -1);
}

TEST(MeshRepairRecords, SetTypeCountsAndKeepsNodes) {
  struct Row {
    int kind, nodes, faces, edges;
  };
  // A kind has either faces or edges. Solids report faces and 0 edges, shells one edge per side
  // and 0 faces, and lines a single edge.
  const Row table[] = {{Hex8, 8, 6, 0},  {Tet4, 4, 4, 0},  {Wedge6, 6, 5, 0}, {Quad4, 4, 0, 4}, {Tri3, 3, 0, 3},
                       {Line2, 2, 0, 1}, {Hex20, 20, 6, 0}, {Quad8, 8, 0, 4}, {Line3, 3, 0, 1}, {Tet10, 10, 4, 0},
                       {Tri6, 6, 0, 3},  {Tet15, 15, 4, 0}, {Hex27, 27, 6, 0}};
  for (const Row& r : table) {
    FEElement e;
    // Written before SetType() to show that changing the kind keeps the node numbers.
    e.nodes[0] = 42;
    e.SetType(r.kind);
    EXPECT_EQ(e.nodeCount, r.nodes) << r.kind;
    EXPECT_EQ(e.faceCount, r.faces) << r.kind;
    EXPECT_EQ(e.edgeCount, r.edges) << r.kind;
    EXPECT_EQ(e.nodes[0], 42);
  }
}

TEST(MeshRepairRecords, IsType) {
  FEMesh empty;
  // With no element to contradict it, an empty mesh matches whatever kind is asked for.
  EXPECT_TRUE(empty.IsType(Tri3));

  FEMesh m = repairtest::flatSquare();
  EXPECT_TRUE(m.IsType(Tri3));
  // Counts of 0 leave the other lists alone, which buildShellFaces() also relies on; the element
  // list grows to three. One element of another kind is then enough to make IsType() false.
  m.Create(0, 3, 0, 0);
  m.ElementRef(2).SetType(Quad4);
  EXPECT_FALSE(m.IsType(Tri3));
  EXPECT_FALSE(m.IsType(Quad4));
}

TEST(MeshRepairRecords, GetFaceTables) {
  struct Row {
    int kind, face, count;
    std::vector<int> expected;  // nine slots
  };
  // Three-node faces repeat their last node in the fourth slot: Tet4 face 0 is (0, 1, 3, 3), yet
  // its count stays 3. Quadratic faces list their corners first, then the mid-side nodes, then a
  // centre node if there is one.
  const Row table[] = {
      {Tet4, 0, 3, {0, 1, 3, 3, -1, -1, -1, -1, -1}},
      {Tet4, 3, 3, {0, 2, 1, 1, -1, -1, -1, -1, -1}},
      {Wedge6, 0, 4, {0, 1, 4, 3, -1, -1, -1, -1, -1}},
      {Wedge6, 3, 3, {0, 2, 1, 1, -1, -1, -1, -1, -1}},
      {Wedge6, 4, 3, {3, 4, 5, 5, -1, -1, -1, -1, -1}},
      {Hex8, 4, 4, {3, 2, 1, 0, -1, -1, -1, -1, -1}},
      {Hex20, 5, 8, {4, 5, 6, 7, 12, 13, 14, 15, -1}},
      {Tet10, 2, 6, {2, 0, 3, 6, 7, 9, -1, -1, -1}},
      {Tet15, 3, 7, {2, 1, 0, 5, 4, 6, 10, -1, -1}},
      {Hex27, 5, 9, {4, 5, 6, 7, 12, 13, 14, 15, 25}},
  };
  for (const Row& r : table) {
    FEFace f = identityElement(r.kind).GetFace(r.face);
    // The kind of a face is its number of nodes, so it can be compared with the count directly.
    EXPECT_EQ(f.kind, r.count) << r.kind << " face " << r.face;
    EXPECT_EQ(std::vector<int>(f.nodes, f.nodes + 9), r.expected) << r.kind << " face " << r.face;
  }

  // Tet4 (10, 11, 12, 13): face 0 is 10, 11, 13, 13; face 4 does not exist
  FEElement t = element(Tet4, {10, 11, 12, 13});
  FEFace f0 = t.GetFace(0);
  EXPECT_EQ(f0.kind, 3);
  EXPECT_EQ(std::vector<int>(f0.nodes, f0.nodes + 5), (std::vector<int>{10, 11, 13, 13, -1}));
  FEFace f4 = t.GetFace(4);
  EXPECT_EQ(f4.kind, 0);
  EXPECT_EQ(f4.nodes[0], -1);

  // nothing written for a missing face or a kind without faces
  int out[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  // This overload returns the node count and fills a plain array, so 0 is how it reports that
  // there is no such face.
  EXPECT_EQ(t.GetFace(-1, out), 0);
  EXPECT_EQ(t.GetFace(4, out), 0);
  EXPECT_EQ(element(Tri3, {0, 1, 2}).GetFace(0, out), 0);
  for (int v : out) EXPECT_EQ(v, 7);
}

TEST(MeshRepairRecords, ShellFacesAndEdges) {
  FEElement tri = element(Tri3, {5, 6, 7});
  FEFace s = tri.GetShellFace();
  EXPECT_EQ(s.kind, 3);
  // The third node is repeated here too, as in the triangular faces of solids.
  EXPECT_EQ(std::vector<int>(s.nodes, s.nodes + 4), (std::vector<int>{5, 6, 7, 7}));
  FEFace q = element(Quad4, {1, 2, 3, 4}).GetShellFace();
  EXPECT_EQ(q.kind, 4);
  EXPECT_EQ(q.nodes[3], 4);
  EXPECT_EQ(element(Tet4, {0, 1, 2, 3}).GetShellFace().kind, 0);

  // Edge j runs from node j to the next and wraps round at the end, so edge 2 of (5, 6, 7) goes
  // from 7 to 5.
  FEEdge e2 = tri.GetEdge(2);
  EXPECT_EQ(e2.nodes[0], 7);
  EXPECT_EQ(e2.nodes[1], 5);
  EXPECT_EQ(e2.nodes[2], -1);
  FEEdge e3 = tri.GetEdge(3);
  EXPECT_EQ(e3.nodes[0], -1);
  EXPECT_EQ(e3.nodes[1], -1);
  FEEdge q3 = element(Quad4, {1, 2, 3, 4}).GetEdge(3);
  EXPECT_EQ(q3.nodes[0], 4);
  EXPECT_EQ(q3.nodes[1], 1);
}

TEST(MeshRepairRecords, EqualityIsOneSided) {
  FEElement a = element(Tri3, {1, 2, 3});
  EXPECT_TRUE(a.is_equal(element(Tri3, {3, 1, 2})));
  EXPECT_FALSE(a.is_equal(element(Tri3, {1, 2, 4})));
  // Both hold the nodes 1, 2 and 3, but different kinds are never equal.
  EXPECT_FALSE(element(Quad4, {1, 2, 3, 3}).is_equal(element(Tri3, {1, 2, 3})));
  EXPECT_TRUE(element(Tri6, {1, 2, 3, 4, 5, 6}).is_equal(element(Tri6, {2, 3, 1, 5, 6, 4})));
  EXPECT_FALSE(element(Tri6, {1, 2, 3, 4, 5, 6}).is_equal(element(Tri6, {1, 2, 3, 4, 6, 7})));
  // The two ends may swap places, but the middle node is compared separately, so it can't trade
  // places with an end as in the next check.
  EXPECT_TRUE(element(Line3, {1, 2, 3}).is_equal(element(Line3, {2, 1, 3})));
  EXPECT_FALSE(element(Line3, {1, 2, 3}).is_equal(element(Line3, {1, 3, 2})));
  EXPECT_TRUE(FEElement().is_equal(FEElement()));  // kind 0: equal kinds

  EXPECT_TRUE(face(3, {1, 2, 3}) == face(3, {3, 1, 2}));
  EXPECT_FALSE(face(3, {1, 2, 3}) == face(3, {1, 2, 4}));
  EXPECT_FALSE(face(3, {1, 2, 3}) == face(4, {1, 2, 3, 3}));
  // Each node on the left is looked up on the right, but not the reverse. {1, 1, 2} is found
  // within {1, 2, 3}; with the sides swapped, 3 has no match. Repeated nodes therefore make the
  // result depend on the order of the operands.
  EXPECT_TRUE(face(3, {1, 1, 2}) == face(3, {1, 2, 3}));
  EXPECT_FALSE(face(3, {1, 2, 3}) == face(3, {1, 1, 2}));
  EXPECT_TRUE(face(7, {1, 2, 3, 4, 5, 6, 9}) == face(7, {2, 3, 1, 5, 6, 4, 9}));
  EXPECT_FALSE(face(7, {1, 2, 3, 4, 5, 6, 9}) == face(7, {2, 3, 1, 5, 6, 4, 8}));
  // Kind 0 has no nodes to compare, so the differing first slots don't matter.
  EXPECT_TRUE(face(0, {1}) == face(0, {2}));

  FEEdge e, g;
  e.nodes[0] = 1; e.nodes[1] = 2;
  g.nodes[0] = 2; g.nodes[1] = 1;
  EXPECT_TRUE(e == g);
  // Direction is ignored for the two ends, but the third node counts: 5 against -1 makes the edges
  // differ.
  g.nodes[2] = 5;
  EXPECT_FALSE(e == g);
  EXPECT_EQ(g.FindNode(5), 2);
  EXPECT_EQ(g.FindNode(9), -1);
}

TEST(MeshRepairRecords, FaceQueries) {
  FEFace t = face(3, {4, 5, 6});
  // A face of kind 3 uses slots 0 to 2, so this value lies outside it. FindNode() searches the
  // slots regardless, while HasNode() and HasEdge() stop at the nodes that belong to the kind.
  t.nodes[8] = 11;
  EXPECT_EQ(t.FindNode(11), 8);  // any slot, whatever the kind
  EXPECT_FALSE(t.HasNode(11));
  EXPECT_TRUE(t.HasNode(6));
  EXPECT_TRUE(t.HasEdge(6, 4));
  EXPECT_FALSE(t.HasEdge(4, 11));
  EXPECT_EQ(t.Edges(), 3);
  EXPECT_EQ(face(8, {0, 1, 2, 3, 4, 5, 6, 7}).Edges(), 4);
  // Kind 5 is not a known face, so it has no edges, and its nodes are not found even though the
  // slots are filled.
  EXPECT_EQ(face(5, {0, 1, 2, 3, 4}).Edges(), 0);
  EXPECT_FALSE(face(5, {0, 1, 2, 3, 4}).HasNode(0));
  EXPECT_FALSE(face(5, {0, 1, 2, 3, 4}).HasEdge(0, 1));

  struct Row {
    int kind, edge;
    std::vector<int> expected;
  };
  const Row table[] = {{3, 2, {12, 10, -1}}, {4, 3, {13, 10, -1}}, {6, 1, {11, 12, 4}}, {9, 3, {13, 10, 7}}};
  for (const Row& r : table) {
    FEFace f = face(r.kind, {10, 11, 12, 13, 14, 15, 16, 17, 18});
    int out[3] = {0, 0, 0};
    f.GetEdgeNodes(r.edge, out);
    EXPECT_EQ(std::vector<int>(out, out + 3), r.expected) << r.kind;
  }
  // The sevens show that an edge number past the last one leaves the buffer as it was.
  int out[3] = {7, 7, 7};
  face(3, {1, 2, 3}).GetEdgeNodes(3, out);
  EXPECT_EQ(out[0], 7);
}

TEST(MeshRepairRecords, IsExterior) {
  EXPECT_TRUE(element(Tri3, {0, 1, 2}).IsExterior());
  FEElement t = element(Tet4, {0, 1, 2, 3});
  // Any number other than -1 stands for a neighbour here; the elements don't have to exist. A
  // single open side is enough to make the element exterior.
  for (int j = 0; j < 4; ++j) t.neighbours[j] = j + 1;
  EXPECT_FALSE(t.IsExterior());
  t.neighbours[2] = -1;
  EXPECT_TRUE(t.IsExterior());
}

TEST(MeshRepairRecords, CopyingKeepsTargetTagAndOwnStorage) {
  FEElement src = element(Tri3, {4, 5, 6});
  src.tag = 7;
  src.groupId = 3;
  src.neighbours[1] = 9;
  src.thickness[2] = 1.5;
  src.auxValue = 2.5;

  FEElement dst;
  // Preset so that the checks can tell a kept tag from the 7 of the source.
  dst.tag = 3;
  dst.neighbours[1] = 1;
  dst.copy(src);
  EXPECT_EQ(dst.tag, 3);
  EXPECT_EQ(dst.groupId, 3);
  EXPECT_EQ(elementNodes(dst), (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(dst.neighbours[1], 1);  // copy() leaves neighbours
  EXPECT_EQ(dst.auxValue, 2.5);

  FEElement asg;
  asg.tag = 3;
  // Assignment keeps the target's tag as copy() does, but unlike copy() it takes over the
  // neighbours.
  asg = src;
  EXPECT_EQ(asg.tag, 3);
  EXPECT_EQ(asg.neighbours[1], 9);
  EXPECT_EQ(asg.thickness[2], 1.5);
  // This compares addresses, not contents: sharing the array would let the write below reach src.
  EXPECT_NE(asg.nodes, src.nodes);
  asg.nodes[0] = 99;
  EXPECT_EQ(src.nodes[0], 4);

  FEElement cc(src);
  // A copy-constructed element has no earlier tag to keep, so it gets the default 0, not the
  // source's 7.
  EXPECT_EQ(cc.tag, 0);
  EXPECT_TRUE(usesOwnStores(cc));
  EXPECT_TRUE(usesOwnStores(asg));
  EXPECT_EQ(elementNodes(cc), (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(cc.neighbours[1], 9);

  FETri3 t1;
  t1.nodes[0] = 1;
  t1.neighbours[2] = 4;
  t1.tag = 8;
  FETri3 t2(t1);
  EXPECT_EQ(t2.nodes[0], 1);
  EXPECT_EQ(t2.neighbours[2], 4);
  EXPECT_EQ(t2.tag, 0);
  EXPECT_TRUE(usesOwnStores(t2));

  // a triangle takes only the node slots it can hold
  FETri3 small;
  // The source has eight nodes and the target room for three, so copying by the source's count
  // would write past the end of the array.
  small.copy(identityElement(Hex8));
  EXPECT_EQ(small.nodes[2], 2);
}
