// Level-set filters of Image (see ImageFilters.cpp for the conventions they share):
// anti-aliasing of binary volumes, the signed distance transform and the
// topology-preserving segmentation. Kept apart from the other filters because their
// ITK templates are the slowest to compile.

#include <itkAntiAliasBinaryImageFilter.h>
#include <itkImage.h>
#include <itkReinitializeLevelSetImageFilter.h>

#include <stdexcept>

#include "Image/Image.h"
#include "Image/TopologyPreservingLevelSetFilter.h"

namespace zorvane {

Image& Image::antialias(unsigned iterations, double maxRMSErr, int layers) {
  requireImage();
  if (layers < 0) {
    throw std::invalid_argument("layers must be >= 0");
  }
  using FilterType = itk::AntiAliasBinaryImageFilter<ImageType, ImageType>;
  auto filter = FilterType::New();
  filter->SetInput(itkImage_);
  filter->SetMaximumRMSError(maxRMSErr);
  filter->SetNumberOfIterations(iterations);
  if (layers != 0) {
    filter->SetNumberOfLayers(static_cast<unsigned>(layers));
  }
  filter->Update();
  replacePixelData(filter->GetOutput());
  return *this;
}

Image& Image::computeDT(PixelType isoValue) {
  requireImage();
  using FilterType = itk::ReinitializeLevelSetImageFilter<ImageType>;
  auto filter = FilterType::New();
  filter->SetInput(itkImage_);
  filter->NarrowBandingOff();
  filter->SetLevelSetValue(isoValue);
  filter->Update();
  replacePixelData(filter->GetOutput());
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
