/*
 * Runs the smoothing modifier on small surface meshes and compares the moved nodes with positions
 * computed here or with the input. Meshes come from generated VTK surfaces or from the shared
 * fixtures, go through smooth(), and come back as a new mesh while the input stays unchanged.
 * Methods 0 and 1 average neighbours, 2 alternates two steps, 3 diffuses while respecting creases
 * and 4 adds noise; 5 is unknown. The last test skips Apply() and calls the passes directly, so
 * that it can choose which nodes are fixed.
 */
#include <gtest/gtest.h>
#include <vtkPolyData.h>

#include <cmath>
#include <memory>
#include <set>

#include "BridgeHelpers.h"
#include "Mesh/Repair/FEAutoMesher.h"
#include "Mesh/Repair/FEMeshSmoothingModifier.h"
#include "RepairMeshes.h"
#include "Support/ShapeMakers.h"

using namespace repairtest;

namespace {

// Apply() hands over a mesh that the caller must delete, hence the unique_ptr. It is null when the
// modifier refuses the input, so check it before use if that can happen.
std::unique_ptr<FEMesh> smooth(FEMesh* m, int method, double lambda, double iterations, double mu = 0.0) {
  FEMeshSmoothingModifier mod;
  mod.method = method;
  mod.lambda = lambda;
  mod.iterations = iterations;
  mod.mu = mu;
  return std::unique_ptr<FEMesh>(mod.Apply(m));
}

// 3 x 3 grid of the unit square whose one interior node (4) is lifted and
// shifted; all other nodes lie on the open boundary
std::unique_ptr<FEMesh> oneFreeNode() {
  auto m = fromPoly(zorvane::test::makeFlatSquare(2, 1.0));
  // Moved away from the mean of its neighbours; at the mean, averaging would have nothing to
  // change.
  m->Node(4).position = vec3d(0.3, 0.6, 0.2);
  return m;
}

// Each neighbour counts once, whatever its distance. The node needs at least one neighbour because
// the sum is divided by their number.
vec3d neighbourMean(FEMesh& m, int node) {
  std::vector<std::set<int> > nnt;
  m.BuildNodeNodeTable(nnt);
  vec3d s;
  for (int q : nnt[node]) s += m.Node(q).position;
  return s / static_cast<double>(nnt[node].size());
}

// Both meshes must number their nodes alike, and b needs at least as many as a. A NaN distance
// does not raise the maximum, as comparisons with NaN are false; anyNaN() looks for those.
double maxMove(FEMesh& a, FEMesh& b) {
  double d = 0.0;
  for (int i = 0; i < a.Nodes(); ++i) d = std::max(d, (a.Node(i).position - b.Node(i).position).Length());
  return d;
}

bool anyNaN(FEMesh& m) {
  for (const FENode& n : m.nodeList) {
    if (std::isnan(n.position.x) || std::isnan(n.position.y) || std::isnan(n.position.z)) return true;
  }
  return false;
}

}  // namespace

TEST(MeshSmoothing, PassCount) {
  auto m = fromPoly(zorvane::test::makeUVSphere(10.0, 12));
  ASSERT_NE(m, nullptr);
  for (double it : {0.0, -1.0}) EXPECT_EQ(maxMove(*smooth(m.get(), 0, 1.0, it), *m), 0.0) << it;
  EXPECT_EQ(maxMove(*smooth(m.get(), 1, 0.0, 1.0), *m), 0.0);  // default factor 0

  auto two = smooth(m.get(), 0, 0.5, 2.0);
  auto three = smooth(m.get(), 0, 0.5, 3.0);
  auto twoAndHalf = smooth(m.get(), 0, 0.5, 2.5);
  // A fractional count is rounded up: 2.5 runs three passes. The next check rules out rounding
  // down to two.
  EXPECT_EQ(maxMove(*twoAndHalf, *three), 0.0);
  EXPECT_GT(maxMove(*twoAndHalf, *two), 0.0);
  // the input stays as it was; the copy is rebuilt
  EXPECT_EQ(maxMove(*m, *fromPoly(zorvane::test::makeUVSphere(10.0, 12))), 0.0);
  // The result has one face per triangle, so its faces were built again along with the copy.
  EXPECT_EQ(two->Faces(), two->Elements());
}

TEST(MeshSmoothing, LaplacianMovesTowardsTheNeighbourMean) {
  auto m = oneFreeNode();
  const vec3d p = m->Node(4).position;
  const vec3d c = neighbourMean(*m, 4);
  auto full = smooth(m.get(), 0, 1.0, 1.0);
  // A factor of 1 puts the node exactly on the mean, and 0.5 below leaves it half way.
  EXPECT_NEAR((full->Node(4).position - c).Length(), 0.0, 1e-12);
  auto half = smooth(m.get(), 0, 0.5, 1.0);
  EXPECT_NEAR((half->Node(4).position - (p + c) * 0.5).Length(), 0.0, 1e-12);
  for (int i : {0, 1, 2, 3, 5, 6, 7, 8}) EXPECT_EQ((full->Node(i).position - m->Node(i).position).Length(), 0.0);

  // length weights: farther neighbours count more
  std::vector<std::set<int> > nnt;
  m->BuildNodeNodeTable(nnt);
  vec3d s;
  double w = 0.0;
  for (int q : nnt[4]) {
    // The weight is the distance from the node's old position, and dividing by the sum w turns the
    // total into an average.
    double l = (m->Node(q).position - p).Length();
    s += m->Node(q).position * l;
    w += l;
  }
  auto weighted = smooth(m.get(), 1, 1.0, 1.0);
  EXPECT_NEAR((weighted->Node(4).position - s / w).Length(), 0.0, 1e-12);
}

TEST(MeshSmoothing, TaubinPassIsTwoLinearSteps) {
  auto m = fromPoly(zorvane::test::makeUVSphere(10.0, 10));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->Edges(), 0);  // closed and smooth: no node is fixed
  const double lambda = 0.33, mu = 0.34;
  std::vector<std::set<int> > nnt;
  m->BuildNodeNodeTable(nnt);
  auto step = [&](std::vector<vec3d>& p, double f) {
    // Means are taken from p while the results go to q, so each node sees the old positions.
    // Updating in place would make the outcome depend on node order.
    std::vector<vec3d> q = p;
    for (size_t i = 0; i < p.size(); ++i) {
      vec3d mean;
      for (int k : nnt[i]) mean += p[k];
      mean /= static_cast<double>(nnt[i].size());
      q[i] = p[i] + (mean - p[i]) * f;
    }
    p = q;
  };
  std::vector<vec3d> p;
  for (const FENode& n : m->nodeList) p.push_back(n.position);
  step(p, lambda);
  // The negative factor moves nodes away from their mean and so counters the shrinking of the
  // first step. It works on the positions left by that step, not on the original ones.
  step(p, -mu);
  auto out = smooth(m.get(), 2, lambda, 1.0, mu);
  for (int i = 0; i < out->Nodes(); ++i) EXPECT_NEAR((out->Node(i).position - p[i]).Length(), 0.0, 1e-10) << i;
}

TEST(MeshSmoothing, CreaseEnhancingDiffusionFlattensABump) {
  auto m = fromPoly(zorvane::test::makeFlatSquare(6, 6.0));
  ASSERT_NE(m, nullptr);
  // The grid has 7 nodes per row, so this is row 3, column 3: node 24.
  const int centre = 3 * 7 + 3;
  m->Node(centre).position.z = 0.5;
  // A lambda of 0 must lower the bump as well, so for this method it does not scale the step as it
  // does in methods 0 and 1.
  for (double lambda : {0.0, 1.0}) {
    auto out = smooth(m.get(), 3, lambda, 3.0);
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(anyNaN(*out));
    EXPECT_LT(out->Node(centre).position.z, 0.5) << lambda;
    EXPECT_EQ((out->Node(0).position - m->Node(0).position).Length(), 0.0);  // boundary
  }
  // a flat grid stays flat
  auto flat = fromPoly(zorvane::test::makeFlatSquare(4, 1.0));
  auto out = smooth(flat.get(), 3, 0.5, 2.0);
  for (const FENode& n : out->nodeList) EXPECT_NEAR(n.position.z, 0.0, 1e-12);
}

TEST(MeshSmoothing, NoiseMovesFreeCoordinatesByLessThanOneHundredth) {
  auto m = fromPoly(zorvane::test::makeFlatSquare(5, 1.0));
  auto out = smooth(m.get(), 4, 0.0, 1.0);
  bool moved = false;
  for (int i = 0; i < m->Nodes(); ++i) {
    const vec3d d = out->Node(i).position - m->Node(i).position;
    for (double c : {d.x, d.y, d.z}) {
      // Offsets are whole multiples of 0.0001, at most 99 of them in either direction, which the
      // next check confirms.
      EXPECT_LE(std::fabs(c), 0.0099 + 1e-12);
      EXPECT_NEAR(c * 10000.0, std::round(c * 10000.0), 1e-6);
      moved = moved || c != 0.0;
    }
  }
  // Without this, a pass that moved nothing would satisfy the limits above.
  EXPECT_TRUE(moved);
  // boundary nodes (here the grid's rim) keep their positions
  EXPECT_EQ((out->Node(0).position - m->Node(0).position).Length(), 0.0);
  // Node 35 is the last of the 6 x 6 grid, the corner opposite node 0.
  EXPECT_EQ((out->Node(35).position - m->Node(35).position).Length(), 0.0);
}

TEST(MeshSmoothing, UnknownMethodAndQuadMeshes) {
  auto m = oneFreeNode();
  // An unknown method still returns a mesh, with the positions unchanged. Quads, below, are
  // refused with null instead.
  EXPECT_EQ(maxMove(*smooth(m.get(), 5, 1.0, 3.0), *m), 0.0);
  auto quads = fromPoly(zorvane::test::makeQuadBox());
  EXPECT_EQ(smooth(quads.get(), 0, 1.0, 1.0), nullptr);
}

TEST(MeshSmoothing, DegenerateNeighbourhoodsKeepTheirPositions) {
  // node 3 is used by no element; nodes 4..6 form a triangle collapsed to a
  // point (its neighbours coincide with it and its area is zero)
  FEMesh m = makeTriMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}},
                         {{0, 1, 2}, {4, 5, 6}});
  for (int method = 0; method <= 3; ++method) {
    FEMeshSmoothingModifier mod;
    mod.method = method;
    mod.lambda = 0.7;
    mod.mu = 0.7;
    mod.iterations = 2.0;
    // run on the mesh itself so that no node is fixed by the edge list
    FEMesh copy(m);
    // One flag per node, with 0 meaning free to move.
    std::vector<int> none(copy.Nodes(), 0);
    switch (method) {
      case 0: mod.Laplacian_Smoothing(&copy, none); break;
      case 1: mod.Laplacian_Smoothing2(&copy, none); break;
      case 2: mod.Taubin_Smoothing(&copy, none); break;
      case 3: {
        FEAutoMesher mesher;
        // The crease method needs faces and their relations, which the fixture lacks; the other
        // three run on the mesh as it is.
        mesher.BuildMesh(&copy);
        mod.Crease_Enhancing_Diffusion(&copy, none);
        break;
      }
    }
    EXPECT_FALSE(anyNaN(copy)) << method;
    // Node 3 has no neighbours, so there is nothing to average and it has to stay put.
    EXPECT_EQ(copy.Node(3).position.x, 5.0) << method;
    // Methods 1 and 3 weight by length and area, which add up to 0 on the collapsed triangle, so
    // the node must be left exactly where it was.
    if (method == 1 || method == 3) EXPECT_EQ(copy.Node(4).position.x, 2.0) << method;
  }
}
