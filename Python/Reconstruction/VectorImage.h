#pragma once

#include <itkCovariantVector.h>
#include <itkImage.h>
#include <itkImageRegionIterator.h>

#include "Common/Zorvane.h"

namespace itk {
template <typename TInputImage, typename TCoordRep>
class VectorLinearInterpolateImageFunction;
}

namespace zorvane {

class Image;

/// The gradient field of an image (derivatives per physical unit), sampled at
/// physical points or walked voxel by voxel. Built once; afterwards only read, so
/// `evaluate` may be called from several threads at once.
class VectorImage {
 public:
  using GradientImageType = itk::Image<itk::CovariantVector<float, 3>, 3>;
  using GradientImageIterator = itk::ImageRegionIterator<GradientImageType>;

  /// Runs ITK's gradient filter over the image (image spacing taken into account).
  explicit VectorImage(const Image& image);
  ~VectorImage();
  VectorImage(const VectorImage&) = delete;
  VectorImage& operator=(const VectorImage&) = delete;

  /// Linearly interpolated gradient at a physical point (coordinates taken in
  /// single precision). Within one voxel outside the image the border voxels are
  /// repeated; farther out the result is the zero vector.
  Vector evaluate(Point p) const;

  /// Iterator over the whole gradient image at its first voxel; x varies fastest.
  GradientImageIterator iterator();

 private:
  using InterpolatorType = itk::VectorLinearInterpolateImageFunction<GradientImageType, float>;

  GradientImageType::Pointer image_;
  itk::SmartPointer<InterpolatorType> interpolator_;
};

}  // namespace zorvane
