/*
 * Runs the mesh repair tasks of FEFixMesh and the shell routines of FEMesh beneath them on small
 * surfaces and line chains. Each task returns a new mesh, held here by a unique_ptr, and several
 * tests also check that the input stayed as it was. Most inputs pass through the mesher first,
 * because winding, free edges and shell normals are read from the faces and neighbours it builds.
 */
#include <gtest/gtest.h>
#include <vtkPolyData.h>

#include <limits>
#include <memory>

#include "BridgeHelpers.h"
#include "Mesh/Repair/FEAutoMesher.h"
#include "Mesh/Repair/FEFixMesh.h"
#include "RepairMeshes.h"
#include "Support/RepairShapeMakers.h"
#include "Support/ShapeMakers.h"

using namespace repairtest;

namespace {

// Takes the mesh by value, so the caller's mesh stays without the built faces and edges.
FEMesh built(FEMesh m) {
  FEAutoMesher mesher;
  mesher.BuildMesh(&m);
  return m;
}

// six times the signed volume enclosed by a triangle surface
double signedVolume(FEMesh& m) {
  double v = 0.0;
  for (int i = 0; i < m.Elements(); ++i) {
    const FEElement& e = m.ElementRef(i);
    const vec3d& a = m.Node(e.nodes[0]).position;
    const vec3d& b = m.Node(e.nodes[1]).position;
    const vec3d& c = m.Node(e.nodes[2]).position;
    // One triangle's triple product with the origin. The parts outside the surface cancel only if
    // it is closed and consistently wound; outward winding gives a positive sum.
    v += a * (b ^ c);
  }
  return v;
}

std::vector<std::vector<int> > allElementNodes(const FEMesh& m) {
  std::vector<std::vector<int> > out;
  for (const FEElement& e : m.elementList) out.push_back(elementNodes(e));
  return out;
}

// the triangle (0,0,0), (1,0,0), (0,1,0) with thickness h and node normals n
FEMesh shellTriangle(double h, const vec3d& n) {
  // Thickness sits on the element and the normals on its face, so the face must exist first.
  // Overwriting the normals afterwards allows a direction that opposes the winding.
  FEMesh m = built(triangle());
  for (int j = 0; j < 3; ++j) {
    m.ElementRef(0).thickness[j] = h;
    m.Face(0).nodeNormals[j] = n;
  }
  return m;
}

// chain 0-1-2-3 of line elements with nodal thickness values 0.5, 0.5, 3, 3
FEMesh thicknessChain(double a, double b, double c, double d) {
  FEMesh m = makeMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, Line2, {{0, 1}, {1, 2}, {2, 3}});
  // Row i holds the values at both ends of line i, so lines that share a node agree there.
  const double h[3][2] = {{a, b}, {b, c}, {c, d}};
  for (int i = 0; i < 3; ++i) {
    m.ElementRef(i).thickness[0] = h[i][0];
    m.ElementRef(i).thickness[1] = h[i][1];
  }
  return m;
}

}  // namespace

TEST(FixMesh, ApplyRunsTheTaskOfItsCode) {
  FEMesh m = built(flatSquare());
  FEFixMesh fix;
  // The task codes run from 0 to 6; the values on either side of that range give null.
  for (int code : {7, -1}) {
    fix.SetTask(code);
    EXPECT_EQ(fix.Apply(&m), nullptr) << code;
  }
  for (int code = 0; code <= 6; ++code) {
    fix.SetTask(code);
    // Both results are kept alive together, otherwise the second could reuse the address of the
    // first and the comparison would mean nothing.
    std::unique_ptr<FEMesh> a(fix.Apply(&m));
    std::unique_ptr<FEMesh> b(fix.Apply(&m));
    ASSERT_NE(a, nullptr) << code;
    ASSERT_NE(b, nullptr) << code;
    EXPECT_NE(a.get(), b.get());
    EXPECT_NE(a.get(), &m);
  }
  EXPECT_EQ(m.Elements(), 2);
}

TEST(FixMesh, FixElementWindingMakesEveryPieceConsistent) {
  // every tenth triangle flipped, the first one kept
  auto poly = zorvane::test::reverseEveryNthCell(zorvane::test::makeUVSphere(10.0, 16), 10, 3);
  auto input = fromPoly(poly);
  ASSERT_NE(input, nullptr);
  // Taken before the call, to check both the winding kept by triangle 0 and that the input is not
  // modified.
  const auto before = allElementNodes(*input);
  ASSERT_FALSE(consistentlyWound(*input));

  std::unique_ptr<FEMesh> fixed(FEFixMesh().FixElementWinding(input.get()));
  ASSERT_NE(fixed, nullptr);
  EXPECT_TRUE(consistentlyWound(*fixed));
  EXPECT_EQ(elementNodes(fixed->ElementRef(0)), before[0]);
  EXPECT_GT(signedVolume(*fixed), 0.0);  // like triangle 0: outwards
  EXPECT_EQ(allElementNodes(*input), before);
  EXPECT_EQ(fixed->Faces(), fixed->Elements());  // rebuilt

  // a mesh with a quadrilateral is copied unchanged
  FEMesh mixed = makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, Quad4, {{0, 1, 2, 3}});
  mixed = built(mixed);
  std::unique_ptr<FEMesh> same(FEFixMesh().FixElementWinding(&mixed));
  EXPECT_EQ(allElementNodes(*same), allElementNodes(mixed));
}

TEST(FixMesh, RemoveNonManifoldElementsPeelsOneRing) {
  auto open = fromPoly(zorvane::test::makePolygonAnnulus(6));
  ASSERT_NE(open, nullptr);
  std::unique_ptr<FEMesh> peeled(FEFixMesh().RemoveNonManifoldElements(open.get()));
  EXPECT_EQ(peeled->Elements(), 0);  // every triangle of the ring has a free edge

  FEMesh closed = built(octahedron());
  // A closed surface has no free edge, so nothing is peeled off.
  std::unique_ptr<FEMesh> same(FEFixMesh().RemoveNonManifoldElements(&closed));
  EXPECT_EQ(allElementNodes(*same), allElementNodes(closed));
}

TEST(ShellTools, ShellJacobian) {
  FEMesh up = shellTriangle(1.0, vec3d(0, 0, 1));
  // The unit right triangle gives |a_r x a_s| = 1, times half the thickness is 0.5. Turning the
  // normals against the winding only changes the sign.
  EXPECT_DOUBLE_EQ(up.ShellJacobian(up.ElementRef(0)), 0.5);
  FEMesh down = shellTriangle(1.0, vec3d(0, 0, -1));
  EXPECT_DOUBLE_EQ(down.ShellJacobian(down.ElementRef(0)), -0.5);

  // no face in entry 0: nothing to extrude along
  down.ElementRef(0).faces[0] = -1;
  EXPECT_EQ(down.ShellJacobian(down.ElementRef(0)), 0.0);

  FEMesh line = makeMesh({{0, 0, 0}, {1, 0, 0}}, Line2, {{0, 1}});
  EXPECT_EQ(line.ShellJacobian(line.ElementRef(0)), 0.0);
  FEElement none;
  // A default element yields a huge positive value, so it does not look folded.
  EXPECT_EQ(line.ShellJacobian(none), 1e99);

  // a flat unit quad with thickness 2: the determinant is |a_r x a_s| * h / 2
  FEMesh quad = built(makeMesh({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, Quad4, {{0, 1, 2, 3}}));
  for (int j = 0; j < 4; ++j) quad.ElementRef(0).thickness[j] = 2.0;
  // Sides of length 2 over a parameter range of -1 to 1 give |a_r x a_s| = 1, and 1 * 2 / 2 = 1.
  EXPECT_DOUBLE_EQ(quad.ShellJacobian(quad.ElementRef(0)), 1.0);
}

TEST(ShellTools, FixinvertedElementsHalvesUntilTheShellNoLongerFolds) {
  FEMesh down = shellTriangle(1.0, vec3d(0, 0, -1));
  std::unique_ptr<FEMesh> fixed(FEFixMesh().FixinvertedElements(&down));
  ASSERT_NE(fixed, nullptr);
  for (int j = 0; j < 3; ++j) {
    // With reversed normals, halving never changes the sign. It ends at the smallest positive
    // double, where half the thickness rounds to zero and the Jacobian is no longer negative.
    EXPECT_EQ(fixed->ElementRef(0).thickness[j], std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(down.ElementRef(0).thickness[j], 1.0);
  }
  EXPECT_GE(fixed->ShellJacobian(fixed->ElementRef(0)), 0.0);

  // a shell that does not fold keeps its thickness; line elements are never halved
  FEMesh up = shellTriangle(1.0, vec3d(0, 0, 1));
  // The FEMesh method changes the mesh in place, unlike the FEFixMesh task above, which leaves its
  // input alone.
  up.FixinvertedElements();
  EXPECT_EQ(up.ElementRef(0).thickness[0], 1.0);
  FEMesh chain = thicknessChain(1, 1, 1, 1);
  chain.FixinvertedElements();
  EXPECT_EQ(chain.ElementRef(2).thickness[1], 1.0);
}

TEST(ShellTools, FixReferenceSurfaceMovesHalfTheThicknessAgainstTheNormal) {
  auto grid = fromPoly(zorvane::test::makeFlatSquare(3, 1.0));
  ASSERT_NE(grid, nullptr);
  for (FEElement& e : grid->elementList) {
    for (int j = 0; j < 3; ++j) e.thickness[j] = 2.0;
  }
  std::unique_ptr<FEMesh> moved(FEFixMesh().FixReferenceSurface(grid.get()));
  for (int i = 0; i < moved->Nodes(); ++i) {
    // The normals point to +z, so a thickness of 2 moves each node down by 1. Only z changes, and
    // the input grid stays at 0.
    EXPECT_NEAR(moved->Node(i).position.z, -1.0, 1e-12);
    EXPECT_DOUBLE_EQ(moved->Node(i).position.x, grid->Node(i).position.x);
    EXPECT_EQ(grid->Node(i).position.z, 0.0);
  }
}

TEST(ShellTools, InterpolateShellThickness) {
  FEMesh chain = thicknessChain(0.5, 0.5, 3, 3);
  FEFixMesh fix;
  fix.SetTask(6);
  // The threshold: values above it are replaced from neighbours below it. Node 2 takes 0.5 from
  // node 1, then node 3 takes it from node 2.
  fix.SetThickness(1.0);
  std::unique_ptr<FEMesh> out(fix.Apply(&chain));
  ASSERT_NE(out, nullptr);
  for (const FEElement& e : out->elementList) {
    EXPECT_DOUBLE_EQ(e.thickness[0], 0.5);
    EXPECT_DOUBLE_EQ(e.thickness[1], 0.5);
  }
  EXPECT_EQ(chain.ElementRef(2).thickness[1], 3.0);

  // nothing below the threshold to spread: the scan stops, values stay
  FEMesh high = thicknessChain(3, 3, 3, 3);
  // Every value exceeds 1, so there is no source to spread from, and the call must still end.
  high.InterpolateShellThickness(1.0);
  EXPECT_EQ(high.ElementRef(1).thickness[0], 3.0);
}
