/*
 * Checks the tables that answer, for one node, which elements, neighbouring nodes or faces
 * surround it. Each test makes a small mesh, hands its address to a list object, builds the list
 * and then queries it by node index. The face tests call buildShellFaces before the list is built,
 * and they also check the order of the faces around a node. Nodes that belong to nothing, and a
 * mesh without nodes, must give empty results.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "Mesh/Repair/FEMesh.h"
#include "Mesh/Repair/FENodeElementList.h"
#include "Mesh/Repair/FENodeFaceList.h"
#include "Mesh/Repair/FENodeNodeList.h"
#include "RepairMeshes.h"

using namespace repairtest;

namespace {

// Turns the face pointers held by the list into indices by subtracting the address of face 0. This
// works only if the list was built on this same mesh and its faces lie in one contiguous array.
std::vector<int> faceIndices(FENodeFaceList& list, FEMesh& m, int node) {
  std::vector<int> out;
  for (int j = 0; j < list.Valence(node); ++j) out.push_back(static_cast<int>(list.Face(node, j) - &m.Face(0)));
  return out;
}

}  // namespace

TEST(MeshRepairAdjacency, NodeElementAndNodeNodeLists) {
  FEMesh m = makeTriMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 5, 5}}, {{0, 1, 2}, {2, 1, 3}});

  FENodeElementList nel(&m);
  nel.Build();
  ASSERT_EQ(nel.Size(), 5);
  ASSERT_EQ(nel.Valence(1), 2);
  EXPECT_EQ(nel.Element(1, 0), &m.ElementRef(0));
  EXPECT_EQ(nel.Element(1, 1), &m.ElementRef(1));
  EXPECT_EQ(nel.Valence(4), 0);
  // Nodes 0, 1 and 2 hold 1 + 2 + 2 = 5 entries, so the entries of node 3 start at 5.
  EXPECT_EQ(nel.offsets[3], 5);

  FENodeNodeList nnl(&m);
  nnl.Build();
  auto neighbours = [&](int i) {
    std::vector<int> v;
    for (int j = 0; j < nnl.Valence(i); ++j) v.push_back(nnl.Node(i, j));
    return v;
  };
  EXPECT_EQ(neighbours(1), (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(neighbours(0), (std::vector<int>{1, 2}));
  EXPECT_EQ(neighbours(3), (std::vector<int>{2, 1}));
  EXPECT_EQ(nnl.Valence(4), 0);
  EXPECT_EQ(static_cast<int>(nnl.nodes.size()), std::accumulate(nnl.counts.begin(), nnl.counts.end(), 0));

  FEMesh empty;
  FENodeNodeList none(&empty);
  none.Build();
  EXPECT_EQ(none.Size(), 0);
}

TEST(MeshRepairAdjacency, SortedFansOfOctahedron) {
  FEMesh m = octahedron();
  buildShellFaces(m);
  FENodeFaceList list(&m);
  list.BuildSorted();
  ASSERT_EQ(list.Size(), 6);
  for (int i = 0; i < 6; ++i) {
    std::vector<int> fan = faceIndices(list, m, i);
    ASSERT_EQ(fan.size(), 4u) << i;
    // Starts one past the last face index, so the first face found at the node replaces it. The
    // fan has to begin at the lowest numbered face.
    int lowest = 8;
    for (int f = 0; f < 8; ++f) {
      if (m.Face(f).HasNode(i)) lowest = std::min(lowest, f);
    }
    EXPECT_EQ(fan[0], lowest);
    const vec3d& p = m.Node(i).position;
    for (int k = 0; k < 4; ++k) {
      const FEFace& a = m.Face(fan[k]);
      const FEFace& b = m.Face(fan[(k + 1) % 4]);
      // consecutive faces share an edge at the node
      int shared = 0;
      // Counts the corners of a, other than the centre node, that b has too. Neighbours in the fan
      // give 1, while opposite faces of the octahedron would give 0 and a repeated face 2.
      for (int s = 0; s < 3; ++s) {
        if (a.nodes[s] != i && b.HasNode(a.nodes[s])) ++shared;
      }
      EXPECT_EQ(shared, 1) << "node " << i << " step " << k;
      // counter-clockwise seen from outside
      vec3d ca = (m.Node(a.nodes[0]).position + m.Node(a.nodes[1]).position + m.Node(a.nodes[2]).position) / 3.0;
      vec3d cb = (m.Node(b.nodes[0]).position + m.Node(b.nodes[1]).position + m.Node(b.nodes[2]).position) / 3.0;
      // The node position p serves as the outward direction, which needs an octahedron centred on
      // the origin.
      EXPECT_GT(((ca - p) ^ (cb - p)) * p, 0.0) << "node " << i << " step " << k;
      EXPECT_EQ(a.tag, 1);
    }
    for (int f = 0; f < 8; ++f) EXPECT_EQ(list.HasFace(i, &m.Face(f)), m.Face(f).HasNode(i));
  }
}

TEST(MeshRepairAdjacency, OpenFansListEveryFaceOnce) {
  // a fan of three triangles around node 0, listed out of walking order
  FEMesh m = makeTriMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}, {7, 7, 7}},
                         {{0, 2, 3}, {0, 1, 2}, {0, 3, 4}});
  buildShellFaces(m);
  FENodeFaceList list(&m);
  list.BuildSorted();
  // the walk from face 0 reaches face 2 and stops at the open side; face 1 follows
  EXPECT_EQ(faceIndices(list, m, 0), (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(faceIndices(list, m, 2), (std::vector<int>{0, 1}));
  EXPECT_EQ(faceIndices(list, m, 3), (std::vector<int>{0, 2}));

  // one entry per node, empty for the node in no face
  ASSERT_EQ(list.Size(), 6);
  EXPECT_EQ(list.nodes[5], 5);
  EXPECT_EQ(list.Valence(5), 0);
  EXPECT_FALSE(list.HasFace(5, &m.Face(0)));
  EXPECT_FALSE(list.HasFace(0, nullptr));
  // Sorting a node without faces must be harmless and leave it empty.
  list.Sort(5);
  EXPECT_EQ(list.Valence(5), 0);
}
