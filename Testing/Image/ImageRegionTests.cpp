/*
 * Checks how voxel indices map to physical positions, and that padding, cropping and clipping
 * respect that mapping. The resizing tests copy a coded image, change the copy, then compare its
 * size, origin and start index with worked values. Because the voxel values are distinct, a shared
 * helper can look up old voxels in the result by physical position, so a shift shows up even when
 * the index box was renumbered. That lookup relies on the index/physical conversions, which have
 * their own tests here.
 */
#include <gtest/gtest.h>
#include <itkImageRegionIterator.h>
#include <vtkPlane.h>

#include <cmath>

#include "ImageTestUtils.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

//! 10 x 10 x 10 image with distinct voxel values, spacing (1, 0.5, 2), origin (1, 2, 3).
Image cube() { return Image(makeIndexCodedImage({10, 10, 10}, {1.0, 0.5, 2.0}, {1.0, 2.0, 3.0})); }

//! Every voxel of `before` is found with its value at its old physical position in
//! `after`, when that position is still inside `after`; returns how many were found.
size_t expectVoxelsKeptInPlace(const Image& before, const Image& after) {
  size_t kept = 0;
  forEachVoxel(before, [&](const Coord& c, float v) {
    const Point3 p = before.logicalToPhysical(c);
    // The conversion below does no bounds check, so removed voxels must be skipped here. They are
    // skipped silently: with no overlap nothing is compared, so callers have to check the returned
    // count.
    if (after.isInside(p)) {
      EXPECT_EQ(at(after, after.physicalToLogical(p)), v);
      kept++;
    }
  });
  return kept;
}

}  // namespace

TEST(ImageRegion, BoundingBoxes) {
  const Image image = cube();
  EXPECT_EQ(image.logicalBoundingBox(), IndexRegion(idx(0, 0, 0), idx(9, 9, 9)));
  // Corners are voxel centres, not outer voxel faces: the upper one is (1 + 9 * 1, 2 + 9 * 0.5, 3
  // + 9 * 2).
  EXPECT_EQ(image.physicalBoundingBox(), PhysicalRegion(pt(1, 2, 3), pt(10, 6.5, 21)));

  Image seg(Dims{{10, 10, 10}});
  seg.getITKImage()->FillBuffer(0.0f);
  EXPECT_EQ(seg.physicalBoundingBox(0.5f), PhysicalRegion());  // empty: min 1e9, max -1e9
  seg.getITKImage()->SetPixel(idx(2, 3, 4), 0.5f);              // equal to the isovalue counts
  seg.getITKImage()->SetPixel(idx(6, 5, 7), 1.0f);
  // Just below the isovalue; if it counted, the upper corner would move to (9, 9, 9).
  seg.getITKImage()->SetPixel(idx(9, 9, 9), 0.4999f);
  EXPECT_EQ(seg.physicalBoundingBox(0.5f), PhysicalRegion(pt(2, 3, 4), pt(6, 5, 7)));
}

TEST(ImageRegion, IndexPhysicalConversions) {
  const Image image = cube();
  forEachVoxel(image, [&](const Coord& c, float) { ASSERT_EQ(image.physicalToLogical(image.logicalToPhysical(c)), c); });
  // halfway between two voxel centres goes to the higher index
  EXPECT_EQ(image.physicalToLogical(pt(1 + 3.5, 2 + 0.25, 3 + 1.0)), idx(4, 1, 1));
  EXPECT_EQ(image.physicalToLogical(pt(-100, 2, 3)), idx(-101, 0, 0));  // no bounds check

  const IndexRegion r(idx(1, 2, 3), idx(4, 5, 6));
  const PhysicalRegion p = image.logicalToPhysical(r);
  // Lower corner: 1 + 1 * 1 = 2, 2 + 2 * 0.5 = 3, 3 + 3 * 2 = 9.
  EXPECT_EQ(p, PhysicalRegion(pt(2, 3, 9), pt(5, 4.5, 15)));
  EXPECT_EQ(image.physicalToLogical(p), r);
}

TEST(ImageRegion, IsInsideUpToHalfAVoxel) {
  const Image image = cube();
  const Point3 last = image.logicalToPhysical(idx(9, 9, 9));
  struct Case {
    unsigned axis;
    double offsetInVoxels;
    bool inside;
  };
  for (const Case c : {Case{0, 0.0, true}, Case{0, 0.49, true}, Case{0, 0.5, false}, Case{1, 0.499, true},
                       Case{1, 0.5, false}, Case{2, 0.49999, true}, Case{2, 0.75, false}}) {
    Point3 p = last;
    // Offsets scale with the spacing, so half a voxel is 0.5, 0.25 or 1.0 physical units depending
    // on the axis. Exactly half is already outside, in line with halves rounding up to index 10.
    p[c.axis] += c.offsetInVoxels * image.spacing()[c.axis];
    EXPECT_EQ(image.isInside(p), c.inside) << c.axis << " " << c.offsetInVoxels;
  }
}

TEST(ImageRegion, IteratorVisitsXFastest) {
  Image image(Dims{{3, 4, 5}});
  float n = 0;
  // n ends as the number of voxels visited, and each voxel holds its visit order: a row of 3
  // precedes (0, 1, 0), a slice of 3 * 4 = 12 precedes (0, 0, 1).
  for (auto it = image.iterator(); !it.IsAtEnd(); ++it) it.Set(n++);
  EXPECT_EQ(n, 60.0f);
  EXPECT_EQ(at(image, idx(1, 0, 0)), 1.0f);
  EXPECT_EQ(at(image, idx(0, 1, 0)), 3.0f);
  EXPECT_EQ(at(image, idx(0, 0, 1)), 12.0f);
}

TEST(ImagePad, ConstantPaddingKeepsOriginAndVoxelPositions) {
  const Image before = cube();
  Image image = before;
  image.pad(2, -7.0f);
  EXPECT_EQ(image.dims(), (Dims{{14, 14, 14}}));
  EXPECT_EQ(image.origin(), before.origin());
  // The origin stays the position of index 0, so the added layers get negative indices; resetting
  // the start to 0 without moving the origin would shift every voxel.
  EXPECT_EQ(image.getITKImage()->GetLargestPossibleRegion().GetIndex(), idx(-2, -2, -2));
  EXPECT_EQ(expectVoxelsKeptInPlace(before, image), 1000u);
  EXPECT_EQ(at(image, idx(-2, 0, 0)), -7.0f);
  EXPECT_EQ(at(image, idx(11, 11, 11)), -7.0f);

  Image perAxis = before;
  perAxis.pad(1, 0, 3, 0.0f);
  // Counts apply to both sides of an axis: 10 + 2 * 1 = 12 and 10 + 2 * 3 = 16.
  EXPECT_EQ(perAxis.dims(), (Dims{{12, 10, 16}}));
  EXPECT_EQ(expectVoxelsKeptInPlace(before, perAxis), 1000u);
}

TEST(ImagePad, RegionForms) {
  struct Case {
    IndexRegion region;
    Dims dims;
    Coord start;
  };
  // The result covers the union of image and region: a region inside the image changes nothing,
  // and x from -3 to 5 joined with 0 to 9 gives 13 voxels.
  const Case cases[] = {
      {IndexRegion(idx(2, 2, 2), idx(7, 7, 7)), Dims{{10, 10, 10}}, idx(0, 0, 0)},
      {IndexRegion(idx(-3, 0, 0), idx(5, 5, 5)), Dims{{13, 10, 10}}, idx(-3, 0, 0)},
      {IndexRegion(idx(0, -1, 0), idx(12, 9, 10)), Dims{{13, 11, 11}}, idx(0, -1, 0)},
  };
  for (auto c : cases) {
    const Image before = cube();
    Image image = before;
    const IndexRegion given = c.region;
    image.pad(c.region, 1.0f);
    EXPECT_EQ(c.region, given);  // the region is not changed
    EXPECT_EQ(image.dims(), c.dims);
    EXPECT_EQ(image.getITKImage()->GetLargestPossibleRegion().GetIndex(), c.start);
    EXPECT_EQ(image.origin(), before.origin());
    EXPECT_EQ(expectVoxelsKeptInPlace(before, image), 1000u);
  }
}

TEST(ImagePad, NegativeCountsRemoveVoxelsInPlace) {
  struct Case {
    int x, y, z;
    Dims dims;
    Coord firstKept;  // old index of the new first voxel
  };
  const Case cases[] = {
      {-2, -2, -2, Dims{{6, 6, 6}}, idx(2, 2, 2)},
      {-1, 0, 3, Dims{{8, 10, 16}}, idx(1, 0, -3)},  // pads z first, then removes along x
      {-4, -4, -4, Dims{{2, 2, 2}}, idx(4, 4, 4)},
  };
  for (const auto& c : cases) {
    const Image before = cube();
    Image image = before;
    image.pad(c.x, c.y, c.z, 0.0f);
    EXPECT_EQ(image.dims(), c.dims);
    // Unlike pure padding, removal restarts the indices at 0 and moves the origin instead. For
    // (-1, 0, 3) the origin becomes (2, 2, -3).
    EXPECT_EQ(image.getITKImage()->GetLargestPossibleRegion().GetIndex(), idx(0, 0, 0));
    EXPECT_EQ(image.origin(), before.logicalToPhysical(c.firstKept));
    size_t expected = 1;
    // Padded axes are capped at 10 because added voxels have no counterpart in the old image: the
    // mixed case expects 8 * 10 * 10 = 800.
    for (unsigned i = 0; i < 3; i++) expected *= std::min<size_t>(10, c.dims[i]);
    EXPECT_EQ(expectVoxelsKeptInPlace(before, image), expected);
  }

  Image image = cube();
  const auto data = image.getITKImage();
  // Five voxels off each side of ten leaves exactly none, the first count that is refused.
  EXPECT_EQ(invalidArgument([&] { image.pad(-5, 0, 0, 0.0f); }),
            "Invalid padding: no voxels would remain along an axis");
  EXPECT_EQ(invalidArgument([&] { image.pad(-6); }), "Invalid padding: no voxels would remain along an axis");
  // The same ITK image object must still be held after a refused call.
  EXPECT_EQ(image.getITKImage(), data);
}

TEST(ImageCrop, CropsToTheIntersection) {
  const Image before = cube();
  {
    Image image = before;
    image.crop(image.physicalBoundingBox());
    EXPECT_EQ(image.dims(), before.dims());
    EXPECT_EQ(image.origin(), before.origin());
    EXPECT_EQ(maxDifference(before, image), 0.0);
  }
  {
    // partly outside: x from index 6 on, y up to index 3, z whole
    Image image = before;
    // x = 7 is index 6, leaving 6 to 9; y = 3.5 is index 3, leaving 0 to 3. That makes 4 * 4 * 10
    // = 160 voxels.
    image.crop(PhysicalRegion(pt(7, -50, -50), pt(100, 3.5, 100)));
    EXPECT_EQ(image.dims(), (Dims{{4, 4, 10}}));
    EXPECT_EQ(image.origin(), pt(7, 2, 3));
    EXPECT_EQ(image.getITKImage()->GetLargestPossibleRegion().GetIndex(), idx(0, 0, 0));
    EXPECT_EQ(expectVoxelsKeptInPlace(before, image), 160u);
  }
  {
    // padding grows the index box by voxels
    Image image = before;
    // The box spans indices (3, 2, 2) to (5, 4, 4), three per axis; one more on each side gives
    // five, starting at (2, 1, 1).
    image.crop(PhysicalRegion(pt(4, 3, 7), pt(6, 4, 11)), 1);
    EXPECT_EQ(image.dims(), (Dims{{5, 5, 5}}));
    EXPECT_EQ(image.origin(), pt(3, 2.5, 5));
  }
  const std::string message = "Invalid region specified (it may lie outside physical bounds of image).";
  for (const PhysicalRegion& bad : {PhysicalRegion(pt(20, 20, 30), pt(30, 30, 40)),   // wholly outside
                                    PhysicalRegion(pt(1, 2, 3), pt(10, 6.5, 3)),       // one plane of the box
                                    PhysicalRegion()}) {                               // empty
    Image image = before;
    const auto data = image.getITKImage();
    EXPECT_EQ(invalidArgument([&] { image.crop(bad); }), message);
    EXPECT_EQ(image.getITKImage(), data);
  }
  Image image = before;
  // The region itself is valid here, but the padding is not clipped to the image: indices -1 to 10
  // leave the grid, and the error is ITK's own rather than std::invalid_argument.
  EXPECT_THROW(image.crop(image.physicalBoundingBox(), 1), itk::ExceptionObject);
}

TEST(ImageClip, SetsVoxelsBehindThePlane) {
  // 4.0 runs through the voxel centres of x index 3, which must be kept; 4.5 falls between
  // centres, so index 3 is overwritten too.
  for (double c : {4.0, 4.5}) {
    const Image before = cube();
    Image image = before;
    image.clip(makePlane(pt(c, 0, 0), vec(1, 0, 0)), -1.0f);
    forEachVoxel(image, [&](const Coord& i, float v) {
      const double x = image.logicalToPhysical(i)[0];
      EXPECT_EQ(v, x < c ? -1.0f : at(before, i)) << c << " " << x;
    });
  }
  // the normal need not be unit length; it chooses the kept side
  Image image = cube();
  image.clip(makePlane(pt(0, 0, 11), vec(0, 0, -5)), 0.5f);
  EXPECT_EQ(at(image, idx(0, 0, 3)), 30000.0f);
  EXPECT_EQ(at(image, idx(0, 0, 4)), 40000.0f);  // z = 11: on the plane, kept
  EXPECT_EQ(at(image, idx(0, 0, 5)), 0.5f);      // z = 13: behind the reversed normal

  // The length check has a tolerance: a normal of length 1e-4 is refused as zero, not just an
  // exact zero vector.
  EXPECT_EQ(invalidArgument([&] { image.clip(makePlane(pt(0, 0, 0), vec(0, 1e-4, 0)), 0.0f); }),
            "Invalid clipping plane (zero length normal)");
}
