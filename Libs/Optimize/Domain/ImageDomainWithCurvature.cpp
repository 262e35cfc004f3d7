/*
 * Computes a mean curvature grid from the narrow-band distance grid, samples it at given positions
 * and reduces it over the surface voxels to a mean and a standard deviation. SetImage lets the
 * base class build the distance grid first, then fills the curvature grid, and takes the
 * statistics last because they sample that new grid.
 */
#include "Optimize/Domain/ImageDomainWithCurvature.h"

#include <itkImage.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkZeroCrossingImageFilter.h>
#include <openvdb/tools/GridOperators.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Optimize/Domain/ImageDomainGrids.h"

namespace zorvane {

template <class T>
ImageDomainWithCurvature<T>::ImageDomainWithCurvature() = default;

template <class T>
ImageDomainWithCurvature<T>::~ImageDomainWithCurvature() = default;

template <class T>
void ImageDomainWithCurvature<T>::SetImage(ImageType* image, double narrowBand) {
  // The base appends the image's surface voxels to the start candidates, last voxel first.
  const size_t earlier = this->m_ZeroCrossingCandidates.size();
  ImageDomainWithGradN<T>::SetImage(image, narrowBand);
  auto curvature = std::make_shared<ImageScalarGrid>();
  curvature->grid = openvdb::tools::meanCurvature(*this->m_VDBImage->grid, true);
  m_VDBCurvature = curvature;
  // A particle that has not moved since the former image would otherwise get that image's
  // curvature back.
  m_CurvatureCache.Clear();
  // The bound starts from the background and then takes in tiles and inactive voxels too, because
  // a trilinear sample near the band's edge can read them. The scan stops at the first value that
  // is not finite; values -0.5 and 0.2 over a background of 0 give the bound 0.5.
  bool finite = std::isfinite(curvature->grid->background());
  double bound = std::fabs(static_cast<double>(curvature->grid->background()));
  for (auto it = curvature->grid->cbeginValueAll(); finite && it; ++it) {
    const double v = static_cast<double>(*it);
    finite = std::isfinite(v);
    bound = std::max(bound, std::fabs(v));
  }
  m_CurvatureBound = finite ? bound : std::numeric_limits<double>::infinity();
  // Those voxels are the ones the zero-crossing filter marks: in storage order, they
  // give the statistics without running the filter again.
  const auto& candidates = this->m_ZeroCrossingCandidates;
  // Reversing restores storage order, and the shortened end leaves out an earlier image's voxels:
  // with earlier = 2 and candidates a, b, c, d, e it passes e, d, c.
  SurfaceStatisticsAt(std::vector<PointType>(candidates.rbegin(), candidates.rend() - static_cast<ptrdiff_t>(earlier)));
}

template <class T>
double ImageDomainWithCurvature<T>::GetCurvature(const PointType& p, int idx) const {
  if (this->IsFixed()) {
    return 0.0;
  }
  if (!m_VDBCurvature) {
    this->ThrowWithoutImage();
  }
  if (const double* kept = m_CurvatureCache.Find(idx, p)) {
    return *kept;
  }
  const openvdb::FloatGrid& grid = *m_VDBCurvature->grid;
  const auto accessor = grid.getConstUnsafeAccessor();
  const double c = static_cast<double>(imagegrid::trilinear(accessor, imagegrid::locate(grid, accessor, p)));
  // Reached only when locate did not throw, so a position outside the band is never kept.
  m_CurvatureCache.Store(idx, p, c);
  return c;
}

template <class T>
double ImageDomainWithCurvature<T>::GetCurvatureMagnitudeBound() const {
  if (this->IsFixed()) {
    return 0.0;
  }
  return m_VDBCurvature ? m_CurvatureBound : std::numeric_limits<double>::infinity();
}

template <class T>
void ImageDomainWithCurvature<T>::ComputeSurfaceStatistics(ImageType* image) {
  using FilterType = itk::ZeroCrossingImageFilter<ImageType, ImageType>;
  auto filter = FilterType::New();
  filter->SetInput(image);
  filter->Update();
  const ImageType* output = filter->GetOutput();

  std::vector<PointType> voxels;
  itk::ImageRegionConstIteratorWithIndex<ImageType> it(output, output->GetRequestedRegion());
  for (it.GoToBegin(); !it.IsAtEnd(); ++it) {
    if (it.Get() == 1.0) {
      PointType position;
      output->TransformIndexToPhysicalPoint(it.GetIndex(), position);
      voxels.push_back(position);
    }
  }
  SurfaceStatisticsAt(voxels);
}

template <class T>
void ImageDomainWithCurvature<T>::SurfaceStatisticsAt(const std::vector<PointType>& voxels) {
  // Cleared first, so that the early return for an empty list does not leave an earlier image's
  // figures.
  m_SurfaceMeanCurvature = 0.0;
  m_SurfaceStdDevCurvature = 0.0;
  std::vector<double> values;
  values.reserve(voxels.size());
  for (PointType position : voxels) {
    this->ApplyConstraints(position);
    // Index -1 stands for no particle, so these samples are not kept per particle.
    values.push_back(this->GetCurvature(position, -1));
  }
  // No surface voxel leaves both statistics at 0 and a single one has no spread: a
  // division by zero here would put a NaN into every curvature-adapted step.
  if (values.empty()) {
    return;
  }
  double sum = 0.0;
  for (double v : values) {
    sum += v;
  }
  m_SurfaceMeanCurvature = sum / static_cast<double>(values.size());
  if (values.size() > 1) {
    double squares = 0.0;
    for (double v : values) {
      squares += (v - m_SurfaceMeanCurvature) * (v - m_SurfaceMeanCurvature);
    }
    // Divides by n - 1: curvatures 1, 2, 3 have mean 2 and squares 2, giving sqrt(2 / 2) = 1.
    m_SurfaceStdDevCurvature = std::sqrt(squares / static_cast<double>(values.size() - 1));
  }
}

template class ImageDomainWithCurvature<float>;

}  // namespace zorvane
