#pragma once

#include <itkSmartPointer.h>

#include <functional>
#include <string>
#include <vector>

#include "Common/Region.h"

namespace itk {
template <typename TParametersValueType, unsigned int NDimensions>
class ThinPlateSplineKernelTransform;
}  // namespace itk

namespace zorvane {

class Image;

//! Stateless helpers over sets of images: joint bounding boxes and landmark warps.
class ImageUtils {
 public:
  using TPSTransform = itk::ThinPlateSplineKernelTransform<double, 3u>;

  //! Smallest box holding, for every listed image file, the physical centres of the
  //! voxels >= isoValue; the empty region when none qualifies. All images must have
  //! the dims of the first; they are read one at a time.
  static PhysicalRegion boundingBox(const std::vector<std::string>& filenames, float isoValue = 1.0);

  //! The same over images in memory (not changed or copied).
  static PhysicalRegion boundingBox(const std::vector<std::reference_wrapper<const Image>>& images,
                                    float isoValue = 1.0);

  //! Thin-plate-spline warp from two landmark files (whitespace-separated x y z
  //! triples, landmark i of one file pairing with landmark i of the other), using
  //! landmarks 0, stride, 2 stride, ... (a negative stride acts as its absolute
  //! value). The transform maps target-file landmarks onto source-file landmarks, so
  //! resampling an image through it moves content from the source landmarks to the
  //! target landmarks. Reading stops at the end of the shorter file or at a token
  //! that is not a number; only complete pairs are used. Each file is read only when it
  //! is a regular file of at most maxParticleFileBytes (Utils/ParticleCoordinates.h),
  //! else refused with std::invalid_argument "Unable to read landmark file: <name>
  //! (<reason>)".
  static itk::SmartPointer<TPSTransform> createWarpTransform(const std::string& source_landmarks,
                                                   const std::string& target_landmarks, int stride = 1);
};

}  // namespace zorvane
