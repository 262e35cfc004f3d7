// Level-set filters of Image (see ImageFilters.cpp for the conventions they share):
// anti-aliasing of binary volumes, the signed distance transform and the
// topology-preserving segmentation. Kept apart from the other filters because their
// ITK templates are the slowest to compile.

#include <itkAntiAliasBinaryImageFilter.h>
#include <itkFastMarchingImageFilter.h>
#include <itkImage.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkLevelSetNeighborhoodExtractor.h>
#include <itkReinitializeLevelSetImageFilter.h>
#include <itkSignedMaurerDistanceMapImageFilter.h>
#include <tbb/blocked_range.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "Common/ParallelFor.h"
#include "Image/Image.h"
#include "Image/TopologyPreservingLevelSetFilter.h"

namespace zorvane {

namespace {

using ImageType = Image::ImageType;
using RegionType = ImageType::RegionType;

//! A new image holding the voxels of `region` of `image`, with the same geometry: its
//! index region is `region` itself (not shifted to 0), so physical points and indices
//! mean the same in both.
ImageType::Pointer copyRegion(const ImageType* image, const RegionType& region) {
  auto part = ImageType::New();
  part->CopyInformation(image);
  part->SetRegions(region);
  part->Allocate();
  itk::ImageRegionConstIterator<ImageType> from(image, region);
  itk::ImageRegionIterator<ImageType> to(part, region);
  for (; !from.IsAtEnd(); ++from, ++to) {
    to.Set(from.Get());
  }
  return part;
}

//! Sets every voxel of `image` to the voxel of `part` at the same index where `part`
//! has one, and to `value` elsewhere; slices in parallel.
void pasteOnConstant(const ImageType* part, ImageType::PixelType value, ImageType* image) {
  const RegionType whole = image->GetLargestPossibleRegion();
  const RegionType box = part->GetBufferedRegion();
  const auto size = whole.GetSize();
  const auto nx = static_cast<itk::IndexValueType>(size[0]), ny = static_cast<itk::IndexValueType>(size[1]);
  itk::IndexValueType lo[3], hi[3];  // the box, in offsets from the image's start
  for (unsigned i = 0; i < 3; i++) {
    lo[i] = box.GetIndex()[i] - whole.GetIndex()[i];
    hi[i] = lo[i] + static_cast<itk::IndexValueType>(box.GetSize()[i]);
  }
  ImageType::PixelType* voxels = image->GetBufferPointer();
  const ImageType::PixelType* from = part->GetBufferPointer();
  const auto bx = static_cast<itk::IndexValueType>(box.GetSize()[0]);
  const auto by = static_cast<itk::IndexValueType>(box.GetSize()[1]);
  using Slices = tbb::blocked_range<itk::IndexValueType>;
  parallelForIsolated(Slices(0, static_cast<itk::IndexValueType>(size[2])), [&](const Slices& slices) {
    for (itk::IndexValueType z = slices.begin(); z != slices.end(); z++) {
      for (itk::IndexValueType y = 0; y < ny; y++) {
        ImageType::PixelType* row = voxels + (z * ny + y) * nx;
        if (z < lo[2] || z >= hi[2] || y < lo[1] || y >= hi[1]) {
          std::fill(row, row + nx, value);
          continue;
        }
        const ImageType::PixelType* source = from + ((z - lo[2]) * by + (y - lo[1])) * bx;
        std::fill(row, row + lo[0], value);
        std::copy(source, source + bx, row + lo[0]);
        std::fill(row + hi[0], row + nx, value);
      }
    }
  });
}

//! Smallest index box holding every voxel for which keep(value) is true, grown by
//! `margin` voxels per axis and clipped to the image; false when no voxel is kept.
//! Slices are scanned in parallel.
template <typename Keep>
bool boundingRegion(const ImageType* image, Keep keep, const itk::Size<3>& margin, RegionType& box) {
  const RegionType whole = image->GetLargestPossibleRegion();
  const auto size = whole.GetSize();
  const auto start = whole.GetIndex();
  const ImageType::PixelType* voxels = image->GetBufferPointer();
  using Bounds = std::array<itk::IndexValueType, 6>;  // low x, y, z, then high x, y, z
  const itk::IndexValueType none = std::numeric_limits<itk::IndexValueType>::max();
  const Bounds empty = {none, none, none, -1, -1, -1};
  const auto nx = static_cast<itk::IndexValueType>(size[0]), ny = static_cast<itk::IndexValueType>(size[1]);
  const auto nz = static_cast<itk::IndexValueType>(size[2]);
  std::vector<Bounds> perSlice(static_cast<size_t>(nz), empty);
  using Slices = tbb::blocked_range<itk::IndexValueType>;
  parallelForIsolated(Slices(0, nz), [&](const Slices& slices) {
    for (itk::IndexValueType z = slices.begin(); z != slices.end(); z++) {
      Bounds& b = perSlice[static_cast<size_t>(z)];
      for (itk::IndexValueType y = 0; y < ny; y++) {
        const ImageType::PixelType* row = voxels + (z * ny + y) * nx;
        itk::IndexValueType first = 0;
        while (first < nx && !keep(row[first])) first++;
        if (first == nx) continue;
        itk::IndexValueType last = nx - 1;
        while (!keep(row[last])) last--;
        b[0] = std::min(b[0], first);
        b[3] = std::max(b[3], last);
        b[1] = std::min(b[1], y);
        b[4] = std::max(b[4], y);
        b[2] = std::min(b[2], z);
        b[5] = std::max(b[5], z);
      }
    }
  });
  Bounds found = empty;
  for (const Bounds& b : perSlice) {
    for (unsigned i = 0; i < 3; i++) {
      found[i] = std::min(found[i], b[i]);
      found[i + 3] = std::max(found[i + 3], b[i + 3]);
    }
  }
  if (found[3] < 0) {
    return false;
  }
  ImageType::IndexType boxStart;
  ImageType::SizeType boxSize;
  for (unsigned i = 0; i < 3; i++) {
    const auto grow = static_cast<itk::IndexValueType>(margin[i]);
    const itk::IndexValueType first = std::max<itk::IndexValueType>(0, found[i] - grow);
    const itk::IndexValueType last =
        std::min<itk::IndexValueType>(static_cast<itk::IndexValueType>(size[i]) - 1, found[i + 3] + grow);
    boxStart[i] = start[i] + first;
    boxSize[i] = static_cast<itk::SizeValueType>(last - first + 1);
  }
  box = RegionType(boxStart, boxSize);
  return true;
}

//! Unsigned Euclidean distance (physical units) from every voxel to the nearest voxel
//! of one side of a split: the side where positive(value) equals `side`.
template <typename Positive>
ImageType::Pointer sideDistance(const ImageType* input, Positive positive, bool side) {
  using MaskType = itk::Image<std::uint8_t, 3u>;
  auto mask = MaskType::New();
  mask->CopyInformation(input);
  mask->SetRegions(input->GetLargestPossibleRegion());
  mask->Allocate();
  const size_t count = input->GetBufferedRegion().GetNumberOfPixels();
  const ImageType::PixelType* voxels = input->GetBufferPointer();
  std::uint8_t* marks = mask->GetBufferPointer();
  for (size_t k = 0; k < count; k++) {
    marks[k] = positive(voxels[k]) == side ? 1 : 0;
  }
  using MaurerType = itk::SignedMaurerDistanceMapImageFilter<MaskType, ImageType>;
  auto maurer = MaurerType::New();
  maurer->SetInput(mask);
  maurer->SetUseImageSpacing(true);
  maurer->SetSquaredDistance(false);
  maurer->SetBackgroundValue(0);
  maurer->Update();
  return maurer->GetOutput();
}

}  // namespace

Image& Image::antialias(unsigned iterations, double maxRMSErr, int layers) {
  requireImage();
  if (layers < 0) {
    throw std::invalid_argument("layers must be >= 0");
  }
  using FilterType = itk::AntiAliasBinaryImageFilter<ImageType, ImageType>;
  auto filter = FilterType::New();
  filter->SetMaximumRMSError(maxRMSErr);
  filter->SetNumberOfIterations(iterations);
  if (layers != 0) {
    filter->SetNumberOfLayers(static_cast<unsigned>(layers));
  }

  // The filter only ever changes voxels within its layers of the surface between the
  // image's lowest value and the rest; everywhere else it writes one constant. So it
  // runs on the box of the voxels above the lowest value, grown by a margin the layers
  // (and the one-voxel neighbourhoods of their updates) cannot cross, and the voxels
  // outside the box take the constant the filter gives its far background. Inside the
  // box the steps are those of the full run (same layer order, time steps and RMS
  // change), so the values are the same; a margin that meets the border on every side
  // leaves the whole image.
  const ImageType* input = itkImage_.GetPointer();
  const PixelType* voxels = input->GetBufferPointer();
  const size_t count = input->GetBufferedRegion().GetNumberOfPixels();
  const PixelType lowest = count > 0 ? *std::min_element(voxels, voxels + count) : 0.0f;
  const auto margin = static_cast<itk::SizeValueType>(filter->GetNumberOfLayers() + 8);
  RegionType box;
  const bool found = boundingRegion(
      input, [lowest](PixelType v) { return !(v == lowest); }, itk::Size<3>{{margin, margin, margin}}, box);
  const RegionType whole = input->GetLargestPossibleRegion();
  if (!found || box == whole) {
    filter->SetInput(itkImage_);
    filter->Update();
    replacePixelData(filter->GetOutput());
    return *this;
  }

  filter->SetInput(copyRegion(input, box));
  filter->Update();
  ImageType* part = filter->GetOutput();

  // A voxel of the box on a side whose margin stayed inside the image lies beyond the
  // layers: it holds the far-background value.
  ImageType::IndexType far = box.GetIndex();
  for (unsigned i = 0; i < 3; i++) {
    if (box.GetIndex()[i] == whole.GetIndex()[i] &&
        box.GetIndex()[i] + static_cast<itk::IndexValueType>(box.GetSize()[i]) ==
            whole.GetIndex()[i] + static_cast<itk::IndexValueType>(whole.GetSize()[i])) {
      continue;
    }
    if (box.GetIndex()[i] == whole.GetIndex()[i]) {
      far[i] = box.GetIndex()[i] + static_cast<itk::IndexValueType>(box.GetSize()[i]) - 1;
    }
    break;
  }
  const PixelType background = part->GetPixel(far);

  // The filter has run: the result goes into this image's own buffer.
  pasteOnConstant(part, background, itkImage_.GetPointer());
  itkImage_->Modified();
  replacePixelData(itkImage_);
  return *this;
}

Image& Image::computeDT(PixelType isoValue, double bandWidth) {
  requireImage();
  if (!(bandWidth >= 8.0)) {
    throw std::invalid_argument("band width must be at least 8 voxels");
  }
  // A NaN or infinite isovalue splits no voxels and places no surface.
  if (!std::isfinite(isoValue)) {
    throw std::invalid_argument("Unable to compute the distance transform: the isovalue is not a finite number");
  }
  const ImageType* input = itkImage_.GetPointer();
  const size_t count = input->GetBufferedRegion().GetNumberOfPixels();
  const PixelType* voxels = input->GetBufferPointer();

  // The filter's own split: a voxel is outside (positive) when value - isoValue > 0.
  auto above = [isoValue](PixelType v) { return static_cast<double>(v) - static_cast<double>(isoValue) > 0; };

  // A NaN voxel is neither inside nor outside: the filter would return meaningless
  // distances (huge finite values for an all-NaN image) without a word. The surface is
  // placed between voxels by their values: next to an infinite voxel it lands nowhere,
  // and the filter returns a band of meaningless distances. One scan finds either; a
  // NaN anywhere is the one named.
  if (!std::all_of(voxels, voxels + count, [](PixelType v) { return std::isfinite(v); })) {
    throw std::invalid_argument(std::any_of(voxels, voxels + count, [](PixelType v) { return std::isnan(v); })
                                    ? "Unable to compute the distance transform: the image holds NaN voxels"
                                    : "Unable to compute the distance transform: the image holds infinite voxels");
  }
  // The surface runs between voxels of both sides, or through voxels equal to the
  // isovalue. With neither the filter has nothing to measure from and gives every voxel
  // the largest float of its side. The scans stop at the first voxel of a side (the
  // first voxels of an image of both sides tell), and voxels on the level are looked
  // for only when one side has none.
  const bool anyAbove = std::any_of(voxels, voxels + count, above);
  const bool anyBelow = std::any_of(voxels, voxels + count, [isoValue](PixelType v) { return v < isoValue; });
  const bool bothSides = anyAbove && anyBelow;
  const bool anyOn =
      !bothSides && std::any_of(voxels, voxels + count, [isoValue](PixelType v) { return v == isoValue; });
  if (!bothSides && !anyOn) {
    // The shortest text that reads back as the isovalue: 1.0000001 must not show as 1.
    throw std::invalid_argument(fmt::format(
        "Unable to compute the distance transform: no voxel crosses the isovalue {}: there is no surface", isoValue));
  }

  const bool split = bothSides || (anyAbove && anyOn);
  if (!split) {
    // No voxel above the level, some on it: the full filter costs one pass.
    auto filter = itk::ReinitializeLevelSetImageFilter<ImageType>::New();
    filter->SetInput(itkImage_);
    filter->SetLevelSetValue(isoValue);
    filter->NarrowBandingOff();
    filter->Update();
    replacePixelData(filter->GetOutput());
    return *this;
  }

  // Far from the surface the reinitialisation (fast marching from the voxels next to
  // the surface) costs most and matters least: it marches only a band of bandWidth
  // voxels (of the largest spacing) on each side, and the rest takes the Euclidean
  // distance of the same inside/outside split. The steps are those of the filter's
  // narrow-band mode (the same locator of the surface, the same marcher settings), with
  // the two marches, outward and inward, and the two distance maps run side by side:
  // the marches are sequential by nature and cost most.
  const auto spacing = input->GetSpacing();
  const double widest = std::max({spacing[0], spacing[1], spacing[2]});
  const double band = bandWidth * widest;

  using LocatorType = itk::LevelSetNeighborhoodExtractor<ImageType>;
  auto locator = LocatorType::New();
  locator->SetInputLevelSet(input);
  locator->SetLevelSetValue(isoValue);
  locator->NarrowBandingOff();
  locator->Locate();

  using MarcherType = itk::FastMarchingImageFilter<ImageType, ImageType>;
  using NodeContainer = MarcherType::NodeContainer;
  auto march = [&](NodeContainer* trialPoints) {
    auto marcher = MarcherType::New();
    marcher->SetOutputRegion(input->GetLargestPossibleRegion());
    marcher->SetOutputOrigin(input->GetOrigin());
    marcher->SetOutputSpacing(input->GetSpacing());
    marcher->SetOutputDirection(input->GetDirection());
    // Every voxel it reaches is at most `band` away in the full run too, and every
    // voxel it leaves is farther: the marched values are the full filter's.
    marcher->SetStoppingValue(band);
    marcher->CollectPointsOn();
    marcher->SetTrialPoints(trialPoints);
    marcher->Update();
    return typename NodeContainer::Pointer(marcher->GetProcessedPoints());
  };
  typename NodeContainer::Pointer outward, inward;
  ImageType::Pointer toPositiveSide, toNegativeSide;
  // Maurer's distance is measured to the boundary voxels of the foreground, so inside
  // the foreground it falls short of the surface by up to a voxel diagonal. Each side
  // therefore takes its distance from the run in which it is the background: the
  // distance to the nearest voxel across the surface, which like the marching never
  // falls short of the surface distance.
  parallelForIsolated(tbb::blocked_range<int>(0, 4, 1), [&](const tbb::blocked_range<int>& jobs) {
    for (int job = jobs.begin(); job != jobs.end(); ++job) {
      switch (job) {
        case 0:
          outward = march(locator->GetOutsidePoints());
          break;
        case 1:
          inward = march(locator->GetInsidePoints());
          break;
        case 2:
          toPositiveSide = sideDistance(input, above, true);
          break;
        default:
          toNegativeSide = sideDistance(input, above, false);
          break;
      }
    }
  });
  const PixelType* nearestPositive = toPositiveSide->GetBufferPointer();
  const PixelType* nearestNegative = toNegativeSide->GetBufferPointer();

  // Outside the band: the distance to the other side, never below the band.
  auto output = ImageType::New();
  output->CopyInformation(input);
  output->SetRegions(input->GetLargestPossibleRegion());
  output->Allocate();
  PixelType* values = output->GetBufferPointer();
  PixelType least = static_cast<PixelType>(band);
  if (least < band) {
    least = std::nextafter(least, std::numeric_limits<PixelType>::infinity());
  }
  parallelForIsolated(tbb::blocked_range<size_t>(0, count), [&](const tbb::blocked_range<size_t>& range) {
    for (size_t k = range.begin(); k != range.end(); ++k) {
      if (above(voxels[k])) {
        values[k] = std::max(std::abs(nearestNegative[k]), least);
      } else {
        values[k] = -std::max(std::abs(nearestPositive[k]), least);
      }
    }
  });
  // Inside it: the marched values, outward on the positive side and inward (negated) on
  // the other, as the filter takes them.
  for (auto it = outward->Begin(); it != outward->End(); ++it) {
    const auto& index = it.Value().GetIndex();
    if (above(input->GetPixel(index))) {
      output->SetPixel(index, it.Value().GetValue());
    }
  }
  for (auto it = inward->Begin(); it != inward->End(); ++it) {
    const auto& index = it.Value().GetIndex();
    if (!above(input->GetPixel(index))) {
      output->SetPixel(index, static_cast<PixelType>(-1.0 * static_cast<double>(it.Value().GetValue())));
    }
  }
  replacePixelData(output);
  return *this;
}

Image& Image::applyTPLevelSetFilter(const Image& featureImage, double scaling) {
  requireImage();
  if (!featureImage.itkImage_) {
    throw std::invalid_argument("Invalid feature image");
  }
  using FilterType = TopologyPreservingLevelSetFilter<ImageType, ImageType, PixelType>;
  auto filter = FilterType::New();
  filter->SetPropagationScaling(static_cast<PixelType>(scaling));
  filter->SetCurvatureScaling(1.0);
  filter->SetAdvectionScaling(1.0);
  filter->SetMaximumRMSError(0.0);
  filter->SetNumberOfIterations(20);
  filter->SetInput(itkImage_);
  filter->SetFeatureImage(featureImage.itkImage_);
  filter->Update();
  replacePixelData(filter->GetOutput());
  return *this;
}

Image& Image::topologyPreservingSmooth(float scaling, float sigmoidAlpha, float sigmoidBeta) {
  requireImage();
  Image featureImage(*this);
  featureImage.applyGradientFilter().applySigmoidFilter(sigmoidAlpha, sigmoidBeta);
  return applyTPLevelSetFilter(featureImage, scaling);
}

}  // namespace zorvane
