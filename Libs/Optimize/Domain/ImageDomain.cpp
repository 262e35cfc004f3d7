#include "Optimize/Domain/ImageDomain.h"

#include <itkImage.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkZeroCrossingImageFilter.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>

#include "Optimize/Constraints/Constraints.h"
#include "Optimize/Domain/ImageDomainGrids.h"

namespace zorvane {

template <class T>
ImageDomain<T>::ImageDomain() {
  // Image domains measure straight-line distances between particles.
  this->m_EuclideanDistance = true;
  m_ZeroCrossingPoint.Fill(0.0);
}

template <class T>
ImageDomain<T>::~ImageDomain() = default;

template <class T>
void ImageDomain<T>::SetImage(ImageType* image, double narrowBand) {
  m_FixedDomain = false;
  openvdb::initialize();

  auto grid = openvdb::FloatGrid::create(1e8f);
  grid->setGridClass(openvdb::GRID_LEVEL_SET);
  m_VDBImage = std::make_shared<ImageScalarGrid>();
  m_VDBImage->grid = grid;
  m_DistanceCache.Clear();

  const auto region = image->GetRequestedRegion();
  const auto start = region.GetIndex();
  const auto size = region.GetSize();
  const auto spacing = image->GetSpacing();
  const auto origin = image->GetOrigin();
  const auto& direction = image->GetDirection();
  for (unsigned int k = 0; k < 3; ++k) {
    m_Size[k] = size[k];
    m_Spacing[k] = spacing[k];
    m_Origin[k] = origin[k];
  }

  // Row-vector convention of the grid's matrices: world = index * M + translation row,
  // so M(r, c) = direction(c, r) * spacing(r).
  openvdb::Mat4d matrix = openvdb::Mat4d::identity();
  for (int r = 0; r < 3; ++r) {
    const double s = static_cast<float>(spacing[r]);
    for (int c = 0; c < 3; ++c) {
      matrix(r, c) = direction(c, r) * s;
    }
  }
  for (int c = 0; c < 3; ++c) {
    matrix(3, c) = static_cast<float>(origin[c]);
  }
  grid->setTransform(openvdb::math::Transform::createLinearTransform(matrix));

  auto accessor = grid->getUnsafeAccessor();
  itk::ImageRegionConstIteratorWithIndex<ImageType> it(image, region);
  for (it.GoToBegin(); !it.IsAtEnd(); ++it) {
    const T value = it.Get();
    if (static_cast<double>(std::abs(value)) <= narrowBand) {
      const auto& index = it.GetIndex();
      accessor.setValueOn(openvdb::Coord(static_cast<openvdb::Int32>(index[0]), static_cast<openvdb::Int32>(index[1]),
                                         static_cast<openvdb::Int32>(index[2])),
                          static_cast<float>(value));
    }
  }

  // The box holds the centres of all eight corner voxels, whatever the direction
  // matrix does to the axes; with the identity it is (first voxel, last voxel).
  typename ImageType::IndexType last;
  for (unsigned int k = 0; k < 3; ++k) {
    last[k] = start[k] + static_cast<typename ImageType::IndexValueType>(size[k]) - 1;
    m_LastIndex[k] = last[k];
  }
  for (int corner = 0; corner < 8; ++corner) {
    typename ImageType::IndexType index;
    for (unsigned int k = 0; k < 3; ++k) {
      index[k] = ((corner >> k) & 1) ? last[k] : start[k];
    }
    typename ImageType::PointType position;
    image->TransformIndexToPhysicalPoint(index, position);
    for (unsigned int k = 0; k < 3; ++k) {
      if (corner == 0 || position[k] < m_LowerBound[k]) {
        m_LowerBound[k] = position[k];
      }
      if (corner == 0 || position[k] > m_UpperBound[k]) {
        m_UpperBound[k] = position[k];
      }
    }
  }

  SetupImageForCrossingPointUpdate(image);
}

namespace {

// ITK's zero-crossing test of a voxel against one of its six face neighbours, visited
// in the filter's order (-x, -y, -z, +x, +y, +z): true when the voxel is marked.
template <class T>
bool crossesTowards(T self, T other, unsigned int neighbour, bool& decided) {
  const T zero = T(0);
  if (((self < zero) && (other > zero)) || ((self > zero) && (other < zero)) || ((self == zero) && (other != zero)) ||
      ((self != zero) && (other == zero))) {
    const T a = std::abs(self);
    const T b = std::abs(other);
    if (a < b || (a == b && neighbour >= 3)) {
      decided = true;
      return true;
    }
  }
  return false;
}

}  // namespace

template <class T>
void ImageDomain<T>::SetupImageForCrossingPointUpdate(ImageType* image) {
  const auto requested = image->GetRequestedRegion();
  if (requested == image->GetBufferedRegion() && image->GetBufferPointer() != nullptr) {
    // The zero-crossing filter's marks computed in place over the buffer: a voxel is
    // marked when, against the first face neighbour in the filter's order where the sign
    // changes (or exactly one of the two is zero), it is the nearer to zero, or as near
    // and that neighbour lies on the upper side; beyond the border the neighbour is the
    // voxel itself (the filter's zero-flux boundary), which never marks it.
    const auto size = requested.GetSize();
    const auto start = requested.GetIndex();
    const int64_t n[3] = {static_cast<int64_t>(size[0]), static_cast<int64_t>(size[1]), static_cast<int64_t>(size[2])};
    const int64_t stride[3] = {1, n[0], n[0] * n[1]};
    const T* values = image->GetBufferPointer();
    typename ImageType::IndexType index;
    for (int64_t z = n[2] - 1; z >= 0; --z) {
      index[2] = start[2] + z;
      for (int64_t y = n[1] - 1; y >= 0; --y) {
        index[1] = start[1] + y;
        for (int64_t x = n[0] - 1; x >= 0; --x) {
          index[0] = start[0] + x;
          const int64_t at[3] = {x, y, z};
          const int64_t offset = x + y * stride[1] + z * stride[2];
          const T self = values[offset];
          bool marked = false;
          bool decided = false;
          for (unsigned int i = 0; i < 6 && !decided; ++i) {
            const unsigned int axis = i % 3;
            const int64_t step = i < 3 ? -1 : 1;
            const int64_t to = at[axis] + step;
            const T other = (to < 0 || to >= n[axis]) ? self : values[offset + step * stride[axis]];
            marked = crossesTowards(self, other, i, decided);
          }
          if (marked) {
            PointType position;
            image->TransformIndexToPhysicalPoint(index, position);
            m_ZeroCrossingPoint = position;
            m_ZeroCrossingCandidates.push_back(position);
          }
        }
      }
    }
    return;
  }
  using FilterType = itk::ZeroCrossingImageFilter<ImageType, ImageType>;
  auto filter = FilterType::New();
  filter->SetInput(image);
  filter->Update();
  const ImageType* output = filter->GetOutput();

  // Backwards through the region: the list starts with the last surface voxel, and the
  // zero crossing point ends on the first one in storage order.
  const auto region = output->GetRequestedRegion();
  const auto start = region.GetIndex();
  const auto size = region.GetSize();
  typename ImageType::IndexType index;
  for (auto z = static_cast<int64_t>(size[2]) - 1; z >= 0; --z) {
    index[2] = start[2] + z;
    for (auto y = static_cast<int64_t>(size[1]) - 1; y >= 0; --y) {
      index[1] = start[1] + y;
      for (auto x = static_cast<int64_t>(size[0]) - 1; x >= 0; --x) {
        index[0] = start[0] + x;
        if (output->GetPixel(index) == 1.0) {
          PointType position;
          output->TransformIndexToPhysicalPoint(index, position);
          m_ZeroCrossingPoint = position;
          m_ZeroCrossingCandidates.push_back(position);
        }
      }
    }
  }
}

template <class T>
bool ImageDomain<T>::IsInsideBox(const PointType& p) const {
  for (unsigned int k = 0; k < 3; ++k) {
    // Written so that a coordinate that is not a number is outside.
    if (!(p[k] >= m_LowerBound[k] && p[k] <= m_UpperBound[k])) {
      return false;
    }
  }
  return true;
}

template <class T>
void ImageDomain<T>::ThrowWithoutImage() const {
  throw std::runtime_error("Domain " + std::to_string(m_DomainId) + ": " + m_DomainName +
                           " : No image to sample: the domain has no image or its images were released");
}

template <class T>
T ImageDomain<T>::Sample(const PointType& p) const {
  if (!IsInsideBox(p)) {
    throw std::runtime_error("Domain " + std::to_string(m_DomainId) + ": " + m_DomainName +
                             " : Distance transform queried for a Point, " + imagegrid::pointText(p) +
                             ", outside the given image domain. Consider increasing the narrow band");
  }
  if (!m_VDBImage) {
    ThrowWithoutImage();
  }
  const openvdb::FloatGrid& grid = *m_VDBImage->grid;
  const auto accessor = grid.getConstUnsafeAccessor();
  return imagegrid::trilinear(accessor, imagegrid::locate(grid, accessor, p));
}

template <class T>
vnl_vector_fixed<double, 3> ImageDomain<T>::ToVDBCoord(const PointType& p) const {
  if (!m_VDBImage) {
    ThrowWithoutImage();
  }
  const openvdb::FloatGrid& grid = *m_VDBImage->grid;
  const openvdb::Vec3d x = imagegrid::locate(grid, grid.getConstUnsafeAccessor(), p);
  return vnl_vector_fixed<double, 3>(x[0], x[1], x[2]);
}

template <class T>
double ImageDomain<T>::GetSurfaceArea() const {
  throw std::runtime_error("Surface area is not computed currently.");
}

template <class T>
typename ImageDomain<T>::PointType ImageDomain<T>::GetValidLocationNear(PointType) const {
  return m_ZeroCrossingPoint;
}

template <class T>
double ImageDomain<T>::GetMaxDiameter() const {
  // The physical length of the axis with the most voxels; ties keep the earlier axis.
  uint64_t bestCount = 0;
  double result = 0.0;
  for (unsigned int k = 0; k < 3; ++k) {
    if (m_Size[k] > bestCount) {
      bestCount = m_Size[k];
      result = static_cast<double>(m_Size[k]) * m_Spacing[k];
    }
  }
  return result;
}

template <class T>
void ImageDomain<T>::DeleteImages() {
  m_VDBImage.reset();
  m_DistanceCache.Clear();
}

template <class T>
void ImageDomain<T>::UpdateZeroCrossingPoint() {
  for (const PointType& candidate : m_ZeroCrossingCandidates) {
    m_ZeroCrossingPoint = candidate;
    if (!m_Constraints->isAnyViolated(candidate)) {
      break;
    }
  }
  if (m_Constraints->isAnyViolated(m_ZeroCrossingPoint)) {
    std::cerr << "A particle initialization violates at least one constraint. Make sure at least one point "
                 "satisfies all constraints"
              << std::endl;
  }
}

template class ImageDomain<float>;

}  // namespace zorvane
