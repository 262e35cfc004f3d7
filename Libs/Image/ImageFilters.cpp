// Filters of Image: each runs one ITK filter (or a short chain) with fixed settings
// over the current voxels and takes its output as the new pixel data; the grid
// (dims, origin, spacing, direction) stays as it was. A filter that throws leaves
// the image unchanged. The level-set filters live in ImageLevelSetFilters.cpp and
// the smoothing filters in ImageSmoothingFilters.cpp, so that the three compile in
// parallel.

#include <itkBinaryThresholdImageFilter.h>
#include <itkCastImageFilter.h>
#include <itkClampImageFilter.h>
#include <itkConnectedComponentImageFilter.h>
#include <itkImage.h>
#include <itkIntensityWindowingImageFilter.h>
#include <itkRelabelComponentImageFilter.h>
#include <itkThresholdImageFilter.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "Image/Image.h"

namespace zorvane {

namespace {

// Single-precision machine epsilon; sums with it are taken in float on purpose.
constexpr Image::PixelType FLT_EPS = std::numeric_limits<Image::PixelType>::epsilon();

// Hole filling: the foreground is every voxel above `foreground`; a hole is a
// background region that no path of face-adjacent background voxels joins to the
// image border. Holes take the largest value of the image; every other voxel keeps
// its own. (A NaN voxel is background.) Written as a flood from the border instead
// of a morphological reconstruction: one pass over the voxels, one byte of marks per
// voxel, and no threshold that has to match the foreground value exactly.
template <typename VoxelNumber>
void fillEnclosedBackground(Image::PixelType* voxels, size_t nx, size_t ny, size_t nz,
                            Image::PixelType foreground) {
  const size_t count = nx * ny * nz;
  if (count == 0) {
    return;
  }
  const size_t strideY = nx, strideZ = nx * ny;
  std::vector<uint8_t> outside(count, 0);
  std::vector<VoxelNumber> stack;
  auto visit = [&](size_t v) {
    if (!outside[v] && !(voxels[v] > foreground)) {
      outside[v] = 1;
      stack.push_back(static_cast<VoxelNumber>(v));
    }
  };

  for (size_t z = 0; z < nz; z++) {
    for (size_t y = 0; y < ny; y++) {
      const bool borderRow = z == 0 || z == nz - 1 || y == 0 || y == ny - 1;
      for (size_t x = 0; x < nx; x += (borderRow || x == nx - 1) ? 1 : nx - 1) {
        visit(z * strideZ + y * strideY + x);
      }
    }
  }
  while (!stack.empty()) {
    const size_t v = stack.back();
    stack.pop_back();
    const size_t x = v % nx, y = (v / nx) % ny, z = v / strideZ;
    if (x > 0) visit(v - 1);
    if (x + 1 < nx) visit(v + 1);
    if (y > 0) visit(v - strideY);
    if (y + 1 < ny) visit(v + strideY);
    if (z > 0) visit(v - strideZ);
    if (z + 1 < nz) visit(v + strideZ);
  }

  Image::PixelType largest = -std::numeric_limits<Image::PixelType>::infinity();
  for (size_t v = 0; v < count; v++) {
    largest = std::max(largest, voxels[v]);  // NaN never wins
  }
  for (size_t v = 0; v < count; v++) {
    if (!outside[v] && !(voxels[v] > foreground)) {
      voxels[v] = largest;
    }
  }
}

}  // namespace

Image& Image::binarize(PixelType minVal, PixelType maxVal, PixelType innerVal, PixelType outerVal) {
  requireImage();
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
  requireImage();
  return binarize(label - FLT_EPS, label + FLT_EPS, 1.0, 0.0);
}

Image& Image::closeHoles(const PixelType foreground) {
  requireImage();
  ImagePtr filled = cloneData(itkImage_);
  const auto size = filled->GetBufferedRegion().GetSize();
  const size_t nx = size[0], ny = size[1], nz = size[2];
  PixelType* voxels = filled->GetBufferPointer();
  // 32-bit voxel numbers halve the flood's memory on the usual volume sizes
  if (nx * ny * nz <= std::numeric_limits<uint32_t>::max()) {
    fillEnclosedBackground<uint32_t>(voxels, nx, ny, nz, foreground);
  } else {
    fillEnclosedBackground<uint64_t>(voxels, nx, ny, nz, foreground);
  }
  replacePixelData(filled);
  return *this;
}

Image& Image::isolate() {
  requireImage();
  // The clamp below converts each voxel to a byte; for NaN that conversion is undefined.
  {
    const PixelType* voxels = itkImage_->GetBufferPointer();
    const size_t count = itkImage_->GetBufferedRegion().GetNumberOfPixels();
    if (std::any_of(voxels, voxels + count, [](PixelType v) { return std::isnan(v); })) {
      throw std::invalid_argument("Unable to isolate: the image holds NaN voxels");
    }
  }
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
  requireImage();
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
