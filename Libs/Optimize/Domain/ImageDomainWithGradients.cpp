/*
 * Samples the gradient of the distance image from a precomputed vector grid and derives unit
 * normals and tangent projections from it. Queries for a particle (idx >= 0) go through
 * KeptSample, which returns the kept gradient and normal or interpolates and stores both; a
 * negative idx goes straight to InterpolateGradient. Sampling needs SetImage first. SetImage and
 * DeleteImages both empty the cache, so no sample outlives the grid it was read from.
 */
#include "Optimize/Domain/ImageDomainWithGradients.h"

#include <openvdb/tools/GridOperators.h>

#include <cmath>
#include <stdexcept>

#include "Optimize/Domain/ImageDomainGrids.h"

namespace zorvane {

template <class T>
ImageDomainWithGradients<T>::ImageDomainWithGradients() = default;

template <class T>
ImageDomainWithGradients<T>::~ImageDomainWithGradients() = default;

template <class T>
void ImageDomainWithGradients<T>::SetImage(ImageType* image, double narrowBand) {
  // Must come first: the gradient is computed from the m_VDBImage grid that the base call leaves
  // behind.
  ImageDomain<T>::SetImage(image, narrowBand);
  auto gradient = std::make_shared<ImageVectorGrid>();
  gradient->grid = openvdb::tools::gradient(*this->m_VDBImage->grid, true);
  m_VDBGradient = gradient;
  // Kept samples are matched by particle and position only, so a particle that has not moved would
  // otherwise read the gradient of the previous image.
  m_GradientCache.Clear();
}

template <class T>
typename ImageDomainWithGradients<T>::VectorFloatType ImageDomainWithGradients<T>::SampleGradient(const PointType& p,
                                                                                                  int idx) const {
  if (idx < 0) {
    return InterpolateGradient(p);
  }
  return KeptSample(p, idx).gradient;
}

template <class T>
const typename ImageDomainWithGradients<T>::GradientSample& ImageDomainWithGradients<T>::KeptSample(const PointType& p,
                                                                                                  int idx) const {
  if (const GradientSample* kept = m_GradientCache.Find(idx, p)) {
    return *kept;
  }
  const VectorFloatType g = InterpolateGradient(p);
  // One interpolation serves both values: asking for the gradient and then the normal at the same
  // position samples the grid once.
  return *m_GradientCache.Store(idx, p, GradientSample{g, UnitNormal(g)});
}

template <class T>
typename ImageDomainWithGradients<T>::VectorFloatType ImageDomainWithGradients<T>::UnitNormal(VectorFloatType n) {
  const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // Guards the division, which would turn a zero gradient into NaN. A gradient of (0, 3, 4) has
  // length 5 and becomes (0, 0.6, 0.8).
  if (length > 0.0f) {
    for (unsigned int k = 0; k < 3; ++k) {
      n[k] /= length;
    }
  }
  return n;
}

template <class T>
typename ImageDomainWithGradients<T>::VectorFloatType ImageDomainWithGradients<T>::InterpolateGradient(
    const PointType& p) const {
  if (!this->IsInsideBox(p)) {
    throw std::runtime_error("Gradient queried for a Point, " + imagegrid::pointText(p) +
                             ", outside the given image domain.");
  }
  if (!m_VDBGradient) {
    this->ThrowWithoutImage();
  }
  const openvdb::Vec3fGrid& grid = *m_VDBGradient->grid;
  // An unsafe accessor is not registered with the tree, so the grid's tree must not be modified
  // while this one is in use.
  const auto accessor = grid.getConstUnsafeAccessor();
  const openvdb::Vec3f g = imagegrid::trilinear(accessor, imagegrid::locate(grid, accessor, p));
  return VectorFloatType(g[0], g[1], g[2]);
}

template <class T>
typename ImageDomainWithGradients<T>::VectorDoubleType ImageDomainWithGradients<T>::ProjectVectorToSurfaceTangent(
    VectorDoubleType& gradE, const PointType& p, int idx) const {
  const VectorFloatType n = this->SampleNormalAtPoint(p, idx);
  double dot = 0.0;
  for (unsigned int k = 0; k < 3; ++k) {
    dot += n[k] * gradE[k];
  }
  VectorDoubleType result;
  for (unsigned int k = 0; k < 3; ++k) {
    // Subtracts the part of gradE along n: with n = (0, 0, 1) and gradE = (1, 2, 3), dot is 3 and
    // the result (1, 2, 0). A zero normal returns gradE unchanged.
    result[k] = gradE[k] - n[k] * dot;
  }
  return result;
}

template <class T>
typename ImageDomainWithGradients<T>::VectorFloatType ImageDomainWithGradients<T>::SampleGradientAtPoint(
    const PointType& p, int idx) const {
  return SampleGradient(p, idx);
}

template <class T>
typename ImageDomainWithGradients<T>::VectorFloatType ImageDomainWithGradients<T>::SampleNormalAtPoint(
    const PointType& p, int idx) const {
  if (idx < 0) {
    return UnitNormal(InterpolateGradient(p));
  }
  return KeptSample(p, idx).normal;
}

template <class T>
void ImageDomainWithGradients<T>::DeleteImages() {
  ImageDomain<T>::DeleteImages();
  m_VDBGradient.reset();
  m_GradientCache.Clear();
}

template class ImageDomainWithGradients<float>;

}  // namespace zorvane
