#pragma once

// Small helpers shared by the image tests.

#include <gtest/gtest.h>
#include <itkImageRegionConstIteratorWithIndex.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "Image/Image.h"
#include "Support/ExceptionText.h"
#include "Support/ImageMakers.h"
#include "Support/ItkPoints.h"

namespace zorvane {
namespace test {

inline Coord idx(long x, long y, long z) { return Coord{{x, y, z}}; }
inline Vector vec(double x, double y, double z) { return makeVector({x, y, z}); }

inline float at(const Image& image, const Coord& c) { return image.getITKImage()->GetPixel(c); }

//! Calls f(index, value) for every voxel of the image's largest possible region.
inline void forEachVoxel(const Image& image, const std::function<void(const Coord&, float)>& f) {
  auto itkImage = image.getITKImage();
  itk::ImageRegionConstIteratorWithIndex<Image::ImageType> it(itkImage, itkImage->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it) {
    f(it.GetIndex(), it.Get());
  }
}

//! Largest absolute voxel difference of two images with the same regions.
inline double maxDifference(const Image& a, const Image& b) {
  double worst = 0.0;
  forEachVoxel(a, [&](const Coord& c, float v) { worst = std::max(worst, std::fabs(double(v) - at(b, c))); });
  return worst;
}

}  // namespace test
}  // namespace zorvane
