/*
 * Tests the operations that change a mesh in place or split parts off it: winding repair,
 * inversion, removal of elements, faces and edges, search for duplicates, detaching and
 * extracting. Most tests mark items by tag or selection, run one operation and then compare the
 * node lists of what remains. Removing elements also drops nodes no longer in use and renumbers
 * the rest, so many expected lists are in new numbers. Operations that look at neighbours need
 * UpdateElementNeighbors or a full BuildMesh first, and those that work on selected faces need the
 * faces to exist. Detached and extracted meshes belong to the caller.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Mesh/Repair/FEAutoMesher.h"
#include "Mesh/Repair/FEMesh.h"
#include "RepairMeshes.h"

using namespace repairtest;

namespace {

// a strip of three triangles over five nodes
FEMesh strip() {
  // The middle triangle shares edge 1-2 with the first and edge 2-3 with the last, and all three
  // are wound the same way.
  return makeTriMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}}, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}});
}

// Takes the first three corners only, so it suits triangular faces.
std::vector<int> faceNodes(const FEFace& f) { return std::vector<int>(f.nodes, f.nodes + 3); }

}  // namespace

TEST(MeshRepairEditing, FixElementWinding) {
  FEMesh t = triangle();
  FEAutoMesher().BuildMesh(&t);
  // A lone triangle is reversed by swapping its first and last node, which turns the normal from
  // +z to -z. The already consistent square and the quad further down must come through unchanged.
  t.FixElementWinding();
  EXPECT_EQ(elementNodes(t.ElementRef(0)), (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(faceNodes(t.Face(0)), (std::vector<int>{2, 1, 0}));  // the face follows
  EXPECT_NEAR(t.Face(0).normal.z, -1.0, 1e-15);

  FEMesh s = flatSquare();
  s.UpdateElementNeighbors();
  s.FixElementWinding();
  EXPECT_EQ(elementNodes(s.ElementRef(0)), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(elementNodes(s.ElementRef(1)), (std::vector<int>{0, 2, 3}));

  FEMesh q = makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, Quad4, {{0, 1, 2, 3}});
  q.UpdateElementNeighbors();
  q.FixElementWinding();
  EXPECT_EQ(elementNodes(q.ElementRef(0)), (std::vector<int>{0, 1, 2, 3}));
}

TEST(MeshRepairEditing, FixElementWinding2) {
  // Both triangles run along the shared edge from 0 to 1, so their windings disagree. Neighbours
  // in a consistent surface pass a shared edge in opposite directions.
  FEMesh m = makeTriMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}}, {{0, 1, 2}, {0, 1, 3}});
  m.UpdateElementNeighbors();
  m.FixElementWinding2();
  EXPECT_EQ(elementNodes(m.ElementRef(0)), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(elementNodes(m.ElementRef(1)), (std::vector<int>{0, 3, 1}));
  const FEElement& b = m.ElementRef(1);
  // The neighbour slots have to move with the nodes. The shared edge was the first edge of {0, 1,
  // 3} and is the last edge, 1-0, of {0, 3, 1}, so the entry for element 0 goes from slot 0 to
  // slot 2.
  EXPECT_EQ(std::vector<int>(b.neighbours, b.neighbours + 3), (std::vector<int>{-1, -1, 0}));

  // a cube with three flipped triangles gets the winding of its triangle 0 back
  FEMesh c = cube();
  FEMesh reference = cube();
  // Swaps the same two nodes that the repair swaps, so a repaired triangle regains its exact node
  // order and not just its orientation. Triangle 0 stays untouched because the others are aligned
  // with it.
  for (int i : {3, 6, 11}) std::swap(c.ElementRef(i).nodes[1], c.ElementRef(i).nodes[2]);
  EXPECT_FALSE(consistentlyWound(c));
  c.UpdateElementNeighbors();
  c.FixElementWinding2();
  EXPECT_TRUE(consistentlyWound(c));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(elementNodes(c.ElementRef(i)), elementNodes(reference.ElementRef(i)));

  FEMesh q = makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, Quad4, {{0, 1, 2, 3}});
  q.FixElementWinding2();
  EXPECT_EQ(elementNodes(q.ElementRef(0)), (std::vector<int>{0, 1, 2, 3}));
}

TEST(MeshRepairEditing, InversionPerKind) {
  struct Row {
    int kind;
    std::vector<int> expected;
  };
  // Triangles and quads are listed backwards, Tet4 swaps its first and last node, Hex8 exchanges
  // its two groups of four, and Wedge6 reverses each of its two triangles. The last two rows pin
  // kinds that inversion leaves as they are.
  const Row table[] = {
      {Tri3, {12, 11, 10}},
      {Quad4, {13, 12, 11, 10}},
      {Tet4, {13, 11, 12, 10}},
      {Hex8, {14, 15, 16, 17, 10, 11, 12, 13}},
      {Wedge6, {12, 11, 10, 15, 14, 13}},
      {Line2, {10, 11}},
      {Tet10, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
  };
  for (const Row& r : table) {
    FEMesh m;
    m.Create(20, 2, 0, 0);
    // No two of the 20 nodes coincide, since the three remainders together repeat only after 3 * 5
    // * 7 = 105.
    for (int i = 0; i < 20; ++i) m.Node(i).position = vec3d(i % 3, i % 5, i % 7);
    for (int k = 0; k < 2; ++k) {
      FEElement& e = m.ElementRef(k);
      e.SetType(r.kind);
      // The numbers start at 10 so that a node number cannot be mistaken for a slot index. The
      // largest kind here has ten nodes and ends at 19, the last node.
      for (int j = 0; j < e.nodeCount; ++j) e.nodes[j] = 10 + j;
    }
    m.TagAllElements(1);
    // The second element is the control: its tag does not match, so it must keep its order.
    m.ElementRef(1).tag = 0;
    m.InvertTaggedElements(1);
    EXPECT_EQ(elementNodes(m.ElementRef(0)), r.expected) << r.kind;
    std::vector<int> untouched;
    for (int j = 0; j < m.ElementRef(1).nodeCount; ++j) untouched.push_back(10 + j);
    EXPECT_EQ(elementNodes(m.ElementRef(1)), untouched) << r.kind;
  }

  FEMesh s = flatSquare();
  FEAutoMesher().BuildMesh(&s);
  // With the faces already built, the inversion must reach the matching face as well, or the two
  // would point in opposite directions.
  s.ElementRef(1).Select();
  s.InvertSelectedElements();
  EXPECT_EQ(elementNodes(s.ElementRef(0)), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(elementNodes(s.ElementRef(1)), (std::vector<int>{3, 2, 0}));
  EXPECT_EQ(faceNodes(s.Face(1)), (std::vector<int>{3, 2, 0}));
}

TEST(MeshRepairEditing, RemoveDuplicateElements) {
  struct Case {
    std::vector<std::vector<int> > tris;
    std::vector<std::vector<int> > kept;
  };
  // Triangles with the same three nodes are copies even when rotated, and the first one stays.
  // Sharing only two nodes is not enough. In the third row, the last two triangles repeat {0, 1,
  // 2}, so four become two.
  const Case cases[] = {
      {{{0, 1, 2}, {2, 0, 1}}, {{0, 1, 2}}},
      {{{0, 1, 2}, {0, 1, 3}}, {{0, 1, 2}, {0, 1, 3}}},
      {{{0, 2, 3}, {0, 1, 2}, {1, 2, 0}, {2, 0, 1}}, {{0, 2, 3}, {0, 1, 2}}},
      {{{0, 0, 1}}, {{0, 0, 1}}},  // a triangle naming a node twice is not its own copy
  };
  const std::vector<vec3d> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  for (const Case& c : cases) {
    FEMesh m = makeTriMesh(p, c.tris);
    m.RemoveDuplicateElements();
    ASSERT_EQ(m.Elements(), static_cast<int>(c.kept.size()));
    EXPECT_EQ(m.elementValues.size(), c.kept.size());
    // kept elements name the renumbered copies of their original nodes
    for (int i = 0; i < m.Elements(); ++i) {
      for (int j = 0; j < 3; ++j) {
        const vec3d& a = m.Node(m.ElementRef(i).nodes[j]).position;
        const vec3d& b = p[c.kept[i][j]];
        EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << i << " " << j;
      }
    }
  }

  // different kinds are never equal
  FEMesh mixed = makeTriMesh(p, {{0, 1, 2}});
  // Adds a second element while the test relies on the first triangle and the nodes being kept.
  mixed.Create(0, 2, 0, 0);
  mixed.ElementRef(1).SetType(Quad4);
  // The quad gets nodes 0, 1, 2, 2, the same set as the triangle, so only the kind tells the two
  // apart.
  for (int j = 0; j < 4; ++j) mixed.ElementRef(1).nodes[j] = (j < 3 ? j : 2);
  mixed.RemoveDuplicateElements();
  EXPECT_EQ(mixed.Elements(), 2);
}

TEST(MeshRepairEditing, RemoveNonManifoldElements) {
  FEMesh t = triangle();
  // The removal judges open edges by the stored neighbours, so these must be current. All edges of
  // the lone triangle are open, and it goes together with its nodes, while the closed tetrahedron
  // loses nothing.
  t.UpdateElementNeighbors();
  t.RemoveNonManifoldElements();
  EXPECT_EQ(t.Elements(), 0);
  EXPECT_EQ(t.Nodes(), 0);

  FEMesh closed = tetSurface();
  closed.UpdateElementNeighbors();
  closed.RemoveNonManifoldElements();
  EXPECT_EQ(closed.Elements(), 4);
  EXPECT_EQ(closed.Nodes(), 4);

  // one ring per call: the triangle inside a fan keeps its place until its
  // neighbours are gone and the neighbours are recomputed
  FEMesh fan = makeTriMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, -1, 0}, {2, 2, 0}, {-2, 2, 0}},
                           {{0, 1, 2}, {1, 0, 3}, {2, 1, 4}, {0, 2, 5}});
  fan.UpdateElementNeighbors();
  fan.RemoveNonManifoldElements();
  // The three outer triangles have open edges and go at once. The inner one had a neighbour on
  // each side when the call began, so it stays with its three nodes.
  ASSERT_EQ(fan.Elements(), 1);
  EXPECT_EQ(fan.Nodes(), 3);
}

TEST(MeshRepairEditing, DeleteTaggedElementsRenumbersNodes) {
  FEMesh m = strip();
  FEAutoMesher().BuildMesh(&m);
  m.elementValues = {1, 2, 3};
  m.TagAllElements(0);
  m.ElementRef(0).tag = 1;
  m.DeleteTaggedElements(1);
  ASSERT_EQ(m.Elements(), 2);
  // Only node 0 loses its last element, so each remaining number drops by one: {2, 1, 3} becomes
  // {1, 0, 2}.
  EXPECT_EQ(elementNodes(m.ElementRef(0)), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(elementNodes(m.ElementRef(1)), (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(m.Nodes(), 4);
  EXPECT_EQ(m.Node(0).position.x, 1.0);  // old node 1
  EXPECT_EQ(m.Node(3).position.y, 2.0);  // old node 4
  EXPECT_EQ(m.elementValues, (std::vector<double>{1, 2}));  // cut, not moved
  // the stale face of the deleted triangle names the removed node as -1
  EXPECT_EQ(faceNodes(m.Face(0)), (std::vector<int>{-1, 0, 1}));
  // The edges built earlier are renumbered too, and those that touched node 0 now hold -1 in its
  // place.
  bool edgeLost = false;
  for (int i = 0; i < m.Edges(); ++i) edgeLost = edgeLost || m.Edge(i).nodes[0] == -1 || m.Edge(i).nodes[1] == -1;
  EXPECT_TRUE(edgeLost);
}

TEST(MeshRepairEditing, DeleteBySelection) {
  FEMesh m = strip();
  FEAutoMesher().BuildMesh(&m);
  m.ElementRef(0).Select();  // cleared first by DeleteSelectedFaces
  m.Face(1).Select();
  m.DeleteSelectedFaces();
  // Only the element of face 1 may go. If the earlier element selection still counted, a single
  // element would be left.
  ASSERT_EQ(m.Elements(), 2);
  EXPECT_EQ(m.Nodes(), 5);  // node 3 is still used by the third triangle

  FEMesh n = strip();
  n.Node(4).Select();
  n.DeleteSelectedNodes();
  // Node 4 belongs to the last triangle alone, so one element disappears along with the node.
  ASSERT_EQ(n.Elements(), 2);
  EXPECT_EQ(n.Nodes(), 4);

  FEMesh d = strip();
  d.ElementRef(1).Select();
  d.DeleteSelectedElements();
  EXPECT_EQ(d.Elements(), 2);
  // Without the middle triangle, the outer two still use all five nodes, so no number changes.
  EXPECT_EQ(elementNodes(d.ElementRef(1)), (std::vector<int>{2, 3, 4}));
}

TEST(MeshRepairEditing, DeleteTaggedFacesAndEdges) {
  FEMesh m = strip();
  FEAutoMesher().BuildMesh(&m);
  for (int i = 0; i < m.Faces(); ++i) m.Face(i).tag = (i == 1 ? 5 : 0);
  m.DeleteTaggedFaces(5);
  ASSERT_EQ(m.Faces(), 2);
  EXPECT_EQ(faceNodes(m.Face(1)), (std::vector<int>{2, 3, 4}));

  FEMesh e;
  e.Create(2, 0, 0, 5);
  // Once the first edge is gone, the ids 2, 2, 5 close up to 0, 0, 1, while the negative id is
  // left out of the renumbering.
  const int groups[5] = {0, 2, 2, 5, -1};
  for (int i = 0; i < 5; ++i) {
    e.Edge(i).groupId = groups[i];
    e.Edge(i).tag = (i == 0 ? 1 : 0);
  }
  e.DeleteTaggedEdges(1);
  ASSERT_EQ(e.Edges(), 4);
  std::vector<int> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(e.Edge(i).groupId);
  EXPECT_EQ(ids, (std::vector<int>{0, 0, 1, -1}));
}

TEST(MeshRepairEditing, FindDuplicates) {
  FEMesh m;
  m.Create(5, 0, 4, 3);
  // Faces 0, 1 and 3 name the same nodes in a different order. Each matching pair reports its
  // later face: 0-1 gives 1, while 0-3 and 1-3 both give 3, so an index can appear more than once.
  const int faces[4][3] = {{1, 2, 3}, {3, 2, 1}, {1, 2, 4}, {2, 3, 1}};
  for (int i = 0; i < 4; ++i) {
    m.Face(i).kind = 3;
    for (int j = 0; j < 3; ++j) m.Face(i).nodes[j] = faces[i][j];
  }
  const int edges[3][2] = {{1, 2}, {2, 1}, {1, 3}};
  for (int i = 0; i < 3; ++i) {
    m.Edge(i).nodes[0] = edges[i][0];
    m.Edge(i).nodes[1] = edges[i][1];
  }
  // The old entry must vanish, which shows that the search clears its output first.
  std::vector<int> out = {9};
  m.FindDuplicateFaces(out);
  EXPECT_EQ(out, (std::vector<int>{1, 3, 3}));
  m.FindDuplicateEdges(out);
  EXPECT_EQ(out, (std::vector<int>{1}));
}

TEST(MeshRepairEditing, DetachSelectedMesh) {
  FEMesh m = flatSquare();
  // With nothing selected there is no mesh to return, and the source must stay whole.
  EXPECT_EQ(m.DetachSelectedMesh(), nullptr);
  EXPECT_EQ(m.Elements(), 2);
  EXPECT_EQ(m.Nodes(), 4);

  m.ElementRef(1).Select();
  m.ElementRef(1).thickness[0] = 0.25;
  m.ElementRef(1).groupId = 4;
  std::unique_ptr<FEMesh> d(m.DetachSelectedMesh());
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->Elements(), 1);
  ASSERT_EQ(d->Nodes(), 3);
  // The old nodes 0, 2 and 3 are packed to 0, 1 and 2. The thickness travels with the element, but
  // its group id starts again at 0.
  EXPECT_EQ(elementNodes(d->ElementRef(0)), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(d->ElementRef(0).kind, Tri3);
  EXPECT_EQ(d->ElementRef(0).thickness[0], 0.25);
  EXPECT_EQ(d->ElementRef(0).groupId, 0);
  EXPECT_EQ(d->Node(1).position.x, 1.0);  // old node 2 at (1, 1, 0)
  EXPECT_EQ(d->Node(2).position.x, 0.0);  // old node 3 at (0, 1, 0)

  ASSERT_EQ(m.Elements(), 1);
  ASSERT_EQ(m.Nodes(), 3);
  // Node 3 was used by the detached triangle alone and is gone, so the remaining numbers hold.
  EXPECT_EQ(elementNodes(m.ElementRef(0)), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(m.elementValues.size(), 1u);
}

TEST(MeshRepairEditing, ExtractSelectedFaces) {
  FEMesh m = flatSquare();
  FEAutoMesher().BuildMesh(&m);
  // Unlike detaching, extracting with no selection returns an empty mesh and not null.
  std::unique_ptr<FEMesh> none(m.ExtractSelectedFaces());
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->Elements(), 0);
  EXPECT_EQ(none->Nodes(), 0);

  m.Face(1).Select();
  std::unique_ptr<FEMesh> one(m.ExtractSelectedFaces());
  ASSERT_EQ(one->Elements(), 1);
  ASSERT_EQ(one->Nodes(), 3);
  EXPECT_EQ(one->ElementRef(0).kind, Tri3);
  EXPECT_EQ(elementNodes(one->ElementRef(0)), (std::vector<int>{0, 1, 2}));
  // Old node 3 is now node 2, and its tag holds the new number.
  EXPECT_EQ(one->Node(2).tag, 2);
  EXPECT_EQ(one->Node(2).position.y, 1.0);
  // The result comes without faces, so it needs a BuildMesh before any work on faces. The source
  // keeps both of its elements.
  EXPECT_EQ(one->Faces(), 0);
  EXPECT_EQ(m.Elements(), 2);

  FEMesh q = makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, Quad4, {{0, 1, 2, 3}});
  FEAutoMesher().BuildMesh(&q);
  q.Face(0).Select();
  std::unique_ptr<FEMesh> quad(q.ExtractSelectedFaces());
  EXPECT_EQ(quad->ElementRef(0).kind, Quad4);
  EXPECT_EQ(elementNodes(quad->ElementRef(0)), (std::vector<int>{0, 1, 2, 3}));
}

TEST(MeshRepairEditing, DetachSelectedPart) {
  // no shared node: nothing changes, not even the group ids
  FEMesh apart = makeTriMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {{0, 1, 2}, {3, 4, 5}});
  apart.ElementRef(1).Select();
  apart.DetachSelectedPart();
  EXPECT_EQ(apart.Nodes(), 6);
  EXPECT_EQ(apart.ElementRef(1).groupId, 0);

  FEMesh m = flatSquare();
  m.ElementRef(1).Select();
  m.DetachSelectedPart();
  // The triangles share nodes 0 and 2. Each gets one copy, 4 + 2 = 6, and the selected triangle
  // moves to the copies 4 and 5 while keeping node 3, which it alone uses.
  ASSERT_EQ(m.Nodes(), 6);
  EXPECT_EQ(m.ElementRef(0).groupId, 0);
  EXPECT_EQ(m.ElementRef(1).groupId, 1);
  EXPECT_EQ(elementNodes(m.ElementRef(0)), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(elementNodes(m.ElementRef(1)), (std::vector<int>{4, 5, 3}));
  EXPECT_EQ(m.Node(5).position.x, 1.0);
  EXPECT_EQ(m.Node(5).position.y, 1.0);

  // group ids below 0 stay; the ids in use are renumbered from 0
  FEMesh g = flatSquare();
  g.ElementRef(0).groupId = -1;
  g.ElementRef(1).groupId = 3;
  g.ElementRef(1).Select();
  g.DetachSelectedPart();
  EXPECT_EQ(g.ElementRef(0).groupId, -1);
  EXPECT_EQ(g.ElementRef(1).groupId, 0);
}

TEST(MeshRepairEditing, PartitionSelection) {
  FEMesh m = strip();
  FEAutoMesher().BuildMesh(&m);
  for (int i = 0; i < m.Faces(); ++i) m.Face(i).Select();
  m.PartitionSelection();
  // The flat strip starts as group 0, and the selected faces move to the next free id, 1.
  for (int i = 0; i < m.Faces(); ++i) EXPECT_EQ(m.Face(i).groupId, 1);

  m.Face(0).Unselect();
  m.Face(0).groupId = 2;
  m.Face(2).Unselect();
  m.Face(2).groupId = 0;
  m.PartitionSelection();
  // The highest id in use is 2, on a face that is not selected, so the selected face gets 3.
  EXPECT_EQ(m.Face(1).groupId, 3);
  EXPECT_EQ(m.Face(0).groupId, 2);
}

TEST(MeshRepairEditing, FreeFunctions) {
  // Checks fixed points of the two curves: a bias of 0.5 returns its input, and a gain at 0.5
  // returns 0.5 whatever the first argument.
  for (double t : {0.0, 0.25, 0.7, 1.0}) EXPECT_NEAR(bias(0.5, t), t, 1e-15);
  for (double a : {0.1, 0.5, 0.9}) EXPECT_NEAR(gain(a, 0.5), 0.5, 1e-15);
  EXPECT_NEAR(gain(0.5, 0.25), 0.25, 1e-15);
  vec3d r[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  EXPECT_DOUBLE_EQ(area_triangle(r), 0.5);
}
