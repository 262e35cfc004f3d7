#include "Geometry/ShortestEdgePaths.h"
#include "Geometry/SurfaceTopology.h"
#include "Support/EigenMeshes.h"
#include "Support/ShapeMakers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

using namespace zorvane::geometry;

namespace {

using Surface = zorvane::test::SurfaceMatrices;
using zorvane::test::surfaceMatrices;

std::vector<int> toVector(IndexRange r) { return std::vector<int>(r.begin(), r.end()); }

//! The tables agree with each other and with F: edges sorted and each the pair of a
//! face side, every face side on its edge's face list, neighbour lists sorted and
//! symmetric, vertex faces those with the vertex as a corner.
void expectConsistent(const SurfaceTopology& t, const Eigen::MatrixXi& F) {
  for (int e = 0; e < t.numEdges(); ++e) {
    ASSERT_LT(t.edges()(e, 0), t.edges()(e, 1));
    if (e > 0) {
      ASSERT_LT(std::make_pair(t.edges()(e - 1, 0), t.edges()(e - 1, 1)),
                std::make_pair(t.edges()(e, 0), t.edges()(e, 1)));
    }
    EXPECT_EQ(t.findEdge(t.edges()(e, 1), t.edges()(e, 0)), e);
    const auto faces = toVector(t.edgeFaces(e));
    EXPECT_TRUE(std::is_sorted(faces.begin(), faces.end()));
  }
  for (int f = 0; f < F.rows(); ++f) {
    for (int k = 0; k < 3; ++k) {
      const int a = F(f, k), b = F(f, (k + 1) % 3);
      const int e = t.faceEdges()(f, k);
      ASSERT_EQ(e, t.findEdge(a, b));
      EXPECT_EQ(t.edges()(e, 0), std::min(a, b));
      EXPECT_EQ(t.edges()(e, 1), std::max(a, b));
      const auto faces = toVector(t.edgeFaces(e));
      EXPECT_NE(std::find(faces.begin(), faces.end(), f), faces.end());
      const auto around = toVector(t.vertexFaces(a));
      EXPECT_NE(std::find(around.begin(), around.end(), f), around.end());
    }
  }
  for (int v = 0; v < t.numVertices(); ++v) {
    const auto nb = toVector(t.vertexNeighbours(v));
    EXPECT_TRUE(std::is_sorted(nb.begin(), nb.end()));
    for (int u : nb) {
      const auto back = toVector(t.vertexNeighbours(u));
      EXPECT_TRUE(std::binary_search(back.begin(), back.end(), v));
      EXPECT_EQ(t.components()(u), t.components()(v));
    }
  }
}

int countBoundaryEdges(const SurfaceTopology& t) {
  int count = 0;
  for (int e = 0; e < t.numEdges(); ++e) count += t.isBoundaryEdge(e);
  return count;
}

}  // namespace

TEST(SurfaceTopologyTests, ClosedSphere) {
  const Surface s = surfaceMatrices(zorvane::test::makeIcosphere(1.0, 2));
  const SurfaceTopology t(static_cast<int>(s.V.rows()), s.F);
  expectConsistent(t, s.F);
  EXPECT_EQ(t.numVertices() - t.numEdges() + t.numFaces(), 2);
  EXPECT_FALSE(t.hasBoundary());
  EXPECT_FALSE(t.boundaryVertices().any());
  EXPECT_EQ(t.numComponents(), 1);
  for (int e = 0; e < t.numEdges(); ++e) EXPECT_EQ(t.edgeFaces(e).size(), 2);
  for (int f = 0; f < t.numFaces(); ++f) {
    for (int k = 0; k < 3; ++k) {
      // The face across shares the side's two vertices.
      const int g = t.faceAcross(f, k);
      ASSERT_GE(g, 0);
      EXPECT_NE(g, f);
      EXPECT_EQ(t.faceEdges().row(g).cwiseEqual(t.faceEdges()(f, k)).count(), 1);
    }
  }
  // A closed manifold: as many faces around a vertex as neighbours.
  for (int v = 0; v < t.numVertices(); ++v) EXPECT_EQ(t.vertexFaces(v).size(), t.vertexNeighbours(v).size());
}

TEST(SurfaceTopologyTests, OpenDisk) {
  const int segments = 16;
  const Surface s = surfaceMatrices(zorvane::test::makeHemisphere(1.0, 6, segments));
  const SurfaceTopology t(static_cast<int>(s.V.rows()), s.F);
  expectConsistent(t, s.F);
  EXPECT_EQ(t.numVertices() - t.numEdges() + t.numFaces(), 1);
  EXPECT_TRUE(t.hasBoundary());
  // The equator (points 0 .. segments - 1) is the boundary, nothing else.
  EXPECT_EQ(countBoundaryEdges(t), segments);
  for (int v = 0; v < t.numVertices(); ++v) EXPECT_EQ(t.isBoundaryVertex(v), v < segments) << v;
  // Face 0 runs 0 -> 1 along the equator: nothing across that side.
  EXPECT_EQ(t.faceAcross(0, 0), -1);
  EXPECT_GE(t.faceAcross(0, 1), 0);
}

TEST(SurfaceTopologyTests, ComponentsInOrderOfTheirLowestVertex) {
  const Surface s = surfaceMatrices(zorvane::test::makeTwoSpheres(1.0, 1, 3.0));
  // Swap the spheres' face blocks and add a vertex that no face uses: the numbering
  // still follows the vertices, and the lone vertex is a component of its own.
  const Eigen::Index half = s.F.rows() / 2;
  Eigen::MatrixXi F(s.F.rows(), 3);
  F << s.F.bottomRows(half), s.F.topRows(half);
  const int n = static_cast<int>(s.V.rows());
  const SurfaceTopology t(n + 1, F);
  expectConsistent(t, F);
  ASSERT_EQ(t.numComponents(), 3);
  for (int v = 0; v < n; ++v) EXPECT_EQ(t.components()(v), v < n / 2 ? 0 : 1) << v;
  EXPECT_EQ(t.components()(n), 2);
  EXPECT_TRUE(t.vertexNeighbours(n).empty());
  EXPECT_TRUE(t.vertexFaces(n).empty());
  EXPECT_FALSE(t.hasBoundary());
}

TEST(SurfaceTopologyTests, NonManifoldFin) {
  const Surface sphere = surfaceMatrices(zorvane::test::makeIcosphere(1.0, 1));
  const int a = sphere.F(0, 0), b = sphere.F(0, 1);
  const Surface s = surfaceMatrices(zorvane::test::addFinTriangle(zorvane::test::makeIcosphere(1.0, 1), a, b));
  const int fin = static_cast<int>(s.F.rows()) - 1, tip = static_cast<int>(s.V.rows()) - 1;
  const SurfaceTopology t(static_cast<int>(s.V.rows()), s.F);
  expectConsistent(t, s.F);

  const int shared = t.findEdge(a, b);
  ASSERT_GE(shared, 0);
  EXPECT_TRUE(t.isNonManifoldEdge(shared));
  const auto onShared = toVector(t.edgeFaces(shared));
  ASSERT_EQ(onShared.size(), 3u);
  EXPECT_EQ(onShared.front(), 0);
  EXPECT_EQ(onShared.back(), fin);
  // Across a three-face edge lies the lowest-numbered other face.
  EXPECT_EQ(t.faceAcross(fin, 0), 0);
  EXPECT_EQ(t.faceAcross(0, 0), onShared[1]);
  // The fin's free edges are the only boundary.
  EXPECT_EQ(countBoundaryEdges(t), 2);
  EXPECT_TRUE(t.isBoundaryEdge(t.findEdge(b, tip)));
  EXPECT_TRUE(t.isBoundaryEdge(t.findEdge(tip, a)));
  EXPECT_TRUE(t.isBoundaryVertex(a) && t.isBoundaryVertex(b) && t.isBoundaryVertex(tip));
  EXPECT_EQ(t.boundaryVertices().count(), 3);
  EXPECT_EQ(t.numComponents(), 1);
}

TEST(SurfaceTopologyTests, RepeatedCornersAndBadInput) {
  // Face 0 folds back over edge {0, 1}: its sides 0 -> 1 and 1 -> 0 both lie on it,
  // so the edge is not a boundary edge, and its side 1 -> 1 is no edge at all.
  Eigen::MatrixXi F(2, 3);
  F << 0, 1, 1,  //
      1, 2, 3;
  const SurfaceTopology t(5, F);
  EXPECT_EQ(t.faceEdges()(0, 1), -1);
  EXPECT_EQ(toVector(t.edgeFaces(t.findEdge(0, 1))), (std::vector<int>{0, 0}));
  EXPECT_FALSE(t.isBoundaryVertex(0));
  EXPECT_EQ(t.faceAcross(0, 0), -1);
  EXPECT_EQ(t.faceAcross(0, 1), -1);
  EXPECT_EQ(t.numEdges(), 4);
  EXPECT_EQ(t.findEdge(0, 0), -1);
  EXPECT_EQ(t.findEdge(0, 2), -1);
  EXPECT_EQ(t.findEdge(0, 99), -1);
  EXPECT_EQ(t.numComponents(), 2);  // {0, 1, 2, 3} and the unused vertex 4
  // The edges alone come out the same.
  Eigen::MatrixXi E;
  SurfaceTopology::FaceEdgeMatrix FE;
  uniqueEdges(5, F, E, FE);
  EXPECT_EQ(E, t.edges());
  EXPECT_EQ(FE, t.faceEdges());

  const SurfaceTopology empty;
  EXPECT_EQ(empty.numVertices() + empty.numEdges() + empty.numFaces() + empty.numComponents(), 0);

  const struct {
    int numVertices;
    Eigen::MatrixXi faces;
  } bad[] = {
      {3, (Eigen::MatrixXi(1, 3) << 0, 1, 3).finished()},
      {3, (Eigen::MatrixXi(1, 3) << 0, -1, 2).finished()},
      {3, (Eigen::MatrixXi(1, 2) << 0, 1).finished()},
      {-1, Eigen::MatrixXi(0, 3)},
  };
  for (const auto& c : bad) {
    EXPECT_THROW(SurfaceTopology(c.numVertices, c.faces), std::invalid_argument) << c.faces;
    EXPECT_THROW(uniqueEdges(c.numVertices, c.faces, E, FE), std::invalid_argument) << c.faces;
  }
}

// Two sources at the ends of a 6 x 2 grid of unit cells: along the bottom row the
// shortest edge path is the row itself, so each vertex gets its distance to the nearer
// end exactly. A walk kept to x <= 2 leaves the rest of the arrays alone.
TEST(SurfaceTopologyTests, ShortestEdgePathsFromSeveralSources) {
  const Surface s = surfaceMatrices(zorvane::test::makeFlatGrid(6, 2, 6.0, 2.0));
  const int n = static_cast<int>(s.V.rows());
  const SurfaceTopology t(n, s.F);
  const auto length = [&](int v, int u) { return (s.V.row(u) - s.V.row(v)).norm(); };
  const double inf = std::numeric_limits<double>::infinity();

  std::vector<double> distance(n, inf);
  std::vector<int> owner(n, -1);
  shortestEdgePaths(t, {0, 6}, length, [](int) { return true; }, distance, owner);
  for (int i = 0; i <= 6; ++i) {
    EXPECT_EQ(distance[i], static_cast<double>(std::min(i, 6 - i))) << i;
    if (i != 3) EXPECT_EQ(owner[i], i < 3 ? 0 : 1) << i;
  }
  for (int v = 0; v < n; ++v) EXPECT_TRUE(std::isfinite(distance[v]) && owner[v] >= 0) << v;

  std::fill(distance.begin(), distance.end(), inf);
  std::fill(owner.begin(), owner.end(), -7);
  shortestEdgePaths(t, {0}, length, [&](int u) { return s.V(u, 0) <= 2.0; }, distance, owner);
  for (int v = 0; v < n; ++v) {
    if (s.V(v, 0) <= 2.0) {
      EXPECT_EQ(owner[v], 0);
      EXPECT_TRUE(std::isfinite(distance[v]));
    } else {
      EXPECT_EQ(owner[v], -7);
      EXPECT_EQ(distance[v], inf);
    }
  }
}
