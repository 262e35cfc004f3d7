#include <gtest/gtest.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Support/EigenMeshes.h"
#include "Mesh/IsotropicRemesher.h"
#include "Support/MeshChecks.h"
#include "Support/ShapeMakers.h"

namespace zorvane {
namespace {

using test::countEdges;
using test::countNonManifoldVertices;

double fractionAbove(const std::vector<double>& values, double threshold) {
  if (values.empty()) {
    return 0.0;
  }
  return std::count_if(values.begin(), values.end(), [&](double v) { return v > threshold; }) /
         static_cast<double>(values.size());
}

// A closed sphere remeshed uniformly: about N vertices, a closed oriented manifold of
// genus 0, well-shaped triangles and close to the input surface.
TEST(IsotropicRemesherTests, SphereGivesClosedIsotropicMesh) {
  auto sphere = test::makeUVSphere(10.0, 64);
  for (int target : {100, 500, 2000}) {
    SCOPED_TRACE(target);
    auto result = IsotropicRemesher::remesh(sphere, target, 0.0);
    const vtkIdType n = result->GetNumberOfPoints();
    EXPECT_NEAR(n, target, 0.1 * target);

    const auto edges = countEdges(result);
    EXPECT_EQ(edges.border, 0);
    EXPECT_EQ(edges.nonManifold, 0);
    EXPECT_EQ(edges.misoriented, 0);
    EXPECT_EQ(countNonManifoldVertices(result), 0);
    EXPECT_EQ(n - edges.total + result->GetNumberOfCells(), 2);  // Euler characteristic of a sphere

    EXPECT_GE(fractionAbove(test::minTriangleAngles(result), 20.0), 0.95);
    const double meanEdge = test::meanEdgeLength(result);
    EXPECT_LT(test::hausdorffDistance(result, sphere), 0.5 * meanEdge);

    // Every output vertex lies on the sphere of radius 10 up to a small fraction of an edge.
    for (vtkIdType i = 0; i < n; i++) {
      double p[3];
      result->GetPoint(i, p);
      EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 10.0, 0.1 * meanEdge);
    }
  }
}

TEST(IsotropicRemesherTests, OutputIsDeterministic) {
  auto sphere = test::makeIcosphere(10.0, 4);
  auto a = IsotropicRemesher::remesh(sphere, 300, 0.5);
  auto b = IsotropicRemesher::remesh(sphere, 300, 0.5);
  Eigen::MatrixXd Va, Vb;
  Eigen::MatrixXi Fa, Fb;
  test::polyDataToMatrices(a, Va, Fa);
  test::polyDataToMatrices(b, Vb, Fb);
  EXPECT_EQ(Va, Vb);
  EXPECT_EQ(Fa, Fb);
}

// On an ellipsoid with semi-axes (20, 10, 10) the curvature is largest at the tips
// x = +-20 and smallest around the waist x = 0: with adaptivity the edges near the
// tips become shorter than those at the waist, and more so than without it.
TEST(IsotropicRemesherTests, AdaptivityRefinesWhereCurvatureIsHigh) {
  auto ellipsoid = test::makeEllipsoidMesh(20.0, 10.0, 10.0, 5);
  auto tipToWaistRatio = [](vtkPolyData* mesh) {
    double tip = 0, waist = 0;
    int numTip = 0, numWaist = 0;
    for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); c++) {
      auto* cell = mesh->GetCell(c);
      double a[3], b[3];
      mesh->GetPoint(cell->GetPointId(0), a);
      mesh->GetPoint(cell->GetPointId(1), b);
      const double len = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                   (a[2] - b[2]) * (a[2] - b[2]));
      const double x = std::abs(0.5 * (a[0] + b[0]));
      if (x > 17.0) {
        tip += len;
        numTip++;
      } else if (x < 4.0) {
        waist += len;
        numWaist++;
      }
    }
    return (tip / numTip) / (waist / numWaist);
  };
  auto uniform = IsotropicRemesher::remesh(ellipsoid, 1000, 0.0);
  auto adaptive = IsotropicRemesher::remesh(ellipsoid, 1000, 2.0);
  const double uniformRatio = tipToWaistRatio(uniform);
  const double adaptiveRatio = tipToWaistRatio(adaptive);
  EXPECT_NEAR(uniformRatio, 1.0, 0.15);
  EXPECT_LT(adaptiveRatio, 0.85);
  EXPECT_LT(adaptiveRatio, uniformRatio - 0.15);

  const auto edges = countEdges(adaptive);
  EXPECT_EQ(edges.border + edges.nonManifold + edges.misoriented, 0);
  EXPECT_NEAR(adaptive->GetNumberOfPoints(), 1000, 100);
}

// Degenerate requests give a valid mesh: finite coordinates, face ids in range.
TEST(IsotropicRemesherTests, TinyClusterCountsStayValid) {
  auto sphere = test::makeUVSphere(10.0, 32);
  for (int target : {-5, 0, 1, 2, 3, 4, 10}) {
    SCOPED_TRACE(target);
    auto result = IsotropicRemesher::remesh(sphere, target, 1.0);
    const vtkIdType n = result->GetNumberOfPoints();
    EXPECT_GE(n, 1);
    EXPECT_LE(n, std::max(target, 1));
    for (vtkIdType i = 0; i < n; i++) {
      double p[3];
      result->GetPoint(i, p);
      EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
    }
    for (vtkIdType c = 0; c < result->GetNumberOfCells(); c++) {
      auto* cell = result->GetCell(c);
      ASSERT_EQ(cell->GetNumberOfPoints(), 3);
      for (int k = 0; k < 3; k++) {
        EXPECT_GE(cell->GetPointId(k), 0);
        EXPECT_LT(cell->GetPointId(k), n);
      }
    }
  }
}

// An open surface keeps a border but no non-manifold spot; separate components each
// get their share of the clusters; quads are triangulated first.
TEST(IsotropicRemesherTests, OpenMultiPartAndQuadInputs) {
  {
    auto result = IsotropicRemesher::remesh(test::makeHemisphere(10.0, 24, 64), 400, 0.0);
    const auto edges = countEdges(result);
    EXPECT_GT(edges.border, 0);
    EXPECT_EQ(edges.nonManifold, 0);
    EXPECT_EQ(edges.misoriented, 0);
    EXPECT_EQ(countNonManifoldVertices(result), 0);
    EXPECT_NEAR(result->GetNumberOfPoints(), 400, 40);
  }
  {
    auto result = IsotropicRemesher::remesh(test::makeTwoSpheres(10.0, 4, 30.0), 400, 0.0);
    int left = 0, right = 0;
    for (vtkIdType i = 0; i < result->GetNumberOfPoints(); i++) {
      (result->GetPoint(i)[0] < 0 ? left : right)++;
    }
    EXPECT_NEAR(left, 200, 20);
    EXPECT_NEAR(right, 200, 20);
    const auto edges = countEdges(result);
    EXPECT_EQ(edges.border + edges.nonManifold + edges.misoriented, 0);
  }
  {
    auto result = IsotropicRemesher::remesh(test::makeQuadBox(10.0, 10.0, 10.0), 200, 0.0);
    const auto edges = countEdges(result);
    EXPECT_EQ(edges.border + edges.nonManifold + edges.misoriented, 0);
    EXPECT_NEAR(result->GetNumberOfPoints(), 200, 20);
    EXPECT_LT(test::hausdorffDistance(result, test::makeQuadBox(10.0, 10.0, 10.0)),
              0.5 * test::meanEdgeLength(result));
  }
}

// The matrix interface skips faces with repeated or out-of-range ids and returns
// an empty result when no valid face is left.
TEST(IsotropicRemesherTests, MatrixInterfaceIgnoresInvalidFaces) {
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  test::polyDataToMatrices(test::makeIcosphere(10.0, 3), V, F);
  Eigen::MatrixXi withBad(F.rows() + 2, 3);
  withBad << F, 0, 0, 1, 0, 1, static_cast<int>(V.rows());
  IsotropicRemesher::Options options;
  options.numClusters = 100;
  const auto result = IsotropicRemesher::remesh(V, withBad, options);
  EXPECT_NEAR(result.points.rows(), 100, 10);
  EXPECT_GE(result.faces.minCoeff(), 0);
  EXPECT_LT(result.faces.maxCoeff(), result.points.rows());

  Eigen::MatrixXi onlyBad(1, 3);
  onlyBad << 0, 0, 1;
  const auto empty = IsotropicRemesher::remesh(V, onlyBad, options);
  EXPECT_EQ(empty.points.rows(), 0);
  EXPECT_EQ(empty.faces.rows(), 0);
}

// Marching-cubes surfaces carry many thin triangles whose normals jitter around the
// true surface normal; small clusters on them must still give an unfolded mesh:
// every output triangle faces the way the input surface faces near it, and on these
// convex shapes every vertex has a small positive angle defect (a folded triangle
// shows as a defect of either sign close to 1).
TEST(IsotropicRemesherTests, MarchingCubesInputGivesNoFoldedTriangles) {
  struct Case {
    const char* name;
    vtkSmartPointer<vtkPolyData> input;
    std::vector<int> targets;
  };
  const std::vector<Case> cases = {
      {"ellipsoid", test::makeMarchingCubesEllipsoid(12.0, 9.0, 7.0), {500, 1000, 1500, 2000}},
      {"sphere", test::makeMarchingCubesEllipsoid(10.0, 10.0, 10.0), {500, 1500, 2000}},
      {"uv sphere", test::makeUVSphere(10.0, 64), {100, 2000}},
  };
  for (const Case& c : cases) {
    for (int target : c.targets) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(target));
      auto result = IsotropicRemesher::remesh(c.input, target, 0.0);
      EXPECT_NEAR(result->GetNumberOfPoints(), target, 0.1 * target);
      EXPECT_EQ(test::countFacesAgainstSurface(result, c.input), 0);
      const auto defects = test::angleDefects(result);
      const auto [lo, hi] = std::minmax_element(defects.begin(), defects.end());
      EXPECT_GT(*lo, -0.05);
      EXPECT_LT(*hi, 0.3);
    }
  }
}

}  // namespace
}  // namespace zorvane
