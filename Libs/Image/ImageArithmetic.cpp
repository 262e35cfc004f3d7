// Voxel arithmetic, statistics, comparison and interpolation of Image. The in-place
// forms are single loops over the current buffer (the interpolator cache stays
// valid); the forms returning a new image work on a deep copy.

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMultiplyImageFilter.h>
#include <itkRegionOfInterestImageFilter.h>
#include <itkStatisticsImageFilter.h>
#include <itkTestingComparisonImageFilter.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Image/Image.h"

namespace zorvane {

namespace {

using ImageType = Image::ImageType;
using PixelType = Image::PixelType;

// Overwrites each voxel with op of its old value, so buffer, region and geometry stay as they are.
// Writing through the iterator does not update the image's modification time: an ITK filter that
// has already run on this image would not see the change and run again.
template <typename Op>
void forEachVoxel(const ImageType::Pointer& image, Op op) {
  itk::ImageRegionIterator<ImageType> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it) {
    it.Set(op(it.Get()));
  }
}

//! Pairs the voxels of both images by position in ITK order.
template <typename Op>
void combineVoxels(const ImageType::Pointer& image, const ImageType::Pointer& other, Op op) {
  // Only the sizes are compared. Start index, origin, spacing and direction may differ: the first
  // voxel of a region starting at (-2, 0, 0) pairs with the first voxel of one starting at (0, 0,
  // 0).
  const Dims a = image->GetLargestPossibleRegion().GetSize();
  const Dims b = other->GetLargestPossibleRegion().GetSize();
  // Thrown before the first write, so a mismatch leaves the left image unchanged.
  if (a != b) {
    throw std::invalid_argument("images must have same logical dims");
  }
  itk::ImageRegionIterator<ImageType> it(image, image->GetLargestPossibleRegion());
  itk::ImageRegionConstIterator<ImageType> otherIt(other, other->GetLargestPossibleRegion());
  // Equal sizes let one end test serve both iterators. Both values are read before the write, so
  // an image may be combined with itself: img -= img subtracts each voxel from its own old value.
  for (; !it.IsAtEnd(); ++it, ++otherIt) {
    it.Set(op(it.Get(), otherIt.Get()));
  }
}

//! The whole image as a new image whose region starts at (0, 0, 0).
ImageType::Pointer wholeImageFromZero(const ImageType::Pointer& image) {
  using ROIFilter = itk::RegionOfInterestImageFilter<ImageType, ImageType>;
  auto roi = ROIFilter::New();
  roi->SetInput(image);
  // The filter restarts the index at zero and moves the origin to match, so every voxel keeps its
  // physical position.
  roi->SetRegionOfInterest(image->GetLargestPossibleRegion());
  roi->UpdateLargestPossibleRegion();
  // The returned smart pointer takes its reference before the local filter is released, which
  // keeps the output alive.
  return roi->GetOutput();
}

}  // namespace

//----------------------------------------------------------------------------
// Arithmetic

Image& Image::operator-() {
  requireImage();
  // Negation happens in place: evaluating -a leaves a itself negated and returns a reference to
  // it.
  forEachVoxel(itkImage_, [](PixelType v) { return -v; });
  return *this;
}

Image& Image::operator+=(const Image& other) {
  requireImage();
  other.requireImage();
  combineVoxels(itkImage_, other.itkImage_, [](PixelType a, PixelType b) { return a + b; });
  return *this;
}

Image& Image::operator-=(const Image& other) {
  requireImage();
  other.requireImage();
  combineVoxels(itkImage_, other.itkImage_, [](PixelType a, PixelType b) { return a - b; });
  return *this;
}

Image Image::operator+(const Image& other) const {
  requireImage();
  Image result(*this);
  // The in-place form also checks other and the sizes; when it throws, only the local copy is
  // lost.
  result += other;
  return result;
}

Image Image::operator-(const Image& other) const {
  requireImage();
  Image result(*this);
  result -= other;
  return result;
}

// Stricter than + and -, which compare sizes only: two images of equal size but clearly different
// origins can be added, while here Update() throws an itk::ExceptionObject.
Image Image::operator*(const Image& other) const {
  requireImage();
  other.requireImage();
  // ITK checks that both occupy the same physical space
  using FilterType = itk::MultiplyImageFilter<ImageType, ImageType, ImageType>;
  auto filter = FilterType::New();
  filter->SetInput1(itkImage_);
  filter->SetInput2(other.itkImage_);
  filter->Update();
  return Image(filter->GetOutput());
}

Image& Image::operator+=(const PixelType x) {
  requireImage();
  forEachVoxel(itkImage_, [x](PixelType v) { return v + x; });
  return *this;
}

Image& Image::operator-=(const PixelType x) {
  requireImage();
  forEachVoxel(itkImage_, [x](PixelType v) { return v - x; });
  return *this;
}

Image& Image::operator*=(const PixelType x) {
  requireImage();
  forEachVoxel(itkImage_, [x](PixelType v) { return v * x; });
  return *this;
}

Image& Image::operator/=(const PixelType x) {
  requireImage();
  forEachVoxel(itkImage_, [x](PixelType v) { return v / x; });
  return *this;
}

Image Image::operator+(const PixelType x) const {
  requireImage();
  Image result(*this);
  result += x;
  return result;
}

Image Image::operator-(const PixelType x) const {
  requireImage();
  Image result(*this);
  result -= x;
  return result;
}

Image Image::operator*(const PixelType x) const {
  requireImage();
  Image result(*this);
  result *= x;
  return result;
}

Image Image::operator/(const PixelType x) const {
  requireImage();
  Image result(*this);
  result /= x;
  return result;
}

// The double forms convert x to PixelType once, then forward to the members, so the voxel
// arithmetic uses the converted value.
Image operator*(const Image& img, const double x) { return img * static_cast<Image::PixelType>(x); }

Image operator/(const Image& img, const double x) { return img / static_cast<Image::PixelType>(x); }

Image& operator*=(Image& img, const double x) { return img *= static_cast<Image::PixelType>(x); }

Image& operator/=(Image& img, const double x) { return img /= static_cast<Image::PixelType>(x); }

//----------------------------------------------------------------------------
// Statistics

itk::SmartPointer<Image::StatsFilterType> Image::statsFilter() {
  requireImage();
  // A new filter for every call means nothing is cached: values reflect earlier in-place changes,
  // but min() followed by max() passes over the image twice.
  auto filter = StatsFilterType::New();
  filter->SetInput(itkImage_);
  filter->UpdateLargestPossibleRegion();
  return filter;
}

Image::PixelType Image::min() { return statsFilter()->GetMinimum(); }

Image::PixelType Image::max() { return statsFilter()->GetMaximum(); }

Image::PixelType Image::mean() { return static_cast<PixelType>(statsFilter()->GetMean()); }

// the filter's variance divides by N - 1
Image::PixelType Image::std() { return static_cast<PixelType>(std::sqrt(statsFilter()->GetVariance())); }

//----------------------------------------------------------------------------
// Comparison and interpolation

bool Image::compare(const Image& other, bool verifyall, double tolerance, double precision) const {
  requireImage();
  other.requireImage();
  // Checked outside the try block, so a bad tolerance throws, whereas an ITK exception during the
  // comparison yields false.
  if (tolerance > 1 || tolerance < 0) {
    throw std::invalid_argument("tolerance value must be between 0 and 1 (inclusive)");
  }
  try {
    // both from index (0, 0, 0), so that padded images compare by their voxels
    ImageType::Pointer test = wholeImageFromZero(itkImage_);
    ImageType::Pointer valid = wholeImageFromZero(other.itkImage_);

    using DiffType = itk::Testing::ComparisonImageFilter<ImageType, ImageType>;
    auto diff = DiffType::New();
    diff->SetValidInput(valid);
    diff->SetTestInput(test);
    // A voxel counts as different only when its difference exceeds precision; tolerance then
    // limits how many such voxels are accepted.
    diff->SetDifferenceThreshold(static_cast<PixelType>(precision));
    // Radius 0 compares each voxel with its exact counterpart; a larger radius would also accept a
    // match among the neighbours.
    diff->SetToleranceRadius(0);
    diff->SetVerifyInputInformation(verifyall);
    diff->UpdateLargestPossibleRegion();

    const Dims d = dims();
    // Converted before multiplying, so the product cannot overflow an integer. With 4 x 5 x 10 =
    // 200 voxels and tolerance 0.25, 50 differing voxels pass and 51 fail; tolerance 0 accepts
    // none.
    const double voxels = static_cast<double>(d[0]) * static_cast<double>(d[1]) * static_cast<double>(d[2]);
    return static_cast<double>(diff->GetNumberOfPixelsWithDifferences()) <= tolerance * voxels;
  } catch (itk::ExceptionObject&) {
    // ITK refuses images of other sizes, and of other geometry with verifyall
    return false;
  }
}

Image::PixelType Image::evaluate(Point3 p) {
  requireImage();
  // the linear interpolator itself reads outside the buffer for such points
  if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || !isInside(p)) {
    throw std::invalid_argument("Point is outside the image");
  }
  const InterpolatorType* interpolate = interpolator();
  InterpolatorType::ContinuousIndexType index;
  itkImage_->TransformPhysicalPointToContinuousIndex(p, index);
  // isInside rounds its own index computation; keep this one, which may differ in the
  // last bit, inside the interpolator's buffer range as well
  const auto region = itkImage_->GetBufferedRegion();
  for (unsigned i = 0; i < 3; i++) {
    // Voxel centres lie on whole indices, so the buffer reaches half a voxel beyond the outer
    // centres: start 0 and size 10 give -0.5 to 9.5.
    const double first = static_cast<double>(region.GetIndex()[i]) - 0.5;
    // The size is unsigned; without the cast, start -2 plus size 1 would wrap to a huge number
    // instead of giving -1.
    const double last = static_cast<double>(region.GetIndex()[i] + static_cast<itk::IndexValueType>(region.GetSize()[i])) - 0.5;
    // The upper bound is exclusive, since 9.5 would round to index 10, past the last voxel.
    // nextafter gives the largest double below it.
    index[i] = std::min(std::max(index[i], first), std::nextafter(last, first));
  }
  return static_cast<PixelType>(interpolate->EvaluateAtContinuousIndex(index));
}

}  // namespace zorvane
