#pragma once

// Geodesic active contour segmentation that keeps the topology of its initial level
// set: a voxel may change sides of the zero level set only when it is a simple
// point, so objects neither split, merge, gain holes nor lose them.

#include <itkGeodesicActiveContourLevelSetImageFilter.h>

#include <array>
#include <cstdint>
#include <vector>

namespace zorvane {

//! Simple-point test for (6, 26) connectivity (the object 6-connected, the
//! background 26-connected). `block` holds the 3x3x3 neighbourhood of the voxel,
//! element dx + 3 dy + 9 dz for offsets in {0, 1, 2} (the voxel itself is element 13
//! and is ignored); true marks the object. A simple point can be added to or removed
//! from the object without changing the number of objects, cavities or tunnels.
bool isSimplePoint(const std::array<bool, 27>& block);

//! ITK's sparse-field geodesic active contour filter with a veto on sign changes:
//! an active-layer voxel whose update would move it to the other side of the zero
//! level set keeps its value unless it is a simple point of the current object (the
//! voxels below zero). Everything else (speeds, advection, curvature, stopping) is
//! the parent filter's.
template <typename TInputImage, typename TFeatureImage, typename TOutputPixelType = float>
class TopologyPreservingLevelSetFilter
    : public itk::GeodesicActiveContourLevelSetImageFilter<TInputImage, TFeatureImage, TOutputPixelType> {
 public:
  ITK_DISALLOW_COPY_AND_MOVE(TopologyPreservingLevelSetFilter);

  using Self = TopologyPreservingLevelSetFilter;
  using Superclass = itk::GeodesicActiveContourLevelSetImageFilter<TInputImage, TFeatureImage, TOutputPixelType>;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;

  using ValueType = typename Superclass::ValueType;
  using IndexType = typename Superclass::IndexType;
  using TimeStepType = typename Superclass::TimeStepType;
  using OutputImageType = typename Superclass::OutputImageType;

  itkTypeMacro(TopologyPreservingLevelSetFilter, GeodesicActiveContourLevelSetImageFilter);
  itkNewMacro(Self);

  //! Number of sign changes refused during the last run.
  itkGetConstMacro(NumberOfVetoedChanges, unsigned long);

 protected:
  TopologyPreservingLevelSetFilter() = default;
  ~TopologyPreservingLevelSetFilter() override = default;

  //! Builds the sparse field, then records which voxels start inside the object.
  void Initialize() override;

  ValueType CalculateUpdateValue(const IndexType& idx, const TimeStepType& dt, const ValueType& value,
                                 const ValueType& change) override;

 private:
  bool isInside(const IndexType& idx) const;
  bool isSimple(const IndexType& idx) const;

  // 1 where the level set is below zero. It is updated the moment a sign change is
  // allowed, because the parent writes some new values only after the whole active
  // layer has been visited.
  std::vector<uint8_t> m_Inside;
  IndexType m_Start;
  std::array<itk::SizeValueType, 3> m_Size{};
  unsigned long m_NumberOfVetoedChanges{0};
};

}  // namespace zorvane

#include "TopologyPreservingLevelSetFilter.hxx"
