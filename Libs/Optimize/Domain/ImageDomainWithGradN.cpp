/*
 * Derives three vector grids from the distance gradient, one for the gradient of each component of
 * the unit normal, and samples them together as a 3 x 3 matrix. SetImage runs the base class
 * first, since the build reads its distance and gradient grids. The three grids are built and
 * released as a set.
 */
#include "Optimize/Domain/ImageDomainWithGradN.h"

#include <openvdb/tools/GridOperators.h>

#include <cmath>

#include "Optimize/Domain/ImageDomainGrids.h"

namespace zorvane {

template <class T>
ImageDomainWithGradN<T>::ImageDomainWithGradN() = default;

template <class T>
ImageDomainWithGradN<T>::~ImageDomainWithGradN() = default;

template <class T>
void ImageDomainWithGradN<T>::SetImage(ImageType* image, double narrowBand) {
  ImageDomainWithGradients<T>::SetImage(image, narrowBand);
  // The grids of an earlier image do not belong to this one.
  ImageDomainWithGradN<T>::DeletePartialDerivativeImages();
  // With the flag off the grids stay empty, and SampleGradNAtPoint throws until
  // BuildPartialDerivativeImages has run.
  if (m_BuildsPartialDerivatives) {
    BuildPartialDerivativeImages();
  }
}

template <class T>
void ImageDomainWithGradN<T>::BuildPartialDerivativeImages() {
  // Without an image (none given, or released) there is nothing to make them from:
  // sampling them refuses as before.
  if ((m_VDBGradNorms[0] && m_VDBGradNorms[1] && m_VDBGradNorms[2]) || !this->m_VDBGradient || !this->m_VDBImage) {
    return;
  }
  const openvdb::Vec3fGrid& gradient = *this->m_VDBGradient->grid;
  for (int c = 0; c < 3; ++c) {
    // Normal component c over the gradient's active values, in the image's index space.
    auto component = openvdb::FloatGrid::create(0.0f);
    component->setTransform(this->m_VDBImage->grid->transformPtr());
    auto accessor = component->getUnsafeAccessor();
    for (auto it = gradient.cbeginValueOn(); it; ++it) {
      const openvdb::Vec3f g = *it;
      // setValue also activates the voxel, which gives the derivative grid the band that locate
      // tests. A gradient (0, 3, 4) has length 5, so component 1 stores 0.6.
      accessor.setValue(it.getCoord(), g[c] / std::sqrt(g[2] * g[2] + (g[1] * g[1] + g[0] * g[0])));
    }
    auto derivative = std::make_shared<ImageVectorGrid>();
    derivative->grid = openvdb::tools::gradient(*component, true);
    m_VDBGradNorms[c] = derivative;
  }
}

template <class T>
typename ImageDomainWithGradN<T>::GradNType ImageDomainWithGradN<T>::SampleGradNAtPoint(const PointType& p, int) const {
  if (!m_VDBGradNorms[0]) {
    this->ThrowWithoutImage();
  }
  const openvdb::Vec3fGrid& grid = *m_VDBGradNorms[0]->grid;
  // One lookup serves the three grids because they share the transform and the active voxels.
  const openvdb::Vec3d x = imagegrid::locate(grid, grid.getConstUnsafeAccessor(), p);
  GradNType result;
  for (unsigned int c = 0; c < 3; ++c) {
    const openvdb::Vec3f row = imagegrid::trilinear(m_VDBGradNorms[c]->grid->getConstUnsafeAccessor(), x);
    for (unsigned int k = 0; k < 3; ++k) {
      result(c, k) = row[k];
    }
  }
  return result;
}

template <class T>
void ImageDomainWithGradN<T>::DeleteImages() {
  ImageDomainWithGradients<T>::DeleteImages();
  this->DeletePartialDerivativeImages();
}

template <class T>
void ImageDomainWithGradN<T>::DeletePartialDerivativeImages() {
  // Emptying the entries also lets a later BuildPartialDerivativeImages do its work, as it returns
  // early while the three are set.
  for (auto& grid : m_VDBGradNorms) {
    grid.reset();
  }
}

template class ImageDomainWithGradN<float>;

}  // namespace zorvane
