/*
 * Checks how FEMesh projects points onto edges, faces and whole surfaces, intersects rays with
 * faces, and looks up faces by element and nodes by part. The face tests use a triangle and a
 * square in the plane z = 0, so expected points can be read off the input. The arguments r and s
 * go in as a starting guess and come back as the result, which is why they are set again before a
 * new projection. The surface and lookup tests use the shared fixtures instead.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Mesh/Repair/FEAutoMesher.h"
#include "Mesh/Repair/FEMesh.h"
#include "RepairMeshes.h"

using namespace repairtest;

namespace {

// A tolerance of 0 demands exact equality, for results that must be a copy of an input.
void expectVec(const vec3d& v, double x, double y, double z, double tol = 1e-9) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

// Slots past the given nodes keep the -1 of a new face. The list must fit the nine slots of
// FEFace.
FEFace face(int kind, const std::vector<int>& nodes) {
  FEFace f;
  f.kind = kind;
  for (size_t j = 0; j < nodes.size(); ++j) f.nodes[j] = nodes[j];
  return f;
}

// nodes 0-2: the triangle (0,0,0), (1,0,0), (0,1,0); nodes 3-6: the square
// with corners (-1,-1,0), (1,-1,0), (1,1,0), (-1,1,0)
FEMesh projectionMesh() {
  // Holds nodes only; the tests describe their faces separately and pass them in.
  FEMesh m;
  const std::vector<vec3d> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  m.Create(static_cast<int>(p.size()), 0, 0, 0);
  for (size_t i = 0; i < p.size(); ++i) m.Node(static_cast<int>(i)).position = p[i];
  return m;
}

}  // namespace

TEST(MeshRepairProjection, ProjectToEdge) {
  FEMesh m;
  struct Case {
    vec3d p;
    double t;
    vec3d expected;
  };
  // The segment is 2 long and runs along x, so t is x / 2 limited to the range 0 to 1: x = 0.5
  // gives 0.25 and x = 3 gives 1.
  const Case cases[] = {
      {{3, 1, 0}, 1.0, {2, 0, 0}},   // beyond e2
      {{-1, 1, 0}, 0.0, {0, 0, 0}},  // before e1
      {{0.5, 4, 0}, 0.25, {0.5, 0, 0}},
  };
  for (const Case& c : cases) {
    double t = -7;
    vec3d q = m.ProjectToEdge(vec3d(0, 0, 0), vec3d(2, 0, 0), c.p, t);
    EXPECT_DOUBLE_EQ(t, c.t);
    expectVec(q, c.expected.x, c.expected.y, c.expected.z);
  }
  // a zero-length segment projects to its first end
  double t = -7;
  // The squared length is 0 here, so t can't come from a division by it.
  vec3d q = m.ProjectToEdge(vec3d(1, 2, 3), vec3d(1, 2, 3), vec3d(5, 5, 5), t);
  EXPECT_EQ(t, 0.0);
  expectVec(q, 1, 2, 3, 0);
}

TEST(MeshRepairProjection, ProjectToTriangleAndQuad) {
  FEMesh m = projectionMesh();
  FEFace tri = face(3, {0, 1, 2});
  // Two of these guesses lie outside the triangle; the result must not depend on where the search
  // starts.
  const double starts[][2] = {{0, 0}, {0.9, -3}, {5, 5}};
  for (const auto& s0 : starts) {
    double r = s0[0], s = s0[1];
    vec3d q = m.ProjectToFace(vec3d(0.25, 0.25, 5), tri, r, s);
    expectVec(q, 0.25, 0.25, 0);
    EXPECT_NEAR(r, 0.25, 1e-12);
    EXPECT_NEAR(s, 0.25, 1e-12);
  }
  double r = 0, s = 0;
  // The point lies to the left of the edge x = 0 and is pulled onto it. A negative r tells the
  // caller that the point was outside.
  vec3d q = m.ProjectToFace(vec3d(-1, 0.5, 0), tri, r, s);
  expectVec(q, 0, 0.5, 0);
  EXPECT_NEAR(s, 0.5, 1e-12);
  EXPECT_LT(r, 0);

  FEFace quad = face(4, {3, 4, 5, 6});
  r = s = 0;
  q = m.ProjectToFace(vec3d(3, 0, 1), quad, r, s);
  expectVec(q, 1, 0, 0);
  // This isn't the quad's own coordinate, which would be 0 here. For a point outside, s is the
  // position along the edge it was pulled to, from (1, -1) to (1, 1), and y = 0 is half way. r
  // keeps its out-of-range value.
  EXPECT_NEAR(s, 0.5, 1e-12);
  EXPECT_GT(r, 1);
  r = s = 0;
  q = m.ProjectToFace(vec3d(0.5, -0.5, 2), quad, r, s);
  expectVec(q, 0.5, -0.5, 0);
  EXPECT_NEAR(r, 0.5, 1e-9);
  EXPECT_NEAR(s, -0.5, 1e-9);
}

// Quadratic faces are projected through their corners; their unset mid-side
// slots are never read. Faces of other kinds return the point unchanged.
TEST(MeshRepairProjection, ProjectToFaceOfOtherKinds) {
  FEMesh m = projectionMesh();
  for (int kind : {6, 7}) {
    FEFace f = face(kind, {0, 1, 2, -1, -1, -1, -1});
    double r = 0, s = 0;
    vec3d q = m.ProjectToFace(vec3d(0.25, 0.25, 5), f, r, s);
    expectVec(q, 0.25, 0.25, 0);
    EXPECT_NEAR(r, 0.25, 1e-12);
  }
  for (int kind : {8, 9}) {
    FEFace f = face(kind, {3, 4, 5, 6, -1, -1, -1, -1, -1});
    double r = 0, s = 0;
    vec3d q = m.ProjectToFace(vec3d(3, 0, 1), f, r, s);
    expectVec(q, 1, 0, 0);
    EXPECT_NEAR(s, 0.5, 1e-12);
  }
  // a quadrilateral whose edge y0-y3 has zero length: a point beyond that edge
  // (r < -1) projects to its first end with s = 0, never to NaN
  FEMesh collapsed = projectionMesh();
  collapsed.Node(6).position = collapsed.Node(3).position;
  FEFace degenerate = face(4, {3, 4, 5, 6});
  // With the two corners merged, the mapping is singular along r = -1, so the search starts away
  // from it.
  double rd = -0.5, sd = 0;
  // Here x = r and y = -(1 - s) / 2 + r * (1 + s) / 2, so the point solves to r = -4, s = 0: -0.5
  // - 2 = -2.5.
  vec3d qd = collapsed.ProjectToFace(vec3d(-4, -2.5, 0), degenerate, rd, sd);
  EXPECT_LT(rd, -1);
  EXPECT_EQ(sd, 0.0);
  expectVec(qd, -1, -1, 0, 0);

  FEFace none;  // kind 0, all slots -1
  double r = 0.3, s = 0.4;
  vec3d q = m.ProjectToFace(vec3d(7, 8, 9), none, r, s);
  expectVec(q, 7, 8, 9, 0);
  EXPECT_EQ(r, 0.3);
  EXPECT_EQ(s, 0.4);
}

TEST(MeshRepairProjection, IntersectTriangleAndQuad) {
  FEMesh m = projectionMesh();
  vec3d tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  struct Case {
    vec3d r;
    bool hit;
  };
  // The hit test allows about 0.01 beyond the edge: 1.005 passes and 1.02 does not. The last ray
  // starts below the triangle and points away from it, yet it counts as a hit.
  const Case cases[] = {{{0.2, 0.2, 1}, true}, {{1.005, 0, 1}, true}, {{1.02, 0, 1}, false}, {{0.2, 0.2, -3}, true}};
  for (const Case& c : cases) {
    vec3d q(9, 9, 9);
    double g = 9;
    EXPECT_EQ(m.IntersectTri(tri, c.r, vec3d(0, 0, -1), q, g), c.hit) << c.r.x;
    expectVec(q, c.r.x, c.r.y, 0);  // written also on a miss
    // g is the signed distance along the ray, -3 for the last case. A caller who wants only hits
    // ahead of the origin has to check its sign.
    EXPECT_NEAR(g, c.r.z, 1e-12);
  }
  vec3d q(9, 9, 9);
  double g = 9;
  // The ray runs parallel to the plane, so there is no point to store and both outputs keep their
  // nines.
  EXPECT_FALSE(m.IntersectTri(tri, vec3d(0, 0, 1), vec3d(1, 0, 0), q, g));
  expectVec(q, 9, 9, 9, 0);
  EXPECT_EQ(g, 9);

  vec3d sq[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  EXPECT_TRUE(m.IntersectQuad(sq, vec3d(0, 0, 2), vec3d(0, 0, -1), q, g));
  expectVec(q, 0, 0, 0);
  EXPECT_NEAR(g, 2, 1e-12);
  EXPECT_TRUE(m.IntersectQuad(sq, vec3d(0.5, 0.75, 2), vec3d(0, 0, -1), q, g));
  expectVec(q, 0.5, 0.75, 0);
  EXPECT_FALSE(m.IntersectQuad(sq, vec3d(3, 0, 2), vec3d(0, 0, -1), q, g));

  FEFace ft = face(3, {0, 1, 2});
  EXPECT_TRUE(m.FindIntersection(ft, vec3d(0.2, 0.2, 1), vec3d(0, 0, -1), q, g));
  FEFace fq = face(4, {3, 4, 5, 6});
  EXPECT_TRUE(m.FindIntersection(fq, vec3d(-0.5, 0.5, 1), vec3d(0, 0, -1), q, g));
  expectVec(q, -0.5, 0.5, 0);
  // The ray passes through the corner triangle, but FindIntersection() does not handle this kind,
  // whereas ProjectToFace() does.
  FEFace f6 = face(6, {0, 1, 2, -1, -1, -1});
  q = vec3d(9, 9, 9);
  EXPECT_FALSE(m.FindIntersection(f6, vec3d(0.2, 0.2, 1), vec3d(0, 0, -1), q, g));
  expectVec(q, 9, 9, 9, 0);
}

TEST(MeshRepairProjection, ProjectToSurface) {
  FEMesh m = flatSquare();
  // The fixture is created without faces, and the projection depends on them.
  FEAutoMesher().BuildMesh(&m);
  // every face turned along n: p itself
  expectVec(m.ProjectToSurface(vec3d(0.9, 0.2, 5), vec3d(0, 0, 1)), 0.9, 0.2, 5, 0);
  // The answer is the nearest node, (1, 0, 0), not the foot of the perpendicular at (0.9, 0.2, 0).
  expectVec(m.ProjectToSurface(vec3d(0.9, 0.2, 5), vec3d(0, 0, -1)), 1, 0, 0, 0);
  // a tie goes to the lower-numbered node
  expectVec(m.ProjectToSurface(vec3d(0.5, 0, 5), vec3d(0, 0, -1)), 0, 0, 0, 0);
}

TEST(MeshRepairProjection, FindFaceAndNodesFromPart) {
  FEMesh t = twoTets(0, 2);
  FEFace g;
  // The second tetrahedron lists its nodes as 1, 3, 2, 4, so its face 3, local nodes 0, 2, 1,
  // consists of the same nodes 1, 2, 3.
  FEFace shared = t.ElementRef(0).GetFace(1);
  EXPECT_EQ(t.FindFace(&t.ElementRef(0), shared, g), 1);
  EXPECT_EQ(t.FindFace(&t.ElementRef(1), shared, g), 3);
  FEFace other = t.ElementRef(1).GetFace(0);  // (1, 3, 4) is not a face of element 0
  // g is overwritten even when nothing matches, so it is meaningful only if the result isn't -1.
  EXPECT_EQ(t.FindFace(&t.ElementRef(0), other, g), -1);
  EXPECT_EQ(g.kind, 3);  // the last face examined

  FEMesh s = flatSquare();
  // A shell element has no solid faces; its shell face is reported as face 0.
  FEFace sf = s.ElementRef(1).GetShellFace();
  EXPECT_EQ(s.FindFace(&s.ElementRef(1), sf, g), 0);
  EXPECT_EQ(s.FindFace(&s.ElementRef(0), sf, g), -1);

  // The 42 must disappear: the list is replaced, not extended. The part number is compared with
  // the element's groupId, and the nodes come back in ascending order although the element stores
  // 1, 3, 2, 4.
  std::vector<int> nodes = {42};
  t.FindNodesFromPart(2, nodes);
  EXPECT_EQ(nodes, (std::vector<int>{1, 2, 3, 4}));
  t.FindNodesFromPart(7, nodes);
  EXPECT_TRUE(nodes.empty());
}
