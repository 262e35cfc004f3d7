#pragma once

#include <vnl/vnl_vector_fixed.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Optimize/Domain/ParticleRegionDomain.h"
#include "MeshWrapper/ParticleSampleCache.h"

namespace itk {
template <typename TPixel, unsigned int VImageDimension>
class Image;
}

namespace zorvane {

struct ImageScalarGrid;

//! The first step of the image domains: the surface is the zero level set of a signed
//! distance image, of which only a narrow band of voxels around the surface is kept in
//! a sparse grid. Gives the trilinear distance sample, the box and the start points of
//! the first particle. Only the float instantiation exists.
//!
//! Grid coordinate (i, j, k) is the image's voxel index (i, j, k); the grid's
//! index-to-world map is world = direction * diag(spacing) * index + origin, with the
//! spacing and origin rounded to single precision, so that the grids and the image's
//! own physical mapping agree for any direction matrix.
//!
//! Concurrency: the const operations of this class only read the grids and keep no
//! state between calls, so they may be called from many threads at once. The derived
//! domains keep per-particle samples: their calls for a particle (idx >= 0) follow the
//! rule of ParticleDomain, one thread per domain.
template <class T>
class ImageDomain : public ParticleRegionDomain {
 public:
  using ImageType = itk::Image<T, 3>;

  //! Builds the distance grid from every voxel whose absolute value is at most
  //! narrowBand, the box (the bounding box of the corner voxel centres) and the
  //! zero-crossing candidates; clears the fixed flag. A second call replaces the grid
  //! and appends to the candidates.
  void SetImage(ImageType* image, double narrowBand);

  //! The interpolated distance at p. Throws std::runtime_error outside the box or where
  //! the voxel nearest to p is outside the narrow band.
  T Sample(const PointType& p) const;

  //! Index-space position of p in the grids; throws std::runtime_error where the voxel
  //! nearest to p is outside the narrow band.
  vnl_vector_fixed<double, 3> ToVDBCoord(const PointType& p) const;

  //! Collects the surface voxels of image (ITK's zero-crossing filter) as candidate
  //! start points, last voxel first; the zero crossing point becomes the first one in
  //! storage order.
  void SetupImageForCrossingPointUpdate(ImageType* image);

  double GetSurfaceArea() const override;
  PointType GetValidLocationNear(PointType p) const override;
  double GetMaxDiameter() const override;
  void DeleteImages() override;
  void UpdateZeroCrossingPoint() override;

  ~ImageDomain() override;

 protected:
  ImageDomain();

  bool IsInsideBox(const PointType& p) const;
  //! Throws the error of a domain sampled without its grids (before SetImage or after
  //! DeleteImages).
  [[noreturn]] void ThrowWithoutImage() const;

  std::shared_ptr<ImageScalarGrid> m_VDBImage;
  uint64_t m_Size[3] = {0, 0, 0};
  double m_Spacing[3] = {0.0, 0.0, 0.0};
  double m_Origin[3] = {0.0, 0.0, 0.0};
  PointType m_ZeroCrossingPoint;
  int64_t m_LastIndex[3] = {0, 0, 0};
  std::vector<PointType> m_ZeroCrossingCandidates;
  //! Distances the projection sampled for a particle where it ended (see
  //! ImplicitSurfaceDomain::ApplyConstraints); released with the grids.
  mutable ParticleSampleCache<T> m_DistanceCache;
};

extern template class ImageDomain<float>;

}  // namespace zorvane
