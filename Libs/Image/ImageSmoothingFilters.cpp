// Smoothing and enhancement filters of Image (see ImageFilters.cpp for the
// conventions they share): Gaussian blur, curvature flow, gradient magnitude and
// sigmoid.

#include <itkCurvatureFlowImageFilter.h>
#include <itkDiscreteGaussianImageFilter.h>
#include <itkGradientMagnitudeImageFilter.h>
#include <itkImage.h>
#include <itkSigmoidImageFilter.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "Image/Image.h"

namespace zorvane {

namespace {

bool allVoxelsFinite(const itk::Image<float, 3u>* image) {
  const float* voxels = image->GetBufferPointer();
  const size_t count = image->GetBufferedRegion().GetNumberOfPixels();
  return std::all_of(voxels, voxels + count, [](float v) { return std::isfinite(v); });
}

}  // namespace

Image& Image::applyCurvatureFilter(unsigned iterations) {
  requireImage();
  using FilterType = itk::CurvatureFlowImageFilter<ImageType, ImageType>;
  auto filter = FilterType::New();
  filter->SetInput(itkImage_);
  filter->SetTimeStep(0.0625);
  filter->SetNumberOfIterations(iterations);
  filter->Update();
  replacePixelData(filter->GetOutput());
  return *this;
}

Image& Image::applyGradientFilter() {
  requireImage();
  using FilterType = itk::GradientMagnitudeImageFilter<ImageType, ImageType>;
  auto filter = FilterType::New();
  filter->SetInput(itkImage_);
  filter->Update();
  replacePixelData(filter->GetOutput());
  return *this;
}

Image& Image::applySigmoidFilter(double alpha, double beta) {
  requireImage();
  using FilterType = itk::SigmoidImageFilter<ImageType, ImageType>;
  auto filter = FilterType::New();
  filter->SetInput(itkImage_);
  filter->SetAlpha(alpha);
  filter->SetBeta(beta);
  filter->SetOutputMinimum(0.0);
  filter->SetOutputMaximum(1.0);
  filter->Update();
  replacePixelData(filter->GetOutput());
  return *this;
}

Image& Image::gaussianBlur(double sigma) {
  requireImage();
  // A NaN variance fills the image with the lowest float instead of failing.
  if (!std::isfinite(sigma)) {
    throw std::invalid_argument("sigma must be a finite number");
  }
  // The filter's kernel comes from exponentials of its variance in voxel units, which
  // overflow for a sigma of a few dozen voxels and beyond: the kernel, and every voxel
  // blurred with it, is then NaN. Such a result of a finite image is refused, and the
  // image keeps its voxels. The input is scanned only when the result is not finite.
  using FilterType = itk::DiscreteGaussianImageFilter<ImageType, ImageType>;
  auto filter = FilterType::New();
  filter->SetInput(itkImage_);
  filter->SetVariance(sigma * sigma);
  filter->Update();
  if (!allVoxelsFinite(filter->GetOutput()) && allVoxelsFinite(itkImage_)) {
    std::ostringstream text;
    text << "sigma " << sigma << " is too large for this image's spacing (the blurred voxels are not finite)";
    throw std::invalid_argument(text.str());
  }
  replacePixelData(filter->GetOutput());
  return *this;
}

}  // namespace zorvane
