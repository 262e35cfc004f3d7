#pragma once

#include "Optimize/Domain/ImageDomain.h"

namespace zorvane {

struct ImageVectorGrid;

//! Adds the gradient of the distance (a precomputed world-space gradient grid over the
//! same narrow band), unit normals and the projection onto the tangent plane.
template <class T>
class ImageDomainWithGradients : public ImageDomain<T> {
 public:
  using typename ImageDomain<T>::ImageType;
  using typename ParticleDomain::PointType;
  using typename ParticleDomain::VectorDoubleType;
  using typename ParticleDomain::VectorFloatType;

  //! The distance grid (ImageDomain::SetImage), then its gradient grid.
  void SetImage(ImageType* image, double narrowBand);

  //! The interpolated gradient at p. Throws std::runtime_error outside the box or where
  //! the voxel nearest to p is outside the narrow band.
  VectorFloatType SampleGradient(const PointType& p, int idx) const;

  VectorDoubleType ProjectVectorToSurfaceTangent(VectorDoubleType& gradE, const PointType& p, int idx) const override;
  VectorFloatType SampleGradientAtPoint(const PointType& p, int idx) const override;
  //! The gradient scaled to unit length; a zero gradient stays zero.
  VectorFloatType SampleNormalAtPoint(const PointType& p, int idx) const override;
  void DeleteImages() override;

  ~ImageDomainWithGradients() override;

 protected:
  ImageDomainWithGradients();

  std::shared_ptr<ImageVectorGrid> m_VDBGradient;
};

extern template class ImageDomainWithGradients<float>;

}  // namespace zorvane
