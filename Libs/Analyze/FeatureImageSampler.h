#pragma once

// Internal to the analysis library: sampling a feature image at physical positions.

#include <itkImage.h>
#include <itkLinearInterpolateImageFunction.h>

namespace zorvane {

//! Linear interpolation of a 3-D float image at physical positions, 0 outside the
//! image's largest possible region (ITK's inside test for continuous indices: the index
//! rounded half up not below the region's start, the index not beyond start + size - 0.5).
class FeatureImageSampler {
 public:
  using ImageType = itk::Image<float, 3>;

  explicit FeatureImageSampler(ImageType::Pointer image)
      : image_(image), region_(image->GetLargestPossibleRegion()) {
    interpolator_ = itk::LinearInterpolateImageFunction<ImageType, double>::New();
    interpolator_->SetInputImage(image_);
  }

  float sample(double x, double y, double z) const {
    ImageType::PointType point;
    point[0] = x;
    point[1] = y;
    point[2] = z;
    itk::ContinuousIndex<double, 3> index;
    image_->TransformPhysicalPointToContinuousIndex(point, index);
    if (!region_.IsInside(index)) {
      return 0.0f;
    }
    return static_cast<float>(interpolator_->EvaluateAtContinuousIndex(index));
  }

 private:
  ImageType::Pointer image_;
  ImageType::RegionType region_;
  itk::LinearInterpolateImageFunction<ImageType, double>::Pointer interpolator_;
};

}  // namespace zorvane
