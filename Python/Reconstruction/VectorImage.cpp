#include "Reconstruction/VectorImage.h"

#include <itkGradientImageFilter.h>
#include <itkVectorLinearInterpolateImageFunction.h>

#include "Image/Image.h"

namespace zorvane {

VectorImage::VectorImage(const Image& image) {
  using FilterType = itk::GradientImageFilter<Image::ImageType, float, float, GradientImageType>;
  auto filter = FilterType::New();
  filter->SetInput(image.getITKImage());
  filter->SetUseImageSpacing(true);
  filter->Update();
  image_ = filter->GetOutput();
  image_->DisconnectPipeline();

  interpolator_ = InterpolatorType::New();
  interpolator_->SetInputImage(image_);
}

VectorImage::~VectorImage() = default;

Vector VectorImage::evaluate(Point p) const {
  InterpolatorType::PointType point;
  for (unsigned i = 0; i < 3; i++) {
    point[i] = static_cast<float>(p[i]);
  }
  InterpolatorType::ContinuousIndexType index;
  image_->TransformPhysicalPointToContinuousIndex(point, index);

  // The interpolator repeats the border voxels only for neighbours just past the
  // grid. Where it would read outside the buffer (the base voxel beyond the last
  // one, or more than one voxel before the first) the field is taken as zero.
  const auto& region = image_->GetBufferedRegion();
  for (unsigned i = 0; i < 3; i++) {
    const double first = static_cast<double>(region.GetIndex(i));
    const double last = first + static_cast<double>(region.GetSize(i)) - 1.0;
    if (!(index[i] >= first - 1.0 && index[i] < last + 1.0)) {  // also catches NaN
      return Vector(0.0);
    }
  }
  return toVector(interpolator_->EvaluateAtContinuousIndex(index));
}

VectorImage::GradientImageIterator VectorImage::iterator() {
  GradientImageIterator it(image_, image_->GetRequestedRegion());
  it.GoToBegin();
  return it;
}

}  // namespace zorvane
