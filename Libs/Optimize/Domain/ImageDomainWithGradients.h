#pragma once

#include "Optimize/Domain/ImageDomain.h"
#include "MeshWrapper/ParticleSampleCache.h"

namespace zorvane {

struct ImageVectorGrid;

//! Adds the gradient of the distance (a precomputed world-space gradient grid over the
//! same narrow band), unit normals and the projection onto the tangent plane.
//!
//! A gradient sampled for a particle (idx >= 0) is kept with the particle's position,
//! together with the unit normal made from it: the neighbours of a particle ask for its
//! normal again and again while it stays put, and read the kept values, exactly what a
//! fresh sample gives. Such samples write that
//! per-particle cache, so they follow the rule of ParticleDomain (one thread per domain);
//! samples without a particle (idx < 0) neither read nor write it.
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
  //! the voxel nearest to p is outside the narrow band (or without a grid).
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

 private:
  //! A gradient and the unit normal made from it.
  struct GradientSample {
    VectorFloatType gradient;
    VectorFloatType normal;
  };

  //! The gradient sampled without the cache.
  VectorFloatType InterpolateGradient(const PointType& p) const;
  //! The gradient scaled to unit length; a zero gradient stays zero.
  static VectorFloatType UnitNormal(VectorFloatType gradient);
  //! The kept sample of particle idx (>= 0) at p, sampled and kept first when there is none.
  const GradientSample& KeptSample(const PointType& p, int idx) const;

  mutable ParticleSampleCache<GradientSample> m_GradientCache;
};

extern template class ImageDomainWithGradients<float>;

}  // namespace zorvane
