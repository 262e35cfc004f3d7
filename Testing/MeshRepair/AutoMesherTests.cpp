/*
 * Runs the automatic mesher on small surfaces and checks the faces, edges and group ids it derives
 * from the elements. BuildMesh does the whole job from a bare mesh, while Repartition is given a
 * mesh whose element neighbours were updated beforehand. Faces are grouped into smooth partitions,
 * edges appear where partitions end and are grouped into chains, and nodes where chains end get
 * ids of their own. A group id of -1 marks a node that ends no chain. The expected ids depend on
 * the order of elements and nodes in the helper meshes.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Mesh/Repair/FEAutoMesher.h"
#include "Mesh/Repair/FEMesh.h"
#include "RepairMeshes.h"

using namespace repairtest;

namespace {

std::vector<int> nodeGroups(FEMesh& m) {
  std::vector<int> g;
  for (int i = 0; i < m.Nodes(); ++i) g.push_back(m.Node(i).groupId);
  return g;
}

// Collapses the edge ids to the distinct ones, so a result of {0} means that the edges all belong
// to one chain.
std::set<int> edgeGroups(FEMesh& m) {
  std::set<int> g;
  for (int i = 0; i < m.Edges(); ++i) g.insert(m.Edge(i).groupId);
  return g;
}

}  // namespace

TEST(MeshRepairAutoMesher, Defaults) {
  FEAutoMesher mesher;
  EXPECT_EQ(mesher.mesh, nullptr);
  EXPECT_EQ(mesher.smoothingAngle, 60.0);
}

TEST(MeshRepairAutoMesher, TetrahedronSurface) {
  FEMesh m = tetSurface();
  FEAutoMesher mesher;
  mesher.BuildMesh(&m);
  // The mesher lets go of the mesh once the build is done.
  EXPECT_EQ(mesher.mesh, nullptr);

  ASSERT_EQ(m.Faces(), 4);
  for (int i = 0; i < 4; ++i) {
    const FEFace& f = m.Face(i);
    EXPECT_EQ(f.kind, 3);
    EXPECT_EQ(f.smoothingGroup, i);
    EXPECT_EQ(f.groupId, i);
    EXPECT_EQ(f.elements[0], i);
    EXPECT_EQ(f.elements[1], -1);
    EXPECT_EQ(m.ElementRef(i).tag, i);
    EXPECT_EQ(m.ElementRef(i).faces[0], i);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(f.nodes[j], m.ElementRef(i).nodes[j]);
  }

  // one edge per shared edge, from the face of the lower partition, each its own chain
  ASSERT_EQ(m.Edges(), 6);
  // Face 0 brings three edges, face 1 the two it does not share with face 0, and face 2 the last
  // one. Face 3 has only neighbours with lower numbers and adds none. Reading the nodes along this
  // list gives 0, 2, 1, 3, so node 2 gets id 1 and node 1 gets id 2.
  const int expected[6][2] = {{0, 2}, {2, 1}, {1, 0}, {1, 3}, {3, 0}, {3, 2}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(m.Edge(i).nodes[0], expected[i][0]) << i;
    EXPECT_EQ(m.Edge(i).nodes[1], expected[i][1]) << i;
    EXPECT_EQ(m.Edge(i).groupId, i);
    EXPECT_EQ(m.Edge(i).neighbours[0], -1);
  }
  // nodes numbered in the order in which the edge list reaches them
  EXPECT_EQ(nodeGroups(m), (std::vector<int>{0, 2, 1, 3}));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(m.Node(i).exterior);
}

TEST(MeshRepairAutoMesher, SingleTriangleAndFlatSquare) {
  FEMesh t = triangle();
  FEAutoMesher().BuildMesh(&t);
  EXPECT_EQ(t.Faces(), 1);
  ASSERT_EQ(t.Edges(), 3);
  EXPECT_EQ(edgeGroups(t), (std::set<int>{0}));
  // The boundary is a closed loop in which two edges meet at each node, so no chain ends and no
  // node gets an id.
  EXPECT_EQ(nodeGroups(t), (std::vector<int>{-1, -1, -1}));

  FEMesh s = flatSquare();
  FEAutoMesher().BuildMesh(&s);
  ASSERT_EQ(s.Faces(), 2);
  EXPECT_EQ(s.Face(0).groupId, 0);
  EXPECT_EQ(s.Face(1).groupId, 0);
  // The diagonal lies inside one partition and yields no edge, which leaves the four sides.
  ASSERT_EQ(s.Edges(), 4);
  EXPECT_EQ(edgeGroups(s), (std::set<int>{0}));
  EXPECT_EQ(nodeGroups(s), (std::vector<int>(4, -1)));
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(s.Face(i).nodeNormals[j].z, 1.0, 1e-15);
    }
}

TEST(MeshRepairAutoMesher, RightAngleCreaseSplitsPartitions) {
  // The second triangle stands in the plane y = 0, at 90 degrees to the first. That exceeds the
  // default smoothing angle of 60, so the two must not be joined.
  FEMesh m = makeTriMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, 0, 1}}, {{0, 1, 2}, {1, 0, 3}});
  FEAutoMesher().BuildMesh(&m);
  EXPECT_EQ(m.Face(0).groupId, 0);
  EXPECT_EQ(m.Face(1).groupId, 1);
  ASSERT_EQ(m.Edges(), 5);  // four boundary edges and the crease
  int crease = 0;
  for (int i = 0; i < m.Edges(); ++i) {
    const FEEdge& e = m.Edge(i);
    if ((e.nodes[0] == 0 && e.nodes[1] == 1) || (e.nodes[0] == 1 && e.nodes[1] == 0)) ++crease;
  }
  // Both partitions border on the crease, yet it may be stored only once: 3 + 3 - 1 = 5 edges.
  EXPECT_EQ(crease, 1);
  // three edges meet at the crease ends: they end chains there
  EXPECT_GE(m.Node(0).groupId, 0);
  EXPECT_GE(m.Node(1).groupId, 0);
  EXPECT_EQ(m.Node(2).groupId, -1);
  // normals do not cross the crease
  EXPECT_NEAR(m.Face(0).nodeNormals[0].z, 1.0, 1e-15);
}

TEST(MeshRepairAutoMesher, PartsOfDifferentGroupsShareOneInterfaceFace) {
  FEMesh m = twoTets(0, 1);
  FEAutoMesher().BuildMesh(&m);
  // Two tetrahedra have 4 + 4 faces. Between different groups the common face is kept once, giving
  // 7; within one group it is interior and both copies go, giving 6.
  ASSERT_EQ(m.Faces(), 7);
  const FEFace& shared = m.Face(1);
  EXPECT_EQ(shared.elements[0], 0);
  EXPECT_EQ(shared.elements[1], 1);
  for (int i = 0; i < m.Faces(); ++i) {
    if (i != 1) {
      EXPECT_NE(m.Face(i).groupId, shared.groupId);
    }
  }

  FEMesh same = twoTets(0, 0);
  FEAutoMesher().BuildMesh(&same);
  EXPECT_EQ(same.Faces(), 6);
  for (int i = 0; i < same.Faces(); ++i) EXPECT_EQ(same.Face(i).elements[1], -1);
}

// Element kinds whose faces carry unset node slots (Line2, Quad8) go through
// the whole build without touching a node -1.
TEST(MeshRepairAutoMesher, LineAndQuad8ElementsBuildSafely) {
  FEMesh m = makeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {0, 1, 0}, {.5, 0, 0}, {1, .5, 0}, {.5, 1, 0},
                       {0, .5, 0}},
                      Line2, {{0, 1}, {1, 2}});
  // Grows the element array to three. The test relies on the zero node count leaving the nine
  // nodes in place, and on the two line elements surviving.
  m.Create(0, 3, 0, 0);
  FEElement& q = m.ElementRef(2);
  q.SetType(Quad8);
  // Four corners come first, then the four mid-side nodes in the same turning order.
  const int qn[8] = {0, 1, 3, 4, 5, 6, 7, 8};
  for (int j = 0; j < 8; ++j) q.nodes[j] = qn[j];
  FEAutoMesher().BuildMesh(&m);
  EXPECT_EQ(m.Faces(), 3);
  EXPECT_EQ(m.ElementRef(0).neighbours[1], 1);
  EXPECT_TRUE(m.Node(2).exterior);
  EXPECT_TRUE(m.Node(3).exterior);
}

TEST(MeshRepairAutoMesher, MeshWithoutElementsDropsStaleFaces) {
  FEMesh m = triangle();
  FEAutoMesher().BuildMesh(&m);
  // Relies on the neighbours that BuildMesh computed. The face outlives its element here, and only
  // the next build clears it.
  m.RemoveNonManifoldElements();  // deletes the triangle and its nodes
  EXPECT_EQ(m.Elements(), 0);
  EXPECT_EQ(m.Nodes(), 0);
  EXPECT_EQ(m.Faces(), 1);
  FEAutoMesher().BuildMesh(&m);
  EXPECT_EQ(m.Faces(), 0);
  EXPECT_EQ(m.Edges(), 0);
}

TEST(MeshRepairAutoMesher, RepartitionMatchesBuildMesh) {
  FEMesh a = cube();
  FEAutoMesher().BuildMesh(&a);
  FEMesh b = cube();
  b.UpdateElementNeighbors();
  FEAutoMesher().Repartition(b);
  ASSERT_EQ(a.Faces(), b.Faces());
  ASSERT_EQ(a.Edges(), b.Edges());
  for (int i = 0; i < a.Faces(); ++i) EXPECT_EQ(a.Face(i).groupId, b.Face(i).groupId);
  for (int i = 0; i < a.Nodes(); ++i) EXPECT_EQ(a.Node(i).groupId, b.Node(i).groupId);
  // six sides, twelve cube edges, eight corners where three chains meet
  EXPECT_EQ(a.Face(11).groupId, 5);
  // The diagonals of the six sides are inside partitions and do not count.
  EXPECT_EQ(a.Edges(), 12);
  for (int i = 0; i < 8; ++i) EXPECT_GE(a.Node(i).groupId, 0);
}
