// Image::toMesh: iso-surfaces of images as meshes.

#include <gtest/gtest.h>
#include <vtkPolyData.h>

#include <cmath>
#include <limits>

#include "Image/Image.h"
#include "Support/ExceptionText.h"
#include "Support/ImageMakers.h"
#include "Mesh/Mesh.h"
#include "Support/MeshChecks.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

Coord idx(long x, long y, long z) { return Coord{{x, y, z}}; }

Vector vec(double x, double y, double z) { return makeVector({x, y, z}); }

//! Largest |r - 1| over the mesh vertices, r the ellipsoidal radius about centre.
double worstEllipsoidError(const Mesh& mesh, const Point3& centre, std::array<double, 3> semiAxes) {
  double worst = 0.0;
  for (int i = 0; i < mesh.numPoints(); i++) {
    const auto p = mesh.getPoint(i);
    double r = 0.0;
    for (unsigned k = 0; k < 3; k++) r += std::pow((p[k] - centre[k]) / semiAxes[k], 2);
    worst = std::max(worst, std::fabs(std::sqrt(r) - 1.0));
  }
  return worst;
}

}  // namespace

TEST(ImageToMesh, BinarySphereGivesAClosedSurface) {
  // radius 10 voxels at spacing 0.5 around voxel (15, 15, 15), origin (1, 2, 3)
  Image sphere(makeEllipsoidSegmentation({31, 31, 31}, {0.5, 0.5, 0.5}, {10, 10, 10}, {1, 2, 3}));
  const Point3 centre = sphere.logicalToPhysical(idx(15, 15, 15));

  Mesh mesh = sphere.toMesh(0.5);
  ASSERT_GT(mesh.numPoints(), 100);
  const EdgeCounts edges = countEdges(mesh.polyData());
  EXPECT_EQ(edges.border, 0);
  EXPECT_EQ(edges.nonManifold, 0);
  // in physical coordinates: within a voxel of the 5-unit sphere
  EXPECT_LT(worstEllipsoidError(mesh, centre, {5, 5, 5}), 0.1);

  // nothing crosses 2 in a 0/1 image: an empty mesh, no error
  EXPECT_EQ(sphere.toMesh(2.0).numPoints(), 0);
  // a NaN or infinite isovalue is no level at all (it gave an empty mesh without a word)
  for (float iso : {std::numeric_limits<float>::quiet_NaN(), HUGE_VALF, -HUGE_VALF}) {
    EXPECT_EQ(invalidArgument([&] { sphere.toMesh(iso); }),
              "Unable to convert the image to a mesh: the isovalue is not a finite number")
        << iso;
  }
}

TEST(ImageToMesh, PaddedImageKeepsPhysicalPositions) {
  // after padding the region starts below 0; the surface must not move
  Image sphere(makeEllipsoidSegmentation({21, 21, 21}, {1, 1, 1}, {6, 6, 6}));
  const Mesh before = sphere.toMesh(0.5);
  sphere.pad(4, 0.0f);
  const Mesh after = sphere.toMesh(0.5);
  ASSERT_EQ(before.numPoints(), after.numPoints());
  const auto a = before.boundingBox();
  const auto b = after.boundingBox();
  for (unsigned i = 0; i < 3; i++) {
    EXPECT_NEAR(a.min[i], b.min[i], 1e-9);
    EXPECT_NEAR(a.max[i], b.max[i], 1e-9);
  }
}

// The grooming chain turns an ellipsoid segmentation into a smooth signed distance
// whose zero surface is a closed mesh on the ellipsoid.
TEST(ImageToMesh, GroomingChainGivesASmoothDistance) {
  // semi-axes 20, 15, 8 voxels at spacing (1, 1, 2): 20, 15, 16 physical
  Image image(makeEllipsoidSegmentation());
  const Point3 centre = image.logicalToPhysical(idx(0, 0, 0)) + vec(31.5, 23.5, 39.0);
  image.isolate().closeHoles(0);
  image.crop(image.physicalBoundingBox(0.5), 0);
  image.pad(5, 0.0f);
  image.antialias(100, 0.01, 3).computeDT(0).gaussianBlur(1);

  // antialias keeps the segmentation's sense (positive inside) and computeDT keeps the
  // sign: positive inside, negative outside, in physical units (the nearest surface
  // point is 15 away along y; the fast marching and the blur take a little off)
  EXPECT_NEAR(image.evaluate(centre), 15.0, 2.5);
  const Point3 corner = image.logicalToPhysical(image.getITKImage()->GetLargestPossibleRegion().GetIndex());
  EXPECT_LT(image.evaluate(corner), 0.0f);

  Mesh mesh = image.toMesh(0);
  ASSERT_GT(mesh.numPoints(), 100);
  const EdgeCounts edges = countEdges(mesh.polyData());
  EXPECT_EQ(edges.border, 0);
  EXPECT_EQ(edges.nonManifold, 0);
  EXPECT_LT(worstEllipsoidError(mesh, centre, {20, 15, 16}), 0.1);
}
