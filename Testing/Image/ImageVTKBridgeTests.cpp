#include <gtest/gtest.h>

#include <vtkImageData.h>
#include <vtkMatrix3x3.h>

#include "Image/ImageVTKBridge.h"
#include "Support/ImageMakers.h"

namespace {

TEST(ImageVTKBridge, DeepCopyKeepsVoxelsExtentAndGeometry) {
  auto image = zorvane::test::makeIndexCodedImage({5, 4, 3}, {0.5, 1.0, 2.0}, {-3.0, 1.0, 2.0});
  // A padded image: its region starts below zero. A rotated direction is not carried.
  auto region = image->GetBufferedRegion();
  zorvane::FloatImage3::IndexType start = {{-2, 0, 1}};
  region.SetIndex(start);
  image->SetRegions(region);
  zorvane::FloatImage3::DirectionType direction;
  direction.Fill(0.0);
  direction[0][1] = direction[1][0] = direction[2][2] = 1.0;
  image->SetDirection(direction);

  auto copy = zorvane::copyITKImageToVTK(image);
  int extent[6];
  copy->GetExtent(extent);
  EXPECT_EQ(std::vector<int>(extent, extent + 6), (std::vector<int>{-2, 2, 0, 3, 1, 3}));
  EXPECT_EQ(copy->GetOrigin()[0], -3.0);
  EXPECT_EQ(copy->GetOrigin()[2], 2.0);
  EXPECT_EQ(copy->GetSpacing()[0], 0.5);
  EXPECT_EQ(copy->GetSpacing()[2], 2.0);
  EXPECT_TRUE(copy->GetDirectionMatrix()->IsIdentity());

  // Its own buffer: changing or dropping the ITK image leaves the copy as it was.
  const float* before = image->GetBufferPointer();
  const float value = before[1 + 5 * 2 + 20 * 1];
  image->GetBufferPointer()[1 + 5 * 2 + 20 * 1] = -7.0f;
  image = nullptr;
  EXPECT_NE(static_cast<float*>(copy->GetScalarPointer()), before);
  EXPECT_EQ(copy->GetScalarComponentAsFloat(-2 + 1, 2, 1 + 1, 0), value);
  EXPECT_EQ(value, 1.0f + 100.0f * 2 + 10000.0f * 1);

  EXPECT_THROW(zorvane::copyITKImageToVTK(nullptr), std::invalid_argument);
}

}  // namespace
