#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "BridgeHelpers.h"
#include "Mesh/Repair/FEAreaCoverage.h"
#include "Mesh/Repair/FEAutoMesher.h"
#include "RepairMeshes.h"
#include "Support/ShapeMakers.h"

using namespace repairtest;

namespace {

// triangulated unit square at height z, facing +z (or -z when flipped)
std::shared_ptr<FEMesh> square(double z, bool flip, double shift = 0.0) {
  std::unique_ptr<FEMesh> m = fromPoly(zorvane::test::makeFlatSquare(4, 1.0));
  for (FENode& n : m->nodeList) {
    n.position.z = z;
    n.position.x += shift;
  }
  if (flip) {
    for (FEElement& e : m->elementList) std::swap(e.nodes[1], e.nodes[2]);
  }
  FEAutoMesher mesher;
  mesher.BuildMesh(m.get());
  return std::shared_ptr<FEMesh>(m.release());
}

int covered(const std::vector<double>& v) {
  int c = 0;
  for (double x : v) {
    EXPECT_TRUE(x == 0.0 || x == 1.0);
    c += (x == 1.0);
  }
  return c;
}

// one large triangle through (0, 0, 1), tilted about the x axis so that its
// normal makes `deg` degrees with -z
std::shared_ptr<FEMesh> tiltedTriangle(double deg) {
  const double a = deg * 3.141592653589793 / 180.0;
  // in-plane directions: x, and (0, cos a, sin a) - normal (0, sin a, -cos a)
  vec3d c(0, 0, 1), u(1, 0, 0), v(0, std::cos(a), std::sin(a));
  FEMesh m = makeTriMesh({c - u * 5.0 - v * 5.0, c + v * 5.0, c + u * 5.0 - v * 5.0}, {{0, 1, 2}});
  FEAutoMesher mesher;
  mesher.BuildMesh(&m);
  return std::make_shared<FEMesh>(m);
}

}  // namespace

TEST(AreaCoverage, FacingSquaresAreCovered) {
  auto bottom = square(0.0, false);
  FEAreaCoverage facing;
  std::vector<double> r = facing.Apply(bottom, square(1.0, true));
  ASSERT_EQ(r.size(), 25u);
  EXPECT_EQ(covered(r), 25);

  FEAreaCoverage sameWay;
  EXPECT_EQ(covered(sameWay.Apply(bottom, square(1.0, false))), 0);

  // nothing to hit: one zero per node
  FEAreaCoverage empty;
  std::vector<double> none = empty.Apply(bottom, std::make_shared<FEMesh>());
  EXPECT_EQ(none.size(), 25u);
  EXPECT_EQ(covered(none), 0);
}

TEST(AreaCoverage, AngleThresholdBoundsTheCosine) {
  // a single node with normal +z (one triangle of the first mesh lying flat)
  FEMesh probe = makeTriMesh({{0, 0, 0}, {0.001, 0, 0}, {0, 0.001, 0}}, {{0, 1, 2}});
  FEAutoMesher mesher;
  mesher.BuildMesh(&probe);
  auto first = std::make_shared<FEMesh>(probe);
  struct Case {
    double deg;
    double threshold;
    bool hit;
  };
  for (const Case& c : {Case{45, 0.5, true}, Case{70, 0.5, false}, Case{70, 0.0, true}, Case{0, 0.99, true}}) {
    FEAreaCoverage cov;
    cov.SetAngleThreshold(c.threshold);
    EXPECT_EQ(cov.GetAngleThreshold(), c.threshold);
    std::vector<double> r = cov.Apply(first, tiltedTriangle(c.deg));
    EXPECT_EQ(r[0], c.hit ? 1.0 : 0.0) << c.deg << " " << c.threshold;
  }
}

TEST(AreaCoverage, BackIntersectionsAndSearchRadius) {
  // the second square lies 1.0 behind the first (normals -z) and faces it
  auto front = square(0.0, true);
  auto behind = square(1.0, false);
  struct Case {
    bool back;
    double radius;
    int covered;
  };
  for (const Case& c : {Case{false, 0.0, 0}, Case{true, 0.0, 25}, Case{true, 0.5, 0}, Case{true, 1.5, 25}}) {
    FEAreaCoverage cov;
    cov.AllowBackIntersection(c.back);
    cov.SetBackSearchRadius(c.radius);
    EXPECT_EQ(cov.AllowBackIntersection(), c.back);
    EXPECT_EQ(cov.GetBackSearchRadius(), c.radius);
    EXPECT_EQ(covered(cov.Apply(front, behind)), c.covered) << c.back << " " << c.radius;
  }
}

TEST(AreaCoverage, QuadsCountWhateverTheirOrientationAndLooseNodesStayZero) {
  auto bottom = square(0.0, false);
  for (bool flip : {false, true}) {
    FEMesh q = makeMesh({{-1, -1, 2}, {2, -1, 2}, {2, 2, 2}, {-1, 2, 2}}, Quad4,
                        {flip ? std::vector<int>{0, 3, 2, 1} : std::vector<int>{0, 1, 2, 3}});
    FEAutoMesher mesher;
    mesher.BuildMesh(&q);
    FEAreaCoverage cov;
    EXPECT_EQ(covered(cov.Apply(bottom, std::make_shared<FEMesh>(q))), 25) << flip;
  }

  // a node of the first mesh on no face gets 0
  FEMesh withLoose = makeTriMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.2, 0.2, 0}}, {{0, 1, 2}});
  FEAutoMesher mesher;
  mesher.BuildMesh(&withLoose);
  FEAreaCoverage cov;
  std::vector<double> r = cov.Apply(std::make_shared<FEMesh>(withLoose), square(1.0, true, -0.5));
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0], 1.0);
  EXPECT_EQ(r[3], 0.0);
}
