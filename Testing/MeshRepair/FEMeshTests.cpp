/*
 * Exercises the FEMesh container on small hand-built meshes whose expected results are literal
 * node, element and face indices, so changing the node order of a helper mesh changes the numbers
 * here. Storage, value ranges and the node comparison come first, then the connectivity derived
 * from the elements: neighbours, faces, edges, smoothing groups, normals and lookup tables. The
 * derived data build on each other: faces come from FEAutoMesher or buildShellFaces, smoothing
 * groups need those faces, and corner normals need the groups. Tests that check face or edge
 * tables therefore prepare the mesh in that order first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Mesh/Repair/FEAutoMesher.h"
#include "Mesh/Repair/FEMesh.h"
#include "RepairMeshes.h"

using namespace repairtest;

namespace {

// Compares component by component, so a failure names the axis that is off. The tolerance is
// absolute, which suits the unit vectors passed in here.
void expectVec(const vec3d& v, const vec3d& e, double tol = 1e-12) {
  EXPECT_NEAR(v.x, e.x, tol);
  EXPECT_NEAR(v.y, e.y, tol);
  EXPECT_NEAR(v.z, e.z, tol);
}

}  // namespace

TEST(MeshRepairFEMesh, CreateClearAndCopies) {
  FEMesh m = flatSquare();
  m.Create(0, 3, 0, 0);
  m.AddDataField("field", 1.0);
  m.valueMin = -1;
  m.valueMax = 2;

  // A count of 0 means "leave this array alone", not "empty it": only the nodes are resized, while
  // the three elements, their values and the data field survive.
  m.Create(5, 0, 0, 0);
  EXPECT_EQ(m.Nodes(), 5);
  EXPECT_EQ(m.Elements(), 3);
  EXPECT_EQ(m.elementValues.size(), 3u);
  EXPECT_EQ(m.DataFields(), 1);
  EXPECT_EQ(m.ElementRef(0).nodes[2], 2);  // kept records stay

  FEMesh c(m);
  EXPECT_EQ(c.Elements(), 3);
  EXPECT_EQ(c.DataFields(), 1);
  EXPECT_EQ(c.valueMin, -1);
  // The copy must hold its own connectivity. It is also used at the end of this test, after m has
  // been resized and cleared.
  EXPECT_NE(c.ElementRef(0).nodes, m.ElementRef(0).nodes);

  FEMesh s;
  s.valueMax = 9;
  s.AddDataField("own", 0);
  // ShallowCopy takes nodes and elements from m (5 and 3) but leaves the target's own value range
  // and data fields in place.
  s.ShallowCopy(&m);
  EXPECT_EQ(s.Nodes(), 5);
  EXPECT_EQ(s.Elements(), 3);
  EXPECT_EQ(s.valueMax, 9);
  EXPECT_STREQ(s.GetDataField(0).GetName(), "own");
  // Copying a mesh onto itself must not empty it before reading from it.
  s.ShallowCopy(&s);
  EXPECT_EQ(s.Nodes(), 5);

  // Going from 3 to 4 elements drops the data fields and resets the element values to 0. The added
  // record has kind 0 until a type is set.
  m.Create(0, 4, 0, 0);
  EXPECT_EQ(m.Elements(), 4);
  EXPECT_EQ(m.ElementRef(3).kind, 0);
  EXPECT_EQ(m.elementValues, std::vector<double>(4, 0.0));
  EXPECT_EQ(m.DataFields(), 0);

  m.Clear();
  EXPECT_EQ(m.Nodes() + m.Elements() + m.Faces() + m.Edges(), 0);
  EXPECT_TRUE(m.elementValues.empty());
  double lo, hi;
  // Clear empties the arrays but not the value range, so the -1 and 2 set at the start are still
  // reported.
  m.GetValueRange(lo, hi);
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, 2);

  // Valid indices for c are 0 to 2. One step outside at either end gives null instead of a pointer
  // past the records.
  EXPECT_EQ(c.ElementPtr(-1), nullptr);
  EXPECT_EQ(c.ElementPtr(c.Elements()), nullptr);
  EXPECT_EQ(c.ElementPtr(2), &c.ElementRef(2));
}

TEST(MeshRepairFEMesh, ValueRangeAndDataFields) {
  FEMesh m = flatSquare();
  m.valueMin = 5;
  m.valueMax = 6;
  m.elementValues.clear();
  m.UpdateValueRange();  // empty: unchanged
  EXPECT_EQ(m.valueMin, 5);
  EXPECT_EQ(m.valueMax, 6);
  // The range is taken from the stored values alone: three are given here although the mesh has
  // two elements, and all three count.
  m.elementValues = {3, -2, 7};
  m.UpdateValueRange();
  EXPECT_EQ(m.valueMin, -2);
  EXPECT_EQ(m.valueMax, 7);

  // A new field gets one entry per element, each set to the start value, and points back to the
  // mesh that holds it.
  FEElementData& d = m.AddDataField("thickness", 0.5);
  EXPECT_EQ(d.Size(), 2);
  EXPECT_EQ(d.mesh, &m);
  EXPECT_EQ(d[1], 0.5);
  // Equal bounds leave a single possible value, which makes the random fill testable without a
  // seed.
  d.FillRandomBox(3, 3);
  EXPECT_EQ(d[0], 3.0);
  EXPECT_EQ(d[1], 3.0);

  std::string longName(300, 'x');
  FEElementData t;
  EXPECT_EQ(t.mesh, nullptr);
  EXPECT_EQ(t.name[0], '\0');
  // Names are cut to 255 characters, so the 300 given here lose 45. Adding a field by name cuts in
  // the same way.
  t.SetName(longName.c_str());
  EXPECT_EQ(std::strlen(t.GetName()), 255u);
  FEElementData& added = m.AddDataField(longName.c_str(), 0);
  EXPECT_EQ(std::string(added.GetName()), std::string(255, 'x'));
}

TEST(MeshRepairFEMesh, CmpFnIsOneSided) {
  int a[9] = {1, 1, 2};
  int b[9] = {1, 2, 3};
  // The test asks whether the ids of the first array occur in the second, and duplicates do not
  // matter: 1, 1, 2 are all in {1, 2, 3}. The other way round, 3 is not in {1, 1, 2}.
  EXPECT_TRUE(cmp_fn(a, b, 3));
  EXPECT_FALSE(cmp_fn(b, a, 3));
  // 5 is not a supported node count, so even an array compared with itself gives false.
  EXPECT_FALSE(cmp_fn(b, b, 5));

  int q1[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  int q2[9] = {4, 3, 2, 1, 8, 7, 6, 5, 9};
  EXPECT_TRUE(cmp_fn(q1, q2, 4));
  EXPECT_TRUE(cmp_fn(q1, q2, 8));
  EXPECT_TRUE(cmp_fn(q1, q2, 9));
  // Takes the id 9 out of q2, so the ninth entry of q1 no longer has a partner.
  q2[8] = 0;
  EXPECT_FALSE(cmp_fn(q1, q2, 9));
  int t1[9] = {1, 2, 3, 4, 5, 6, 7};
  int t2[9] = {3, 1, 2, 6, 4, 5, 7};
  EXPECT_TRUE(cmp_fn(t1, t2, 6));
  EXPECT_TRUE(cmp_fn(t1, t2, 7));
  // Overwrites the only 6 in t2, which leaves the 6 of t1 unmatched.
  t2[3] = 1;
  EXPECT_FALSE(cmp_fn(t1, t2, 6));
}

TEST(MeshRepairFEMesh, ElementNeighborsOfTriangles) {
  // Entry k of a neighbours row is the element across the edge from node k to node k + 1, or -1 at
  // a free edge. When three triangles share an edge, each records the first other one: 0 points to
  // 1, while 1 and 2 both point to 0, so the relation need not be mutual.
  struct Case {
    std::vector<std::vector<int> > tris;
    std::vector<std::vector<int> > neighbours;
  };
  const std::vector<vec3d> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
  const Case cases[] = {
      {{{0, 1, 2}, {1, 0, 3}}, {{1, -1, -1}, {0, -1, -1}}},                    // consistent
      {{{0, 1, 2}, {0, 1, 3}}, {{1, -1, -1}, {0, -1, -1}}},                    // inconsistent
      {{{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}, {{1, -1, -1}, {0, -1, -1}, {0, -1, -1}}},  // shared by three
  };
  for (const Case& c : cases) {
    FEMesh m = makeTriMesh(p, c.tris);
    m.UpdateElementNeighbors();
    for (int i = 0; i < m.Elements(); ++i) {
      const FEElement& e = m.ElementRef(i);
      EXPECT_EQ(std::vector<int>(e.neighbours, e.neighbours + 3), c.neighbours[i]) << i;
      // The update leaves each element's index in its tag, overwriting what was there. It does not
      // create or link faces, so those slots stay -1.
      EXPECT_EQ(e.tag, i);
      EXPECT_EQ(e.faces[0], -1);
    }
  }
}

TEST(MeshRepairFEMesh, ElementNeighborsOfSolidsLinesAndUndefinedEdges) {
  FEMesh t = twoTets(0, 0);
  t.UpdateElementNeighbors();
  // The slot is the local face number: the common face is face 1 of the first tet and face 3 of
  // the second.
  EXPECT_EQ(std::vector<int>(t.ElementRef(0).neighbours, t.ElementRef(0).neighbours + 4),
            (std::vector<int>{-1, 1, -1, -1}));
  EXPECT_EQ(std::vector<int>(t.ElementRef(1).neighbours, t.ElementRef(1).neighbours + 4),
            (std::vector<int>{-1, -1, -1, 0}));

  FEMesh hw = hexAndWedge();
  hw.UpdateElementNeighbors();
  EXPECT_EQ(hw.ElementRef(0).neighbours[1], 1);
  EXPECT_EQ(hw.ElementRef(1).neighbours[0], 0);
  // One neighbour does not make the hex interior, since its other faces are still open.
  EXPECT_TRUE(hw.ElementRef(0).IsExterior());

  // a chain of line elements gets neighbours at its end nodes
  FEMesh lines = makeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, Line2, {{0, 1}, {1, 2}, {2, 3}});
  lines.UpdateElementNeighbors();
  EXPECT_EQ(lines.ElementRef(1).neighbours[0], 0);
  EXPECT_EQ(lines.ElementRef(1).neighbours[1], 2);
  EXPECT_EQ(lines.ElementRef(0).neighbours[0], -1);

  // kinds whose edges the record does not define keep -1
  FEMesh t6 = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {.5, 0, 0}, {.5, .5, 0}, {0, .5, 0}, {1, .5, 0},
                        {.5, 1, 0}},
                       Tri6, {{0, 1, 2, 4, 5, 6}, {1, 3, 2, 7, 8, 5}});
  // The two triangles share nodes 1, 5 and 2, so without the undefined edges they would count as
  // neighbours.
  t6.UpdateElementNeighbors();
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(t6.ElementRef(i).neighbours[j], -1);
}

TEST(MeshRepairFEMesh, FacesOfTwoTets) {
  FEMesh m = twoTets(0, 1);
  FEAutoMesher().BuildMesh(&m);
  // Each tet has four faces and the common one is stored once: 2 * 4 - 1 = 7.
  ASSERT_EQ(m.Faces(), 7);
  int inner = -1;
  for (int i = 0; i < m.Faces(); ++i) {
    // A second element marks a face between two elements; outer faces have -1 there. The check
    // inside fails if a second such face turns up.
    if (m.Face(i).elements[1] != -1) {
      EXPECT_EQ(inner, -1);
      inner = i;
    }
  }
  ASSERT_GE(inner, 0);
  const FEFace& f = m.Face(inner);
  EXPECT_EQ(f.elements[0], 0);
  EXPECT_EQ(f.elements[1], 1);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(f.neighbours[k], -1);  // no other inner face
  // Elements link to their faces by the same local numbers as to their neighbours, here 1 and 3.
  EXPECT_EQ(m.ElementRef(0).faces[1], inner);
  EXPECT_EQ(m.ElementRef(1).faces[3], inner);
  // outer faces only neighbour outer faces
  for (int i = 0; i < m.Faces(); ++i) {
    if (i == inner) continue;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NE(m.Face(i).neighbours[k], inner);
      // The outer faces form a closed surface, so none of their edges may be left without a
      // neighbour.
      EXPECT_GE(m.Face(i).neighbours[k], 0);
    }
  }
}

TEST(MeshRepairFEMesh, UpdateEdgesChains) {
  FEMesh m;
  m.Create(4, 0, 0, 3);
  const int star[3][2] = {{0, 1}, {0, 2}, {0, 3}};
  for (int i = 0; i < 3; ++i) {
    m.Edge(i).nodes[0] = star[i][0];
    m.Edge(i).nodes[1] = star[i][1];
  }
  // Three edges meet at node 0, so no single edge continues the chain there and the slot stays -1.
  // At the far ends there is no other edge at all.
  m.UpdateEdges();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(m.Edge(i).neighbours[0], -1);
    EXPECT_EQ(m.Edge(i).neighbours[1], -1);
  }

  FEMesh loop;
  loop.Create(3, 0, 0, 3);
  for (int i = 0; i < 3; ++i) {
    loop.Edge(i).nodes[0] = i;
    loop.Edge(i).nodes[1] = (i + 1) % 3;
  }
  loop.UpdateEdges();
  // Edge i runs from node i to node i + 1, wrapping at 3. Edge 0 therefore meets edge 2 at node 0
  // and edge 1 at node 1.
  EXPECT_EQ(loop.Edge(0).neighbours[0], 2);
  EXPECT_EQ(loop.Edge(0).neighbours[1], 1);
  EXPECT_EQ(loop.Edge(1).neighbours[1], 2);
}

TEST(MeshRepairFEMesh, AutoSmoothCubeGroups) {
  for (double angle : {0.0, 30.0, 90.0}) {
    FEMesh m = cube();
    buildShellFaces(m);
    m.AutoSmooth(angle);
    // Triangles 2k and 2k + 1 form one side of the cube. Coplanar pairs stay joined even at 0
    // degrees, and sides exactly 90 degrees apart stay separate even at 90.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m.Face(i).smoothingGroup, i / 2) << angle << " face " << i;
  }

  FEMesh m = cube();
  buildShellFaces(m);
  m.AutoSmooth(30);
  // Corner normals combine faces of one smoothing group, so the groups must be set first. With one
  // group per side, each corner normal equals its face normal.
  m.UpdateNormals();
  for (int i = 0; i < 12; ++i) {
    const FEFace& f = m.Face(i);
    for (int j = 0; j < 3; ++j) expectVec(f.nodeNormals[j], f.normal);
    EXPECT_NEAR(f.normal.Length(), 1.0, 1e-15);
  }
  expectVec(m.Face(0).normal, vec3d(0, 0, -1));
  expectVec(m.Face(11).normal, vec3d(1, 0, 0));
  // face tags end as patch numbers
  EXPECT_EQ(m.Face(5).tag, 2);

  // a slightly bent square falls apart only at angle 0
  FEMesh bent = makeTriMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0.001}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
  buildShellFaces(bent);
  // The two normals differ by about 0.08 degrees, which lies between the limits 0 and 1 tried
  // here. The second call assigns the groups afresh.
  bent.AutoSmooth(0);
  EXPECT_NE(bent.Face(0).smoothingGroup, bent.Face(1).smoothingGroup);
  bent.AutoSmooth(1);
  EXPECT_EQ(bent.Face(1).smoothingGroup, 0);
}

TEST(MeshRepairFEMesh, NormalsOfOneGroupSumAtCorners) {
  FEMesh m = cube();
  buildShellFaces(m);
  m.AutoSmooth(180);
  for (int i = 0; i < 12; ++i) ASSERT_EQ(m.Face(i).smoothingGroup, 0);
  m.UpdateNormals();
  for (int i = 0; i < 12; ++i) {
    const FEFace& f = m.Face(i);
    for (int j = 0; j < 3; ++j) {
      // Unit normals are summed per triangle, not per side, so a side that meets the corner with
      // two triangles counts twice.
      vec3d sum;
      for (int k = 0; k < 12; ++k) {
        for (int l = 0; l < 3; ++l) {
          if (m.Face(k).nodes[l] == f.nodes[j]) sum += m.Face(k).normal;
        }
      }
      expectVec(f.nodeNormals[j], sum.Normalized(), 1e-14);
    }
  }
}

TEST(MeshRepairFEMesh, UpdateNodesExteriorFlags) {
  FEMesh m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 5, 5}, {6, 5, 5}}, Tet4, {{0, 1, 2, 3}});
  m.Create(0, 2, 0, 0);
  m.ElementRef(1).SetType(Line2);
  m.ElementRef(1).nodes[0] = 4;
  m.ElementRef(1).nodes[1] = 5;
  m.Create(0, 0, 1, 0);
  m.Face(0) = m.ElementRef(0).GetFace(3);  // (0, 2, 1) only
  // Set beforehand to show that UpdateNodes also clears the flag and does not only set it.
  m.Node(3).exterior = true;
  m.UpdateNodes();
  EXPECT_TRUE(m.Node(0).exterior);
  EXPECT_TRUE(m.Node(2).exterior);
  EXPECT_FALSE(m.Node(3).exterior);  // used by an element, on no face
  // Nodes 4 and 5 belong to the line element, which has no faces, and still count as exterior.
  EXPECT_TRUE(m.Node(4).exterior);
  EXPECT_TRUE(m.Node(5).exterior);
}

TEST(MeshRepairFEMesh, NodeTablesAndEdgeTable) {
  FEMesh m = makeTriMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {9, 9, 9}}, {{0, 1, 2}, {2, 1, 3}});
  std::vector<std::vector<int> > NET;
  m.BuildNodeElementTable(NET);
  ASSERT_EQ(NET.size(), 5u);
  EXPECT_EQ(NET[1], (std::vector<int>{0, 1}));
  // The unused node keeps an empty row, so the table can be indexed by node number.
  EXPECT_TRUE(NET[4].empty());
  EXPECT_EQ(m.Node(2).tag, 2);  // tags left as counts

  std::vector<std::pair<int, int> > ET;
  FEMesh t = triangle();
  // Turns the triangle into 2, 1, 0. The edge table must still list the smaller node first and be
  // sorted.
  t.ElementRef(0).nodes[0] = 2;
  t.ElementRef(0).nodes[2] = 0;
  t.BuildEdgeTable(ET);
  EXPECT_EQ(ET, (std::vector<std::pair<int, int> >{{0, 1}, {0, 2}, {1, 2}}));

  FEMesh q = makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, Quad4, {{0, 1, 2, 3}});
  // Every node pair of an element is listed, so a quad gives 4 * 3 / 2 = 6 entries including the
  // diagonals 0-2 and 1-3. The rows of the previous call are replaced.
  q.BuildEdgeTable(ET);
  EXPECT_EQ(ET, (std::vector<std::pair<int, int> >{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}));

  buildShellFaces(m);
  std::vector<std::vector<int> > NFT;
  m.BuildNodeFaceTable(NFT);
  EXPECT_EQ(NFT[2], (std::vector<int>{0, 1}));
  EXPECT_EQ(NFT[3], (std::vector<int>{1}));
  std::vector<std::set<int> > SNN;
  m.BuildSurfaceNodeNodeTable(SNN);
  // The union of the nodes of both faces at node 1, without node 1 itself.
  EXPECT_EQ(SNN[1], (std::set<int>{0, 2, 3}));
  EXPECT_TRUE(SNN[4].empty());
}

TEST(MeshRepairFEMesh, FaceTableAndTetTables) {
  FEMesh m = twoTets(0, 0);
  m.UpdateElementNeighbors();
  std::vector<FEFace> FT;
  m.BuildFaceTable(FT);
  ASSERT_EQ(FT.size(), 7u);  // the shared face once, from element 1
  // Element 0 leaves out its shared face 1 and fills rows 0 to 2; element 1 adds its four faces as
  // rows 3 to 6, with the shared one last.
  EXPECT_EQ(FT[3].nodes[0], 1);  // element 1, face 0: (1, 3, 4)
  EXPECT_EQ(FT[6].kind, 3);
  EXPECT_TRUE(FT[6] == m.ElementRef(0).GetFace(1));

  FEMesh t = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, Tet4, {{0, 1, 2, 3}});
  t.UpdateElementNeighbors();
  std::vector<std::pair<int, int> > ET;
  t.BuildEdgeTable(ET);
  std::vector<std::vector<int> > EET;
  t.BuildElementEdgeTable(EET, ET);
  ASSERT_EQ(EET.size(), 1u);
  // The sorted edges are 01, 02, 03, 12, 13, 23, while the tet counts its own as 01, 12, 20, 03,
  // 13, 23. Local edge 1, for example, is row 3.
  EXPECT_EQ(EET[0], (std::vector<int>{0, 3, 1, 2, 4, 5}));

  std::vector<FEFace> TF;
  t.BuildFaceTable(TF);
  std::vector<std::vector<int> > EFT;
  t.BuildElementFaceTable(EFT, TF);
  EXPECT_EQ(EFT[0], (std::vector<int>{0, 1, 2, 3}));

  FEAutoMesher().BuildMesh(&t);
  std::vector<int> FFT;
  t.BuildFaceFaceTable(FFT, TF);
  EXPECT_EQ(FFT, (std::vector<int>{0, 1, 2, 3}));
  std::vector<int> EE;
  t.BuildEdgeEdgeTable(EE, ET);
  ASSERT_EQ(EE.size(), static_cast<size_t>(t.Edges()));
  for (int i = 0; i < t.Edges(); ++i) {
    ASSERT_GE(EE[i], 0);
    const FEEdge& e = t.Edge(i);
    // The nodes of a mesh edge may come in either order, but table rows have the smaller first.
    EXPECT_EQ(std::min(e.nodes[0], e.nodes[1]), ET[EE[i]].first);
    EXPECT_EQ(std::max(e.nodes[0], e.nodes[1]), ET[EE[i]].second);
  }
}

// A Hex8 and a Wedge6 through the tet and triangle table builders: the
// entries they do not define hold 0 (edge tables) and -1 (face table), and
// nothing is read or written outside the tables.
TEST(MeshRepairFEMesh, TableBuildersOnHexAndWedge) {
  FEMesh m = hexAndWedge();
  FEAutoMesher().BuildMesh(&m);
  // Six hex faces and five wedge faces, less the two copies of the shared quad: 11 - 2 = 9.
  ASSERT_EQ(m.Faces(), 9);  // the shared quad is an inner face of one part

  std::vector<std::pair<int, int> > ET;
  m.BuildEdgeTable(ET);
  // Starts with a row of the wrong size and content, to show that the builder resizes and
  // overwrites it.
  std::vector<std::vector<int> > EET(1, std::vector<int>(2, 5));
  m.BuildElementEdgeTable(EET, ET);
  ASSERT_EQ(EET.size(), 2u);
  for (const auto& row : EET) EXPECT_EQ(row, std::vector<int>(6, 0));

  std::vector<FEFace> FT;
  m.BuildFaceTable(FT);
  std::vector<std::vector<int> > EFT;
  m.BuildElementFaceTable(EFT, FT);
  ASSERT_EQ(EFT.size(), 2u);
  for (const auto& row : EFT) EXPECT_EQ(row, std::vector<int>(4, -1));

  std::vector<std::vector<int> > FET;
  m.BuildFaceEdgeTable(FET, ET);
  ASSERT_EQ(FET.size(), 9u);
  int triangles = 0;
  for (int i = 0; i < m.Faces(); ++i) {
    const FEFace& f = m.Face(i);
    if (f.kind == 4) {
      // 0 is also a valid edge row, so a reader of this table has to check the face kind first.
      EXPECT_EQ(FET[i], std::vector<int>(3, 0));
      continue;
    }
    ASSERT_EQ(f.kind, 3);
    ++triangles;
    for (int k = 0; k < 3; ++k) {
      int a = f.nodes[k], b = f.nodes[(k + 1) % 3];
      // Edge k joins nodes k and k + 1, and k = 2 closes back to node 0.
      EXPECT_EQ(ET[FET[i][k]], std::make_pair(std::min(a, b), std::max(a, b)));
    }
  }
  EXPECT_EQ(triangles, 2);
}
