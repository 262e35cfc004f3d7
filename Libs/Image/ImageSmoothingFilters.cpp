// Smoothing and enhancement filters of Image (see ImageFilters.cpp for the
// conventions they share): Gaussian blur, curvature flow, gradient magnitude and
// sigmoid.

#include <itkCurvatureFlowImageFilter.h>
#include <itkDiscreteGaussianImageFilter.h>
#include <itkGradientMagnitudeImageFilter.h>
#include <itkImage.h>
#include <itkSigmoidImageFilter.h>

#include <cmath>
#include <stdexcept>

#include "Image/Image.h"

namespace zorvane {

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
  using FilterType = itk::DiscreteGaussianImageFilter<ImageType, ImageType>;
  auto filter = FilterType::New();
  filter->SetInput(itkImage_);
  filter->SetVariance(sigma * sigma);
  filter->Update();
  replacePixelData(filter->GetOutput());
  return *this;
}

}  // namespace zorvane
