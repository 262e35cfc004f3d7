// Filters of Image: each runs one ITK filter (or a short chain) with fixed settings
// over the current voxels and takes its output as the new pixel data; the grid
// (dims, origin, spacing, direction) stays as it was. A filter that throws leaves
// the image unchanged. The level-set filters live in ImageLevelSetFilters.cpp and
// the smoothing filters in ImageSmoothingFilters.cpp, so that the three compile in
// parallel.

#include <itkBinaryFillholeImageFilter.h>
#include <itkBinaryThresholdImageFilter.h>
#include <itkCastImageFilter.h>
#include <itkClampImageFilter.h>
#include <itkConnectedComponentImageFilter.h>
#include <itkImage.h>
#include <itkIntensityWindowingImageFilter.h>
#include <itkRelabelComponentImageFilter.h>
#include <itkThresholdImageFilter.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "Image/Image.h"

namespace zorvane {

namespace {

// Single-precision machine epsilon; sums with it are taken in float on purpose.
constexpr Image::PixelType FLT_EPS = std::numeric_limits<Image::PixelType>::epsilon();

}  // namespace

Image& Image::binarize(PixelType minVal, PixelType maxVal, PixelType innerVal, PixelType outerVal) {
  using FilterType = itk::BinaryThresholdImageFilter<ImageType, ImageType>;
  auto filter = FilterType::New();
  filter->SetInput(itkImage_);
  // in float: a voxel equal to minVal is outside (for |minVal| < 2), one equal to maxVal inside
  const PixelType lower = minVal + FLT_EPS;
  filter->SetLowerThreshold(lower);
  filter->SetUpperThreshold(maxVal);
  filter->SetInsideValue(innerVal);
  filter->SetOutsideValue(outerVal);
  filter->Update();
  replacePixelData(filter->GetOutput());
  return *this;
}

Image& Image::extractLabel(const PixelType label) {
  return binarize(label - FLT_EPS, label + FLT_EPS, 1.0, 0.0);
}

Image& Image::closeHoles(const PixelType foreground) {
  using FilterType = itk::BinaryFillholeImageFilter<ImageType>;
  auto filter = FilterType::New();
  filter->SetInput(itkImage_);
  filter->SetForegroundValue(foreground + FLT_EPS);
  filter->Update();
  replacePixelData(filter->GetOutput());
  return *this;
}

Image& Image::isolate() {
  using ByteImage = itk::Image<unsigned char, 3u>;
  // 32-bit labels: more than 255 components must not wrap around
  using LabelImage = itk::Image<uint32_t, 3u>;

  // float to 8 bits, clamped to [0, 255] and truncated (values in [0, 1) become 0)
  using ClampType = itk::ClampImageFilter<ImageType, ByteImage>;
  auto clamp = ClampType::New();
  clamp->SetInput(itkImage_);

  using ConnectedType = itk::ConnectedComponentImageFilter<ByteImage, LabelImage>;
  auto connected = ConnectedType::New();
  connected->SetInput(clamp->GetOutput());
  connected->FullyConnectedOn();

  // largest object gets label 1
  using RelabelType = itk::RelabelComponentImageFilter<LabelImage, LabelImage>;
  auto relabel = RelabelType::New();
  relabel->SetInput(connected->GetOutput());
  relabel->SetSortByObjectSize(true);

  using ThresholdType = itk::ThresholdImageFilter<LabelImage>;
  auto threshold = ThresholdType::New();
  threshold->SetInput(relabel->GetOutput());
  threshold->ThresholdOutside(0, 1);
  threshold->SetOutsideValue(0);

  using CastType = itk::CastImageFilter<LabelImage, ImageType>;
  auto cast = CastType::New();
  cast->SetInput(threshold->GetOutput());
  cast->Update();
  replacePixelData(cast->GetOutput());
  return *this;
}

Image& Image::applyIntensityFilter(double minVal, double maxVal) {
  const auto windowMin = static_cast<PixelType>(minVal);
  const auto windowMax = static_cast<PixelType>(maxVal);
  // an empty window makes the filter's scale infinite and every voxel NaN
  if (windowMin == windowMax) {
    throw std::invalid_argument("Invalid intensity window: min and max are equal");
  }
  using FilterType = itk::IntensityWindowingImageFilter<ImageType, ImageType>;
  auto filter = FilterType::New();
  filter->SetInput(itkImage_);
  filter->SetWindowMinimum(windowMin);
  filter->SetWindowMaximum(windowMax);
  filter->SetOutputMinimum(0.0);
  filter->SetOutputMaximum(255.0);
  filter->Update();
  replacePixelData(filter->GetOutput());
  return *this;
}

}  // namespace zorvane
