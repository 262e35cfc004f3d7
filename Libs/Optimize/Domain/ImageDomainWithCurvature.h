#pragma once

#include <vector>

#include "Optimize/Domain/ImageDomainWithGradN.h"

namespace zorvane {

//! Adds the mean curvature of the level sets (a precomputed grid over the narrow band)
//! and its mean and standard deviation over the surface voxels.
template <class T>
class ImageDomainWithCurvature : public ImageDomainWithGradN<T> {
 public:
  using typename ImageDomain<T>::ImageType;
  using typename ParticleDomain::PointType;

  //! Everything of ImageDomainWithGradN::SetImage, then the curvature grid and the
  //! surface statistics.
  void SetImage(ImageType* image, double narrowBand);

  //! 0 while the domain has no image; otherwise the interpolated mean curvature at p
  //! (no box test). The curvature grid outlives DeleteImages, and so does this sample.
  //! Kept per particle (idx >= 0) with its position, like the gradient.
  double GetCurvature(const PointType& p, int idx) const override;
  double GetSurfaceMeanCurvature() const override { return m_SurfaceMeanCurvature; }
  double GetSurfaceStdDevCurvature() const override { return m_SurfaceStdDevCurvature; }
  //! The largest magnitude of the curvature grid's values (voxels, tiles and
  //! background), which bounds every trilinear sample; infinity without a grid or when
  //! a value is not a number. 0 for a fixed domain.
  double GetCurvatureMagnitudeBound() const override;

  //! Mean and sample standard deviation of the curvature at the surface voxels of image
  //! (ITK's zero-crossing filter), each clamped into the box. Without a surface voxel
  //! both are 0, and with one the deviation is 0. SetImage gives the same statistics
  //! from the surface voxels the base domain marked.
  void ComputeSurfaceStatistics(ImageType* image);

  ~ImageDomainWithCurvature() override;

 protected:
  ImageDomainWithCurvature();

  std::shared_ptr<ImageScalarGrid> m_VDBCurvature;
  double m_SurfaceMeanCurvature = 0.0;
  double m_SurfaceStdDevCurvature = 0.0;

 private:
  //! The statistics over the given surface voxel centres, in this order (storage order
  //! gives the filter's sums).
  void SurfaceStatisticsAt(const std::vector<PointType>& voxels);

  mutable ParticleSampleCache<double> m_CurvatureCache;
  double m_CurvatureBound = 0.0;
};

extern template class ImageDomainWithCurvature<float>;

}  // namespace zorvane
