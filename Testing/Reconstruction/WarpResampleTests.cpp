/*
 * Checks that resampling an image through a thin-plate spline moves its content by a known vector,
 * and that one thread gives the same bytes as the default thread count. A linear ramp image is
 * warped twice with one transform fitted to shifted landmarks. The two buffers are compared first,
 * then the voxels away from the border are compared with the ramp at the shifted position.
 */
#include <gtest/gtest.h>

#include <itkImageRegionIteratorWithIndex.h>
#include <itkMultiThreaderBase.h>

#include <cstring>

#include "Alignment/Transforms/itkKernelTransform2.h"
#include "Image/Image.h"
#include "Support/PointSets.h"

namespace {

using zorvane::Image;
using TPS = itk::ThinPlateSplineKernelTransform2<double, 3>;

// f = x + 2y - z at every voxel centre of a 24^3 grid with unit spacing.
double ramp(const TPS::InputPointType& p) { return p[0] + 2.0 * p[1] - p[2]; }

Image rampImage() {
  auto image = Image::ImageType::New();
  Image::ImageType::RegionType region;
  region.SetSize({{24, 24, 24}});
  image->SetRegions(region);
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<Image::ImageType> it(image, region);
  // Allocate() does not initialise the pixels, so the loop has to write each voxel of the region.
  for (; !it.IsAtEnd(); ++it) {
    TPS::InputPointType p;
    image->TransformIndexToPhysicalPoint(it.GetIndex(), p);
    it.Set(static_cast<float>(ramp(p)));
  }
  return Image(image);
}

// A warp moving image content by v: the resampler looks up the input at T(p) = p - v.
TPS::Pointer contentShift(const double v[3]) {
  auto sources = TPS::PointSetType::New();
  auto targets = TPS::PointSetType::New();
  auto sourcePoints = TPS::PointSetType::PointsContainer::New();
  auto targetPoints = TPS::PointSetType::PointsContainer::New();
  unsigned id = 0;
  for (const auto& p : zorvane::test::separatedRandomPoints(40, 12.0, 3.0, 17)) {
    TPS::InputPointType s;
    TPS::InputPointType t;
    for (unsigned r = 0; r < 3; r++) {
      s[r] = p[r] + 11.5;  // around the grid's centre
      t[r] = s[r] - v[r];
    }
    // Landmarks pair up by identifier: both inserts use the same id, and only the second one
    // advances it.
    sourcePoints->InsertElement(id, s);
    targetPoints->InsertElement(id++, t);
  }
  sources->SetPoints(sourcePoints);
  targets->SetPoints(targetPoints);
  auto transform = TPS::New();
  transform->SetStiffness(1e-10);
  transform->SetSourceLandmarks(sources);
  transform->SetTargetLandmarks(targets);
  return transform;
}

TEST(KernelTransformResample, TranslationWarpMovesTheContentOnAnyThreadCount) {
  const double v[3] = {1.5, -2.0, 0.75};
  auto transform = contentShift(v);

  Image warped = rampImage();
  warped.applyTransform(transform.GetPointer());

  const auto savedThreads = itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
  itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(1);
  Image single = rampImage();
  single.applyTransform(transform.GetPointer());
  // The default is global to the process, so it is put back for the tests that run after this one.
  itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(savedThreads);

  const auto* a = warped.getITKImage()->GetBufferPointer();
  const auto* b = single.getITKImage()->GetBufferPointer();
  const size_t count = warped.getITKImage()->GetBufferedRegion().GetNumberOfPixels();
  ASSERT_EQ(count, single.getITKImage()->GetBufferedRegion().GetNumberOfPixels());
  EXPECT_EQ(std::memcmp(a, b, count * sizeof(float)), 0);

  // Inside (where p - v stays on the grid) the content is the ramp moved by v.
  auto image = warped.getITKImage();
  itk::ImageRegionIteratorWithIndex<Image::ImageType> it(image, image->GetBufferedRegion());
  size_t checked = 0;
  for (; !it.IsAtEnd(); ++it) {
    const auto index = it.GetIndex();
    bool inside = true;
    // Indices 3 to 20 keep the lookup on the grid: x goes down to 3 - 1.5 = 1.5 and y up to 20 + 2
    // = 22, within 0 to 23. That leaves 18 voxels per axis.
    for (unsigned r = 0; r < 3; r++) inside = inside && index[r] >= 3 && index[r] <= 20;
    if (!inside) continue;
    TPS::InputPointType p;
    image->TransformIndexToPhysicalPoint(index, p);
    for (unsigned r = 0; r < 3; r++) p[r] -= v[r];
    // At index (3, 3, 3) the lookup point is (1.5, 5, 2.25), so the expected value is 1.5 + 10 -
    // 2.25 = 9.25.
    EXPECT_NEAR(it.Get(), ramp(p), 1e-4) << index;
    checked++;
  }
  EXPECT_EQ(checked, 18u * 18u * 18u);
}

}  // namespace
