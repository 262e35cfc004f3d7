#include "Image/ImageUtils.h"

#include <itkPointSet.h>
#include <itkThinPlateSplineKernelTransform.h>

#include <fstream>
#include <stdexcept>

#include "Image/Image.h"

namespace zorvane {

PhysicalRegion ImageUtils::boundingBox(const std::vector<std::string>& filenames, float isoValue) {
  if (filenames.empty()) {
    throw std::invalid_argument("No filenames provided to compute a bounding box");
  }
  const Dims dims = Image(filenames[0]).dims();
  PhysicalRegion bbox;
  for (const std::string& filename : filenames) {
    const Image image(filename);
    if (image.dims() != dims) {
      throw std::invalid_argument("Image sizes do not match (" + filename + ")");
    }
    bbox.expand(image.physicalBoundingBox(isoValue));
  }
  return bbox;
}

PhysicalRegion ImageUtils::boundingBox(const std::vector<std::reference_wrapper<const Image>>& images,
                                       float isoValue) {
  if (images.empty()) {
    throw std::invalid_argument("No images provided to compute a bounding box");
  }
  const Dims dims = images[0].get().dims();
  PhysicalRegion bbox;
  for (const Image& image : images) {
    if (image.dims() != dims) {
      throw std::invalid_argument("Image sizes do not match");
    }
    bbox.expand(image.physicalBoundingBox(isoValue));
  }
  return bbox;
}

ImageUtils::TPSTransform::Pointer ImageUtils::createWarpTransform(const std::string& source_landmarks,
                                                                  const std::string& target_landmarks,
                                                                  int stride) {
  if (stride == 0) {
    throw std::invalid_argument("stride must not be 0");
  }
  using PointSetType = TPSTransform::PointSetType;
  auto sourcePoints = PointSetType::New();  // the kernel's source: points of the target file
  auto targetPoints = PointSetType::New();  // the kernel's target: points of the source file

  std::ifstream source(source_landmarks);
  std::ifstream target(target_landmarks);
  if (!source.is_open() || !target.is_open()) {
    throw std::invalid_argument("Error: unable to open landmark files. Check paths.");
  }

  // A pair counts only when all six numbers of the pass were read: the end of either
  // file, or a token that is not a number, ends the reading.
  long long pass = 0;
  itk::IdentifierType count = 0;
  while (true) {
    PointSetType::PointType s, t;
    if (!(source >> s[0] >> s[1] >> s[2])) break;
    if (!(target >> t[0] >> t[1] >> t[2])) break;
    // remainder by a negative divisor keeps the dividend's sign: |stride| selects the same
    if (pass % static_cast<long long>(stride) == 0) {
      sourcePoints->GetPoints()->InsertElement(count, t);
      targetPoints->GetPoints()->InsertElement(count, s);
      count++;
    }
    pass++;
  }
  if (count == 0) {
    throw std::invalid_argument("Error: no landmarks found in landmark files.");
  }

  auto transform = TPSTransform::New();
  transform->SetSourceLandmarks(sourcePoints);
  transform->SetTargetLandmarks(targetPoints);
  transform->ComputeWMatrix();
  return transform;
}

}  // namespace zorvane
