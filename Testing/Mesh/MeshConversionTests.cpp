/*
 * Checks mesh comparison and the conversion of meshes to images by calling the library directly.
 * The comparison tests alter a copy of a mesh by a known amount, then check both the returned
 * verdict and the exact text printed, which a helper captures from the two output streams. The
 * conversion tests turn boxes and spheres into voxel grids and compare size, origin and single
 * voxel values with numbers worked out by hand. Distances are positive inside the surface and
 * negative outside.
 */
#include <gtest/gtest.h>
#include <itkImage.h>
#include <tbb/global_control.h>
#include <vtkCellArray.h>
#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "Image/GridSize.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Support/ShapeMakers.h"

namespace {

using zorvane::Image;
using zorvane::Mesh;
using PointType = Mesh::PointType;

// Copy of mesh with every vertex moved by (dx, 0, 0).
Mesh shifted(const Mesh& mesh, double dx) {
  // The copy must own its points. If it shared them, the original would move too and the
  // comparisons would find no difference.
  Mesh copy(mesh);
  vtkPoints* points = copy.polyData()->GetPoints();
  for (vtkIdType i = 0; i < points->GetNumberOfPoints(); i++) {
    double p[3];
    points->GetPoint(i, p);
    p[0] += dx;
    points->SetPoint(i, p);
  }
  // SetPoint does not mark the points as changed. Without this call VTK could return bounds cached
  // before the shift, and a centre derived from them would be out of date.
  points->Modified();
  return copy;
}

// Attaches a point field in which every component of every tuple holds the same value. The number
// of components is set before the number of tuples because the storage is sized from both.
void addField(Mesh& mesh, const std::string& name, int components, double value) {
  auto array = vtkSmartPointer<vtkDoubleArray>::New();
  array->SetNumberOfComponents(components);
  array->SetNumberOfTuples(mesh.numPoints());
  array->Fill(value);
  mesh.setField(name, array, Mesh::Point);
}

struct Output {
  std::string out, err;
};

// Runs call with both streams captured and hands back the printed text, while the verdict goes out
// through result. The call must not throw: the captures would stay open, and GoogleTest allows
// only one at a time per stream. Comparisons that are expected to throw are therefore called
// directly.
template <typename F>
Output captured(F&& call, bool& result) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  result = call();
  Output o;
  o.out = testing::internal::GetCapturedStdout();
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

// Takes voxel indices, not physical coordinates. They must lie inside the image, since GetPixel
// does not check them.
Image::PixelType voxel(const Image& image, int i, int j, int k) {
  Image::ImageType::IndexType index = {{i, j, k}};
  return image.getITKImage()->GetPixel(index);
}

TEST(MeshCompare, SameMeshAndShiftedCopies) {
  Mesh mesh(zorvane::test::makeIcosphere(10.0, 2));
  addField(mesh, "a", 1, 1.0);
  bool result = false;

  // An exact copy has to pass for a negative, a zero and a positive tolerance alike, and without
  // printing anything.
  for (double eps : {-1.0, 0.0, 0.5}) {
    const Output o = captured([&] { return mesh.compare(Mesh(mesh), eps); }, result);
    EXPECT_TRUE(result);
    EXPECT_EQ("", o.err + o.out);
  }

  // 0.005 passes the centre test (0.01) but not the centre of mass (0.001).
  Output o = captured([&] { return mesh.compare(shifted(mesh, 0.005)); }, result);
  EXPECT_FALSE(result);
  EXPECT_EQ("coms differ!\n", o.err);
  // A shift of 0.02 exceeds the limits for both the centre and the centre of mass, yet only the
  // centre is reported: the comparison ends at the first difference.
  o = captured([&] { return mesh.compare(shifted(mesh, 0.02)); }, result);
  EXPECT_FALSE(result);
  EXPECT_EQ("centers differ!\n", o.err);

  // Points within 0.011 are equal; beyond, the first vertex is printed with 8 decimals.
  o = captured([&] { return mesh.compareAllPoints(shifted(mesh, 0.005)); }, result);
  EXPECT_TRUE(result);
  o = captured([&] { return mesh.compareAllPoints(shifted(mesh, 0.02)); }, result);
  EXPECT_FALSE(result);
  // All vertices were shifted, so the first mismatch is at point 0. This message is expected on
  // standard output, unlike the centre messages above.
  const PointType p = mesh.getPoint(0);
  char expected[200];
  snprintf(expected, sizeof(expected), "0th points not equal ([%0.8f, %0.8f, %0.8f], [%0.8f, %0.8f, %0.8f])\n", p[0],
           p[1], p[2], p[0] + 0.02, p[1], p[2]);
  EXPECT_EQ(expected, o.out);
}

TEST(MeshCompare, CountsFacesAndInvalidMeshes) {
  Mesh a(zorvane::test::makeIcosphere(10.0, 2));
  Mesh b(zorvane::test::makeIcosphere(10.0, 1));
  bool result = true;
  Output o = captured([&] { return a.compareAllPoints(b); }, result);
  EXPECT_FALSE(result);
  EXPECT_EQ("meshes differ in number of points", o.err);

  // Same vertices, one face with its corners rotated.
  Mesh c(a);
  auto ids = vtkSmartPointer<vtkIdList>::New();
  // Copies the corner ids of face 1 into ids, so they still hold the old order after the face is
  // replaced and can be used for the expected message.
  c.polyData()->GetCellPoints(1, ids);
  // Rotating (a, b, c) to (b, c, a) describes the same triangle with the same orientation.
  // compareAllFaces still has to call it different, because it compares corner by corner.
  const vtkIdType rotated[3] = {ids->GetId(1), ids->GetId(2), ids->GetId(0)};
  c.polyData()->GetPolys()->ReplaceCellAtId(1, 3, rotated);
  o = captured([&] { return a.compareAllFaces(c); }, result);
  EXPECT_FALSE(result);
  const std::string expected = "1th face not equal ([ " + std::to_string(ids->GetId(0)) + " " +
                               std::to_string(ids->GetId(1)) + " " + std::to_string(ids->GetId(2)) + " ], [ " +
                               std::to_string(rotated[0]) + " " + std::to_string(rotated[1]) + " " +
                               std::to_string(rotated[2]) + " ])\n";
  EXPECT_EQ(expected, o.out);

  // Moving out of c is the way to get an invalid mesh here; the three comparisons below use c on
  // purpose after the move.
  Mesh moved(std::move(c));
  EXPECT_THROW(a.compareAllPoints(c), std::invalid_argument);
  EXPECT_THROW(a.compareAllFaces(c), std::invalid_argument);
  try {
    a.compareAllFields(c);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ("Invalid meshes", e.what());
  }
}

TEST(MeshCompare, Fields) {
  Mesh a(zorvane::test::makeIcosphere(10.0, 1));
  // Copied before the fields are added, so that each mesh gets an array of its own and can be
  // given different values.
  Mesh b(a);
  addField(a, "x", 1, 1.0);
  addField(b, "x", 1, 1.0);
  bool result = false;

  // eps <= 0 means within 1e-5, eps > 0 means within eps.
  struct Case {
    double a, b, eps;
    bool equal;
  };
  // The first pair differs by 0.000008, within 1e-5; the second by 0.0001, which fails at eps 0
  // but passes at 0.001. With eps -1 the limit is again 1e-5, so 1.0 and 1.1 differ, while 0.5
  // accepts them. All other entries are 1.0 on both sides, so a mismatch is always reported at
  // index 2.
  for (const Case& c : {Case{1.000001, 1.000009, 0.0, true}, Case{1.0, 1.0001, 0.0, false},
                        Case{1.000001, 1.000009, 0.001, true}, Case{1.0, 1.0001, 0.001, true},
                        Case{1.0, 1.1, -1.0, false}, Case{1.0, 1.1, 0.5, true}}) {
    a.setFieldValue("x", 2, c.a);
    b.setFieldValue("x", 2, c.b);
    const Output o = captured([&] { return a.compareField(b, "x", "", c.eps); }, result);
    EXPECT_EQ(c.equal, result) << c.a << " vs " << c.b << " eps " << c.eps;
    if (!c.equal) {
      char expected[100];
      snprintf(expected, sizeof(expected), "2th values not equal (%0.8f != %0.8f)\n", c.a, c.b);
      EXPECT_EQ(expected, o.out);
    }
  }

  // Both fields have one tuple per point, but three components against one, so the total number of
  // values differs.
  addField(a, "v3", 3, 0.0);
  addField(b, "v1", 1, 0.0);
  Output o = captured([&] { return a.compareField(b, "v3", "v1", 0.0); }, result);
  EXPECT_FALSE(result);
  EXPECT_EQ("Fields are not the same size\n", o.err);

  // {x, v3} against {x, v1}: same count, different names.
  o = captured([&] { return a.compareAllFields(b); }, result);
  EXPECT_FALSE(result);
  EXPECT_EQ("Both meshes don't have v3 field\n", o.err);

  // v3 is still missing from b, but the counts now differ too and only that is reported: the count
  // is checked before the names.
  addField(b, "extra", 1, 0.0);
  o = captured([&] { return a.compareAllFields(b); }, result);
  EXPECT_EQ("Mesh have different number of fields\n", o.err);

  // The geometry is identical, so compare gets as far as the fields and adds its own line after
  // the one from the field comparison.
  o = captured([&] { return a.compare(b); }, result);
  EXPECT_FALSE(result);
  EXPECT_EQ("Mesh have different number of fields\nfields differ\n", o.err);
}

TEST(MeshToImage, CubeIsOneInside) {
  Mesh cube(zorvane::test::makeTriangleBox(0, 0, 0, 10, 10, 10));
  PointType unit(1.0);
  // A default region stands for the mesh's own bounding box, so 10 units at spacing 1 give 10
  // voxels per axis, starting at the box's corner.
  const Image image = cube.toImage(zorvane::PhysicalRegion(), unit);
  EXPECT_EQ(zorvane::Dims({{10, 10, 10}}), image.dims());
  EXPECT_EQ(PointType(0.0), image.origin());
  double sum = 0.0;
  for (int k = 0; k < 10; k++)
    for (int j = 0; j < 10; j++)
      for (int i = 0; i < 10; i++) sum += voxel(image, i, j, k);
  // 10 * 10 * 10 voxels that are all 1 add up to 1000, so a single missed voxel would show.
  EXPECT_EQ(1000.0, sum);

  // A larger region: ones inside the cube only.
  zorvane::PhysicalRegion region(PointType(-2.0), PointType(12.0));
  const Image padded = cube.toImage(region, unit);
  EXPECT_EQ(zorvane::Dims({{14, 14, 14}}), padded.dims());
  EXPECT_EQ(0.0f, voxel(padded, 0, 0, 0));
  // The grid starts at -2, so voxel 7 sits at 5 on each axis, the middle of the cube, and voxel 0
  // lies outside it.
  EXPECT_EQ(1.0f, voxel(padded, 7, 7, 7));
}

TEST(MeshToImage, BoxDimensionsRoundUp) {
  Mesh box(zorvane::test::makeTriangleBox(0, 0, 0, 10, 20, 30.5));
  const Image image = box.toImage();
  // 30.5 units need 31 voxels at the default spacing of 1; rounding down would cut off the top of
  // the box.
  EXPECT_EQ(zorvane::Dims({{10, 20, 31}}), image.dims());
  // A spacing larger than the extent gives one voxel.
  PointType spacing;
  spacing[0] = 50;
  spacing[1] = 1;
  spacing[2] = 1;
  // 10 / 50 = 0.2 is rounded up to 1, so the grid does not become empty along x.
  EXPECT_EQ(1u, box.toImage(zorvane::PhysicalRegion(), spacing).dims()[0]);
}

TEST(MeshToDistanceTransform, CubeSignsAndGeometry) {
  Mesh cube(zorvane::test::makeTriangleBox(0, 0, 0, 10, 10, 10));
  // The padding is counted in voxels and added on both sides: 10 + 2 * 1 = 12 per axis, with the
  // origin one voxel before the cube at -1.
  const Image dt = cube.toDistanceTransform(zorvane::PhysicalRegion(), PointType(1.0), {{1, 1, 1}});
  EXPECT_EQ(zorvane::Dims({{12, 12, 12}}), dt.dims());
  EXPECT_EQ(PointType(-1.0), dt.origin());

  // Voxel (6, 6, 6) sits at (5, 5, 5), the cube's centre.
  EXPECT_NEAR(5.0, voxel(dt, 6, 6, 6), 1e-5);
  // Voxel (0, 6, 6) sits at (-1, 5, 5): one unit outside.
  EXPECT_NEAR(-1.0, voxel(dt, 0, 6, 6), 1e-5);
  // Corner voxel at (-1, -1, -1): sqrt(3) outside.
  EXPECT_NEAR(-std::sqrt(3.0), voxel(dt, 0, 0, 0), 1e-5);
  // Inside near a face: (2, 5, 5) is 2 from the face x = 0.
  EXPECT_NEAR(2.0, voxel(dt, 3, 6, 6), 1e-5);
}

TEST(MeshToDistanceTransform, SameResultOnAnyThreadCount) {
  Mesh sphere(zorvane::test::makeIcosphere(10.0, 3));
  PointType spacing(0.75);
  Image one, many;
  {
    // The limit holds only while this object lives. The braces end it before the second run, which
    // may then use as many threads as TBB allows.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    one = sphere.toDistanceTransform(zorvane::PhysicalRegion(), spacing, {{2, 2, 2}});
  }
  many = sphere.toDistanceTransform(zorvane::PhysicalRegion(), spacing, {{2, 2, 2}});
  ASSERT_EQ(one.dims(), many.dims());
  const size_t n = one.getITKImage()->GetLargestPossibleRegion().GetNumberOfPixels();
  const float* a = one.getITKImage()->GetBufferPointer();
  const float* b = many.getITKImage()->GetBufferPointer();
  for (size_t k = 0; k < n; k++) {
    // Exact equality is intended: how the work is split among threads must not change even the
    // last bit.
    ASSERT_EQ(a[k], b[k]) << k;
  }
  // Positive inside, negative outside: the centre is about the radius.
  const auto dims = many.dims();
  // Halving the voxel counts lands near the sphere's centre, not exactly on it, which is why the
  // check below asks for more than 9 and not for 10.
  Image::ImageType::IndexType centre = {{static_cast<long>(dims[0] / 2), static_cast<long>(dims[1] / 2),
                                         static_cast<long>(dims[2] / 2)}};
  EXPECT_GT(many.getITKImage()->GetPixel(centre), 9.0);
  EXPECT_LT(voxel(many, 0, 0, 0), 0.0f);
}

TEST(MeshToImages, SpacingIsCheckedFirst) {
  Mesh cube(zorvane::test::makeTriangleBox(0, 0, 0, 10, 10, 10));
  // NaN compares false with everything, so a plain "<= 0" test would let it pass. It has to be
  // refused like the other two.
  for (double bad : {0.0, -1.0, std::nan("")}) {
    PointType spacing(1.0);
    // Only the y spacing is bad, so a check of the first axis alone would not be enough.
    spacing[1] = bad;
    for (int which = 0; which < 2; which++) {
      try {
        if (which == 0) {
          cube.toImage(zorvane::PhysicalRegion(), spacing);
        } else {
          cube.toDistanceTransform(zorvane::PhysicalRegion(), spacing);
        }
        FAIL() << bad;
      } catch (const std::invalid_argument& e) {
        EXPECT_STREQ("Spacing cannot b <= 0", e.what());
      }
    }
  }
}

TEST(MeshToDistanceTransform, ZeroExtentWithoutPaddingIsRefused) {
  // A flat square has no extent along z: without padding the grid would be empty,
  // which later image operations cannot take; with padding it has voxels.
  Mesh flat(zorvane::test::makeFlatSquare(4, 4.0));
  try {
    flat.toDistanceTransform(zorvane::PhysicalRegion(), PointType(1.0), {{0, 0, 0}});
    FAIL() << "an empty grid was made";
  } catch (const zorvane::GridSizeError& e) {
    EXPECT_STREQ("the image would be empty", e.what());
  }
  const Image padded = flat.toDistanceTransform(zorvane::PhysicalRegion(), PointType(1.0), {{1, 1, 1}});
  // No extent plus one voxel of padding on each side leaves 0 + 2 = 2 voxels along z.
  EXPECT_EQ(2u, padded.dims()[2]);
}

}  // namespace
