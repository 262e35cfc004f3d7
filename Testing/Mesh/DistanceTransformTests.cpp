// Mesh::toDistanceTransform answers the closest-point query of every voxel with the
// point-mesh distance tree; its images are those of the cell-locator form it replaced.

#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <string>

#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Support/LocatorDistanceTransform.h"
#include "Support/ShapeMakers.h"

using zorvane::Image;
using zorvane::Mesh;

namespace {

//! Voxels off the surface must agree within tolerance (0: bit for bit) and every voxel
//! must have the same sign. A voxel centre lying on the surface has distance 0 up to
//! rounding in both forms (some 1e-15, different in each); those only have to stay
//! below 1e-12.
void compareImages(const Image& actual, const Image& expected, double tolerance, const std::string& name) {
  ASSERT_EQ(actual.dims(), expected.dims()) << name;
  const size_t n = actual.getITKImage()->GetLargestPossibleRegion().GetNumberOfPixels();
  const float* a = actual.getITKImage()->GetBufferPointer();
  const float* b = expected.getITKImage()->GetBufferPointer();
  double worst = 0.0, worstOnSurface = 0.0;
  size_t signs = 0;
  for (size_t k = 0; k < n; k++) {
    const double difference = std::abs(double(a[k]) - double(b[k]));
    if (std::abs(b[k]) < 1e-12f) {
      worstOnSurface = std::max(worstOnSurface, std::abs(double(a[k])));
    } else {
      worst = std::max(worst, difference);
    }
    if (std::signbit(a[k]) != std::signbit(b[k])) signs++;
  }
  EXPECT_LE(worst, tolerance) << name;
  EXPECT_LT(worstOnSurface, 1e-12) << name;
  EXPECT_EQ(0u, signs) << name;
}

//! The six faces of the box [0, 4] x [0, 3] x [0, 2] as quads (outward).
vtkSmartPointer<vtkPolyData> quadBox() {
  auto points = vtkSmartPointer<vtkPoints>::New();
  for (int k = 0; k < 8; k++) points->InsertNextPoint(4.0 * (k & 1), 3.0 * ((k >> 1) & 1), 2.0 * ((k >> 2) & 1));
  const vtkIdType quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  for (const auto& q : quads) cells->InsertNextCell(4, q);
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(points);
  poly->SetPolys(cells);
  return poly;
}

}  // namespace

TEST(MeshToDistanceTransform, SameImageAsTheCellLocator) {
  struct Case {
    std::string name;
    vtkSmartPointer<vtkPolyData> surface;
    double spacing;
    unsigned padding;
    double tolerance;
  };
  const Case cases[] = {
      {"icosphere", zorvane::test::makeIcosphere(10.0, 3), 0.7, 3, 0.0},
      {"box", zorvane::test::makeTriangleBox(0, 0, 0, 10, 6, 4), 0.45, 4, 0.0},
      {"marching-cubes ellipsoid", zorvane::test::makeMarchingCubesEllipsoid(12, 8, 6, 1.0), 0.8, 2, 0.0},
      // Quads are searched as two triangles each.
      {"box of quads", quadBox(), 0.3, 3, 0.0},
  };
  for (const Case& c : cases) {
    const Mesh mesh(c.surface);
    const zorvane::PhysicalRegion region = mesh.boundingBox();
    const Mesh::PointType spacing(c.spacing);
    const itk::Size<3u> padding = {{c.padding, c.padding, c.padding}};
    Image reference;
    {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
      reference = zorvane::test::locatorDistanceTransform(mesh, region, spacing, padding);
    }
    for (int threads : {1, 8}) {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
      const Image dt = mesh.toDistanceTransform(region, spacing, padding);
      compareImages(dt, reference, c.tolerance, c.name + " on " + std::to_string(threads) + " threads");
    }
  }
}
