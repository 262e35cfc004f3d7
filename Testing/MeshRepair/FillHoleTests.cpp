#include <gtest/gtest.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "BridgeHelpers.h"
#include "Mesh/Repair/FEAutoMesher.h"
#include "Mesh/Repair/FEFillHole.h"
#include "RepairMeshes.h"
#include "Support/RepairShapeMakers.h"

using namespace repairtest;
using zorvane::test::makePolygonAnnulus;

namespace {

vec3d faceNormal(const FEFillHole::FACE& f) {
  return (f.positions[1] - f.positions[0]) ^ (f.positions[2] - f.positions[0]);
}

// ring of positions around an ellipse, counter-clockwise seen from +z
FEFillHole::EdgeRing ellipseRing(int n, double rx, double ry) {
  FEFillHole::EdgeRing ring;
  for (int k = 0; k < n; ++k) {
    double t = 2.0 * 3.141592653589793 * k / n;
    ring.add(k, vec3d(rx * std::cos(t), ry * std::sin(t), 0.0), vec3d());
  }
  return ring;
}

bool hasChord(const std::vector<FEFillHole::FACE>& tris, int a, int b) {
  for (const auto& f : tris) {
    std::set<int> s(f.nodes, f.nodes + 3);
    if (s.count(a) && s.count(b)) return true;
  }
  return false;
}

}  // namespace

TEST(FillHole, HelperGeometry) {
  FEFillHole fh;
  const double h = std::sqrt(3.0) / 2.0;
  EXPECT_NEAR(fh.tri_quality(vec3d(0, 0, 0), vec3d(1, 0, 0), vec3d(0.5, h, 0)), 0.75, 1e-12);
  EXPECT_EQ(fh.tri_quality(vec3d(0, 0, 0), vec3d(1, 0, 0), vec3d(2, 0, 0)), 0.0);
  EXPECT_EQ(fh.tri_quality(vec3d(1, 1, 1), vec3d(1, 1, 1), vec3d(1, 1, 1)), 0.0);

  FEFillHole::EdgeRing square;
  for (const vec3d& p : {vec3d(0, 0, 0), vec3d(1, 0, 0), vec3d(1, 1, 0), vec3d(0, 1, 0)}) square.add(0, p, vec3d());
  vec3d N = fh.RingNormal(square);
  EXPECT_NEAR(N.x, 0.0, 1e-12);
  EXPECT_NEAR(N.y, 0.0, 1e-12);
  EXPECT_NEAR(N.z, 1.0, 1e-12);
  EXPECT_EQ(fh.RingNormal(FEFillHole::EdgeRing()).Length(), 0.0);

  FEFillHole::EdgeRing ear;
  square.GetRightEar(3, 1, ear);
  EXPECT_EQ(ear.size(), 3);
  EXPECT_DOUBLE_EQ(ear.positions[0].y, 1.0);  // vertex 3, then 0, then 1
  EXPECT_DOUBLE_EQ(ear.positions[2].x, 1.0);
  square.GetLeftEar(3, 1, ear);
  EXPECT_EQ(ear.size(), 3);  // 1, 2, 3
  EXPECT_DOUBLE_EQ(ear.positions[1].y, 1.0);
}

TEST(FillHole, ConvexHolesGetNMinusTwoTrianglesOrientedLikeTheirNeighbours) {
  for (int n : {3, 4, 5, 7, 10, 11, 14}) {
    auto mesh = fromPoly(makePolygonAnnulus(n, 1.0, 1.0, 1.0));
    ASSERT_NE(mesh, nullptr);
    FEFillHole fh;
    FEFillHole::EdgeRing ring;
    ASSERT_TRUE(fh.FindEdgeRing(*mesh, 0, ring)) << n;  // node 0 lies on the hole
    ASSERT_EQ(ring.size(), n);
    std::vector<FEFillHole::FACE> tris;
    ASSERT_TRUE(fh.DivideRing(ring, tris)) << n;
    EXPECT_EQ(static_cast<int>(tris.size()), n - 2) << n;
    for (const auto& f : tris) EXPECT_GT(faceNormal(f).z, 0.0) << n;

    // the outer rim runs along its triangles' edges: its cap is wound the
    // other way, as the bottom of a closed pillow
    FEFillHole::EdgeRing outer;
    ASSERT_TRUE(fh.FindEdgeRing(*mesh, n, outer));
    EXPECT_EQ(outer.size(), n);
    std::vector<FEFillHole::FACE> otris;
    ASSERT_TRUE(fh.DivideRing(outer, otris));
    for (const auto& f : otris) EXPECT_LT(faceNormal(f).z, 0.0) << n;

    // both rings are closed: 2 (n - 2) triangles; what stays in the edge list
    // is the crease along the rim between the top and the bottom
    const int before = mesh->Elements();
    fh.FillAllHoles(mesh.get());
    EXPECT_EQ(mesh->Elements(), before + 2 * (n - 2)) << n;
    EXPECT_EQ(mesh->Edges(), n) << n;
    EXPECT_TRUE(consistentlyWound(*mesh)) << n;
  }
}

TEST(FillHole, OpenChainsAreLeftAlone) {
  // two triangles touching at node 2: four edges meet there, no chain closes
  FEMesh bowtie = makeTriMesh({{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0, 2, 0}, {1, 2, 0}}, {{0, 1, 2}, {2, 4, 3}});
  FEAutoMesher mesher;
  mesher.BuildMesh(&bowtie);
  FEFillHole fh;
  FEFillHole::EdgeRing ring;
  EXPECT_FALSE(fh.FindEdgeRing(bowtie, 0, ring));
  fh.FillAllHoles(&bowtie);
  EXPECT_EQ(bowtie.Elements(), 2);

  // a closed surface has no edges: nothing added, values reset, still rebuilt
  FEMesh closed = tetSurface();
  mesher.BuildMesh(&closed);
  closed.elementValues.assign(4, 3.0);
  fh.FillAllHoles(&closed);
  EXPECT_EQ(closed.Elements(), 4);
  EXPECT_EQ(closed.elementValues, std::vector<double>(4, 0.0));
  EXPECT_EQ(closed.Faces(), 4);
}

TEST(FillHole, TenVertexRingIsSearchedExhaustively) {
  FEFillHole fh;
  FEFillHole::EdgeRing ring = ellipseRing(10, 3.0, 1.0);
  std::vector<FEFillHole::FACE> best;
  ASSERT_TRUE(fh.DivideRing(ring, best));
  ASSERT_EQ(best.size(), 8u);
  const double q = fh.min_tri_quality(best);
  // no fan and no first-found division is better
  for (int apex = 0; apex < 10; ++apex) {
    std::vector<FEFillHole::FACE> fan;
    for (int k = 1; k < 9; ++k) {
      FEFillHole::FACE f;
      const int idx[3] = {apex, (apex + k) % 10, (apex + k + 1) % 10};
      for (int j = 0; j < 3; ++j) {
        f.nodes[j] = idx[j];
        f.positions[j] = ring.positions[idx[j]];
      }
      fan.push_back(f);
    }
    EXPECT_GE(q, fh.min_tri_quality(fan)) << apex;
  }
  std::vector<FEFillHole::FACE> first;
  ASSERT_TRUE(fh.DivideRing1(ring, first));
  EXPECT_EQ(first.size(), 8u);
  EXPECT_GE(q, fh.min_tri_quality(first));
  EXPECT_GT(q, 0.0);
}

TEST(FillHole, ElevenVertexRingSplitsGreedilyFromTheMiddleVertex) {
  FEFillHole fh;
  FEFillHole::EdgeRing ring = ellipseRing(11, 3.0, 1.0);
  // vertex floor(11/2) = 5 and the first vertex farthest from it
  int far = 0;
  double dmax = -1.0;
  for (int k = 0; k < 11; ++k) {
    double d = (ring.positions[k] - ring.positions[5]).SqrLength();
    if (d > dmax) {
      dmax = d;
      far = k;
    }
  }
  std::vector<FEFillHole::FACE> tris;
  ASSERT_TRUE(fh.DivideRing(ring, tris));
  EXPECT_EQ(tris.size(), 9u);
  EXPECT_TRUE(hasChord(tris, 5, far));
}

TEST(FillHole, ApplyFillsTheRingAtTheSelectedNode) {
  auto mesh = fromPoly(makePolygonAnnulus(6, 1.0, 1.0, 1.0));
  ASSERT_NE(mesh, nullptr);
  FEFillHole fh;
  fh.useDivideRing = true;
  fh.useAdvancingFront = false;
  EXPECT_EQ(fh.Apply(mesh.get()), nullptr);  // nothing selected

  mesh->Node(2).Select();
  std::unique_ptr<FEMesh> filled(fh.Apply(mesh.get()));
  ASSERT_NE(filled, nullptr);
  EXPECT_EQ(filled->Elements(), 12 + 4);
  EXPECT_EQ(mesh->Elements(), 12);
  EXPECT_EQ(filled->Edges(), 6);  // the outer ring stays open

  fh.useDivideRing = false;
  std::unique_ptr<FEMesh> filled1(fh.Apply(mesh.get()));
  ASSERT_NE(filled1, nullptr);
  EXPECT_EQ(filled1->Elements(), 16);
}

TEST(FillHole, AdvancingFrontStepAddsPointsInsideTheHole) {
  // square hole: corners of 90 degrees take one new node and two triangles.
  // From node 1 the walk follows the boundary edges (winding -1).
  auto mesh = fromPoly(makePolygonAnnulus(4, 1.0, 1.0, 1.0));
  ASSERT_NE(mesh, nullptr);
  mesh->Node(1).Select();
  FEFillHole fh;
  fh.useDivideRing = false;
  fh.useAdvancingFront = true;
  std::unique_ptr<FEMesh> step(fh.Apply(mesh.get()));
  ASSERT_NE(step, nullptr);
  ASSERT_EQ(step->Nodes(), mesh->Nodes() + 1);
  EXPECT_EQ(step->Elements(), mesh->Elements() + 2);
  const vec3d p = step->Node(mesh->Nodes()).position;
  // inside the square hole with corners (+-1, 0), (0, +-1)
  EXPECT_LT(std::fabs(p.x) + std::fabs(p.y), 1.0);
  EXPECT_NEAR(p.z, 0.0, 1e-9);
  for (int i = mesh->Elements(); i < step->Elements(); ++i) {
    const FEElement& e = step->ElementRef(i);
    vec3d r[3];
    for (int j = 0; j < 3; ++j) r[j] = step->Node(e.nodes[j]).position;
    EXPECT_GT(((r[1] - r[0]) ^ (r[2] - r[0])).z, 0.0);
  }
}
