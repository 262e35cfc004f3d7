#pragma once

#include "Optimize/Domain/ImageDomainWithGradients.h"

namespace zorvane {

//! Adds the gradients of the three components of the unit normal, precomputed as three
//! vector grids over the narrow band.
template <class T>
class ImageDomainWithGradN : public ImageDomainWithGradients<T> {
 public:
  using typename ImageDomain<T>::ImageType;
  using typename ParticleDomain::GradNType;
  using typename ParticleDomain::PointType;

  //! The distance and gradient grids (ImageDomainWithGradients::SetImage), then the
  //! three normal-derivative grids unless they were declined before.
  void SetImage(ImageType* image, double narrowBand);
  //! Whether SetImage makes the normal-derivative grids (by default it does). Only the
  //! normals of a shape read them: a run without normals would release them unread.
  void SetBuildsPartialDerivativeImages(bool builds) { m_BuildsPartialDerivatives = builds; }
  //! The three grids SetImage would have made, when they are missing; nothing without
  //! an image (none was given, or it was released).
  void BuildPartialDerivativeImages() override;

  //! Row c is the interpolated gradient of normal component c at p (no box test).
  GradNType SampleGradNAtPoint(const PointType& p, int idx) const override;
  //! Releases the distance and gradient grids and the normal-derivative grids.
  void DeleteImages() override;
  void DeletePartialDerivativeImages() override;

  ~ImageDomainWithGradN() override;

 protected:
  ImageDomainWithGradN();

  std::shared_ptr<ImageVectorGrid> m_VDBGradNorms[3];
  bool m_BuildsPartialDerivatives = true;
};

extern template class ImageDomainWithGradN<float>;

}  // namespace zorvane
