/*
 * Exercises the decimation modifier, which groups the faces of a triangle surface into clusters
 * and builds a coarser mesh with about one node per cluster. Most tests go through Apply by way of
 * a small helper, and one runs Initialize, Minimize and Triangulate by hand in that order. The
 * clustering draws on the shared random generator, so tests that check a decimated result set its
 * seed first. The percentage is a fraction of the input nodes, and the cluster count is that
 * product rounded down. Input that cannot be decimated gives a null result.
 */
#include <gtest/gtest.h>
#include <vtkPolyData.h>

#include <cmath>
#include <memory>
#include <set>

#include "BridgeHelpers.h"
#include "Mesh/Repair/FECVDDecimationModifier.h"
#include "RepairMeshes.h"
#include "Support/RepairShapeMakers.h"
#include "Support/ShapeMakers.h"
#include "Common/ZorvaneUtils.h"

using namespace repairtest;

namespace {

// Runs one complete decimation with a fresh modifier, so no state carries over between calls. The
// returned mesh is owned by the caller, and null means that the modifier refused or failed.
std::unique_ptr<FEMesh> decimate(FEMesh* m, double percentage, double curvaturePower = 0.0, bool cvdOnly = false) {
  FECVDDecimationModifier mod;
  mod.percentage = percentage;
  mod.curvaturePower = curvaturePower;
  mod.cvdOnly = cvdOnly;
  return std::unique_ptr<FEMesh>(mod.Apply(m));
}

}  // namespace

TEST(CVDDecimation, FinelyTriangulatedCubeWithAreaWeights) {
  auto cube = fromPoly(zorvane::test::makeSubdividedCube(12, 1.0));
  ASSERT_NE(cube, nullptr);
  const int N = cube->Nodes();
  // The surface nodes are the full grid less its interior: 2197 - 1331 = 866.
  ASSERT_EQ(N, 13 * 13 * 13 - 11 * 11 * 11);
  zorvane::ZorvaneUtils::setRngSeed(42);
  auto out = decimate(cube.get(), 0.1);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(out->IsType(Tri3));
  // 866 * 0.1 rounds down to 86 clusters. The lower bound below is 86 * 8 / 10 = 68 in integer
  // arithmetic, which leaves room for clusters that yield no node.
  const int m = static_cast<int>(N * 0.1);
  EXPECT_LE(out->Nodes(), m);
  EXPECT_GE(out->Nodes(), m * 8 / 10);
  // A closed triangulated surface has roughly twice as many triangles as nodes, so a result with
  // fewer would have holes.
  EXPECT_GT(out->Elements(), out->Nodes());
  // the cluster nodes lie on the cube's surface
  for (const FENode& n : out->nodeList) {
    const vec3d& p = n.position;
    // The smallest distance to the six side planes. It is positive inside the cube and negative
    // outside, so a value near 0 rules out both.
    double d = std::min({p.x, p.y, p.z, 1.0 - p.x, 1.0 - p.y, 1.0 - p.z});
    EXPECT_NEAR(d, 0.0, 1e-6);
  }

  // flat sides have zero curvature: with curvature weights the decimation fails
  EXPECT_EQ(decimate(cube.get(), 0.1, 1.0), nullptr);
}

TEST(CVDDecimation, KeepsEveryClusterOfAMarchingCubesSurface) {
  // Many thin triangles: single-face clusters are common during the minimisation, and
  // none of them may be emptied, so the result has exactly one node per cluster.
  auto surface = fromPoly(zorvane::test::makeMarchingCubesEllipsoid(15.0, 11.0, 9.0));
  ASSERT_NE(surface, nullptr);
  for (unsigned seed : {1u, 2u, 3u}) {
    zorvane::ZorvaneUtils::setRngSeed(seed);
    auto out = decimate(surface.get(), 0.3, 1.0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Nodes(), static_cast<int>(surface->Nodes() * 0.3)) << seed;
  }
}

TEST(CVDDecimation, RefusesWhatItCannotDecimate) {
  auto sphere = fromPoly(zorvane::test::makeUVSphere(10.0, 16));
  ASSERT_NE(sphere, nullptr);
  // The product is 0.5, which rounds down to zero clusters.
  EXPECT_EQ(decimate(sphere.get(), 0.5 / sphere->Nodes()), nullptr);  // fewer than one cluster

  auto open = fromPoly(zorvane::test::makeHemisphere(10.0, 6, 16));
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(decimate(open.get(), 0.2), nullptr);

  auto quads = fromPoly(zorvane::test::makeQuadBox());
  ASSERT_NE(quads, nullptr);
  EXPECT_EQ(decimate(quads.get(), 0.5), nullptr);

  FECVDDecimationModifier::NODE node;
  // A node has room for 22 different cluster ids. Attaching id 5 again succeeds without using a
  // slot, while a 23rd id is refused and leaves the count alone.
  for (int id = 1; id <= 22; ++id) EXPECT_TRUE(node.AttachToCluster(id));
  EXPECT_TRUE(node.AttachToCluster(5));
  EXPECT_FALSE(node.AttachToCluster(23));
  EXPECT_EQ(node.clusters, 22);
}

TEST(CVDDecimation, SameSeedSameResult) {
  auto sphere = fromPoly(zorvane::test::makeIcosphere(10.0, 3));
  ASSERT_NE(sphere, nullptr);
  zorvane::ZorvaneUtils::setRngSeed(7);
  auto a = decimate(sphere.get(), 0.2, 1.0);
  // The first run has advanced the generator, so it must be seeded again. Only then can the
  // coordinates be compared exactly rather than within a tolerance.
  zorvane::ZorvaneUtils::setRngSeed(7);
  auto b = decimate(sphere.get(), 0.2, 1.0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(a->Nodes(), b->Nodes());
  ASSERT_EQ(a->Elements(), b->Elements());
  for (int i = 0; i < a->Nodes(); ++i) {
    EXPECT_EQ(a->Node(i).position.x, b->Node(i).position.x);
    EXPECT_EQ(a->Node(i).position.y, b->Node(i).position.y);
    EXPECT_EQ(a->Node(i).position.z, b->Node(i).position.z);
  }
  for (int i = 0; i < a->Elements(); ++i) EXPECT_EQ(elementNodes(a->ElementRef(i)), elementNodes(b->ElementRef(i)));
  // a sphere decimates into a closed, consistently wound surface
  EXPECT_TRUE(consistentlyWound(*a));
}

TEST(CVDDecimation, CvdOnlyReturnsTheClusteredInput) {
  auto sphere = fromPoly(zorvane::test::makeIcosphere(10.0, 3));
  ASSERT_NE(sphere, nullptr);
  const int m = static_cast<int>(sphere->Nodes() * 0.1);
  zorvane::ZorvaneUtils::setRngSeed(3);
  auto clustered = decimate(sphere.get(), 0.1, 0.0, true);
  ASSERT_NE(clustered, nullptr);
  EXPECT_EQ(clustered->Nodes(), sphere->Nodes());
  ASSERT_EQ(clustered->Elements(), sphere->Elements());
  // In this mode the mesh keeps its nodes and triangles, and the cluster of each triangle is
  // handed back in its group id.
  std::set<int> ids;
  for (int i = 0; i < clustered->Elements(); ++i) {
    EXPECT_EQ(elementNodes(clustered->ElementRef(i)), elementNodes(sphere->ElementRef(i)));
    ids.insert(clustered->ElementRef(i).groupId);
  }
  // ids 1 .. m; the minimisation may empty a cluster or two
  EXPECT_GE(*ids.begin(), 1);
  EXPECT_LE(*ids.rbegin(), m);
  EXPECT_GE(static_cast<int>(ids.size()), m * 9 / 10);
}

TEST(CVDDecimation, FixedPatternTriangulation) {
  auto sphere = fromPoly(zorvane::test::makeIcosphere(10.0, 3));
  ASSERT_NE(sphere, nullptr);
  zorvane::ZorvaneUtils::setRngSeed(11);
  FECVDDecimationModifier mod;
  mod.percentage = 0.1;
  // Each stage works on what the one before left in the modifier, so a failure has to end the test
  // here.
  ASSERT_TRUE(mod.Initialize(sphere.get()));
  ASSERT_TRUE(mod.Minimize(sphere.get()));
  std::unique_ptr<FEMesh> out(mod.Triangulate(sphere.get()));
  ASSERT_NE(out, nullptr);
  const int m = static_cast<int>(sphere->Nodes() * 0.1);
  EXPECT_EQ(out->Nodes(), m);
  EXPECT_GT(out->Elements(), 0);
  // nodes sit at cluster centroids, just inside the sphere; no position is
  // undefined, also not that of an emptied cluster
  std::set<int> usedNodes;
  for (const FEElement& e : out->elementList) usedNodes.insert(e.nodes, e.nodes + 3);
  for (int i = 0; i < out->Nodes(); ++i) {
    const double r = out->Node(i).position.Length();
    EXPECT_FALSE(std::isnan(r));
    // The node of an emptied cluster is in no triangle. Its position must still be a number, but
    // it need not lie near the sphere.
    if (!usedNodes.count(i)) continue;
    // The average of several different points on a sphere of radius 10 lies strictly inside it.
    EXPECT_LT(r, 10.0);
    EXPECT_GT(r, 8.0);
  }
}
