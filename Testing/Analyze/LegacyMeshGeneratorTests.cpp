/*
 * Checks the route from particle coordinates to a triangle surface: first the VTK filter that
 * samples a grid around a point set, then the generator that takes a flat coordinate vector and
 * returns poly data. The inputs are synthetic point sets with known bounds, radius or defects, so
 * the expected grid, distance or error can be worked out by hand. Two kinds of bad input are kept
 * apart: coordinates that are not finite give a null surface, while refused input gives an empty
 * surface and a VTK error.
 */
#include <gtest/gtest.h>
#include <vtkImageData.h>
#include <vtkIndent.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "Analyze/CustomSurfaceReconstructionFilter.h"
#include "Analyze/LegacyMeshGenerator.h"
#include "Support/MeshChecks.h"
#include "Support/PointSets.h"
#include "Support/VtkOutputCapture.h"

using namespace zorvane;

namespace {

//! Points on the ellipsoid with semi-axes (5, 10, 15): a bounding box of exactly 10 x 20 x 30
//! from (-5, -10, -15), its six extreme points included.
test::PointList boxedEllipsoid() {
  test::PointList points = test::fibonacciSpherePoints(120, 1.0);
  for (auto& p : points) {
    p = {5 * p[0], 10 * p[1], 15 * p[2]};
  }
  // Points spread over a sphere need not hit the ends of the axes, so the six extremes are
  // appended to make the bounds exact. With them the set has 120 + 6 = 126 points.
  for (const test::PointList::value_type& extreme : test::PointList{
           {5, 0, 0}, {-5, 0, 0}, {0, 10, 0}, {0, -10, 0}, {0, 0, 15}, {0, 0, -15}}) {
    points.push_back(extreme);
  }
  return points;
}

// The result has points but no cells. vtkPoints stores floats by default; 5, 10 and 15 survive
// that exactly, which the exact grid comparisons rely on.
vtkSmartPointer<vtkPolyData> pointSet(const test::PointList& points) {
  auto pts = vtkSmartPointer<vtkPoints>::New();
  for (const auto& p : points) pts->InsertNextPoint(p.data());
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(pts);
  return poly;
}

// Component j of point i goes to index 3i + j, so the y of point 2 is at index 7.
Eigen::VectorXd flatten(const test::PointList& points) {
  Eigen::VectorXd values(static_cast<Eigen::Index>(points.size() * 3));
  for (size_t i = 0; i < points.size(); i++) {
    for (int j = 0; j < 3; j++) values[static_cast<Eigen::Index>(i * 3 + j)] = points[i][j];
  }
  return values;
}

}  // namespace

TEST(CustomSurfaceReconstructionFilter, GridCoversTheWidenedBounds) {
  struct Case {
    double spacing;
    std::array<int, 3> dims;
  };
  // Each axis gets extent / spacing + 6 samples, starting three spacings below the minimum. For x
  // at spacing 2 that is 10 / 2 + 6 = 11 samples from -11 to 9, so the grid ends two spacings
  // above the maximum.
  for (const Case& c : {Case{1.0, {16, 26, 36}}, Case{2.0, {11, 16, 21}}}) {
    auto filter = vtkSmartPointer<CustomSurfaceReconstructionFilter>::New();
    filter->SetSampleSpacing(c.spacing);
    filter->SetInputData(pointSet(boxedEllipsoid()));
    filter->Update();
    vtkImageData* grid = filter->GetOutput();
    int dims[3];
    grid->GetDimensions(dims);
    double origin[3];
    grid->GetOrigin(origin);
    const double minimum[3] = {-5, -10, -15};
    for (int axis = 0; axis < 3; axis++) {
      EXPECT_EQ(dims[axis], c.dims[axis]) << "spacing " << c.spacing << " axis " << axis;
      EXPECT_DOUBLE_EQ(origin[axis], minimum[axis] - 3 * c.spacing);
      EXPECT_DOUBLE_EQ(grid->GetSpacing()[axis], c.spacing);
    }
  }
}

TEST(CustomSurfaceReconstructionFilter, EstimatedSpacingIsKept) {
  auto filter = vtkSmartPointer<CustomSurfaceReconstructionFilter>::New();
  // A spacing of 0 asks the filter to estimate one as the cube root of box volume per point, here
  // cbrt(6000 / 126), about 3.62.
  filter->SetSampleSpacing(0.0);
  const auto points = boxedEllipsoid();
  filter->SetInputData(pointSet(points));
  filter->Update();
  const double estimated = std::cbrt(10.0 * 20.0 * 30.0 / static_cast<double>(points.size()));
  EXPECT_DOUBLE_EQ(filter->GetSampleSpacing(), estimated);

  // The estimate has replaced the 0 in the property, so this larger and sparser sphere is sampled
  // with the old value instead of a new estimate.
  filter->SetInputData(pointSet(test::fibonacciSpherePoints(50, 40.0)));
  filter->Update();
  EXPECT_DOUBLE_EQ(filter->GetSampleSpacing(), estimated);
}

TEST(CustomSurfaceReconstructionFilter, PrintsItsProperties) {
  auto filter = vtkSmartPointer<CustomSurfaceReconstructionFilter>::New();
  std::ostringstream out;
  filter->PrintSelf(out, vtkIndent());
  EXPECT_NE(out.str().find("Neighborhood Size:5\n"), std::string::npos);
  EXPECT_NE(out.str().find("Sample Spacing:1\n"), std::string::npos);
  EXPECT_STREQ(filter->GetClassName(), "CustomSurfaceReconstructionFilter");
}

TEST(LegacyMeshGenerator, SurfacesASphereOfParticles) {
  LegacyMeshGenerator generator;
  auto surface = generator.buildMesh(flatten(test::fibonacciSpherePoints(256, 20.0)));
  ASSERT_NE(surface, nullptr);
  // An empty surface would pass the edge counts and the vertex loop, so the size is checked first.
  ASSERT_GT(surface->GetNumberOfPoints(), 1000);
  const auto edges = test::countEdges(surface);
  EXPECT_EQ(edges.border, 0);
  EXPECT_EQ(edges.nonManifold, 0);
  for (vtkIdType i = 0; i < surface->GetNumberOfPoints(); i++) {
    double p[3];
    surface->GetPoint(i, p);
    ASSERT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 20.0, 1.0) << "vertex " << i;
  }
}

TEST(LegacyMeshGenerator, TrailingValuesAreIgnored) {
  const Eigen::VectorXd whole = flatten(test::fibonacciSpherePoints(64, 10.0));
  Eigen::VectorXd extra(whole.size() + 2);
  // 64 points give 192 values, so the two extra ones cannot form a whole point. They lie far
  // outside the radius of 10, and would visibly change the surface if they were used.
  extra << whole, 100.0, -100.0;
  LegacyMeshGenerator generator;
  auto expected = generator.buildMesh(whole);
  auto actual = LegacyMeshGenerator().buildMesh(extra);
  ASSERT_NE(actual, nullptr);
  EXPECT_EQ(actual->GetNumberOfPoints(), expected->GetNumberOfPoints());
  EXPECT_LT(test::hausdorffDistance(actual, expected), 1e-9);
}

TEST(LegacyMeshGenerator, NonFiniteCoordinatesGiveNoSurface) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<int, double>> cases = {{0, nan}, {1, nan}, {1, inf}, {2, -inf}, {0, inf}};
  for (const auto& [coordinate, value] : cases) {
    Eigen::VectorXd points = flatten(test::fibonacciSpherePoints(32, 10.0));
    // Spoils one coordinate of the sixth point only; coordinate 2, for example, is index 17.
    points[3 * 5 + coordinate] = value;
    EXPECT_EQ(LegacyMeshGenerator().buildMesh(points), nullptr) << "coordinate " << coordinate << " = " << value;
  }
}

TEST(LegacyMeshGenerator, RefusedInputGivesAnEmptySurfaceAndAVtkError) {
  test::PointList flat;
  for (int i = 0; i < 10; i++) flat.push_back({double(i), double(i * i % 7), 0.0});
  struct Case {
    const char* name;
    Eigen::VectorXd points;
    double spacing;
    const char* error;
  };
  // At spacing 1 the far corners would need about 10006 samples per axis, some 10^12 in all. The
  // flat set has no extent in z, so its box volume and the estimated spacing are 0.
  const std::vector<Case> cases = {
      {"no points", Eigen::VectorXd(), 1.0, "No points to reconstruct"},
      {"far apart", flatten({{0, 0, 0}, {1e4, 0, 0}, {0, 1e4, 0}, {0, 0, 1e4}, {1e4, 1e4, 1e4}, {5e3, 5e3, 0}}), 1.0,
       "Sample grid too large"},
      {"flat, spacing estimated as 0", flatten(flat), 0.0, "Sample grid too large"},
  };
  for (const auto& c : cases) {
    test::VtkOutputCapture vtk;
    LegacyMeshGenerator generator;
    generator.setSampleSpacing(c.spacing);
    auto surface = generator.buildMesh(c.points);
    ASSERT_NE(surface, nullptr) << c.name;
    EXPECT_EQ(surface->GetNumberOfPoints(), 0) << c.name;
    EXPECT_TRUE(vtk.hasError(c.error)) << c.name << ": " << vtk.errors();
  }
}

TEST(LegacyMeshGenerator, SmoothingKeepsTheSurfaceNearTheSphere) {
  LegacyMeshGenerator generator;
  generator.setSmoothingAmount(10.5f);
  auto smoothed = generator.buildMesh(flatten(test::fibonacciSpherePoints(256, 20.0)));
  ASSERT_NE(smoothed, nullptr);
  ASSERT_GT(smoothed->GetNumberOfPoints(), 1000);
  const auto plain = LegacyMeshGenerator().buildMesh(flatten(test::fibonacciSpherePoints(256, 20.0)));
  // The lower bound shows that the smoothing amount has an effect at all; the upper one keeps the
  // result within 1 of the plain surface.
  EXPECT_GT(test::hausdorffDistance(smoothed, plain), 0.0);
  EXPECT_LT(test::hausdorffDistance(smoothed, plain), 1.0);
}
