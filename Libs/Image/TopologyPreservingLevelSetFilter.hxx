#pragma once

#include <itkImageRegionConstIteratorWithIndex.h>

#include <algorithm>
#include <cmath>

namespace zorvane {

template <typename TInputImage, typename TFeatureImage, typename TOutputPixelType>
void TopologyPreservingLevelSetFilter<TInputImage, TFeatureImage, TOutputPixelType>::Initialize() {
  static_assert(TInputImage::ImageDimension == 3, "the simple-point test is three-dimensional");
  Superclass::Initialize();

  OutputImageType* output = this->GetOutput();
  const auto region = output->GetRequestedRegion();
  m_Start = region.GetIndex();
  for (unsigned i = 0; i < 3; i++) m_Size[i] = region.GetSize()[i];
  m_Inside.assign(region.GetNumberOfPixels(), 0);
  size_t k = 0;
  // the region iterator runs x fastest, as the linear index of isInside
  itk::ImageRegionConstIteratorWithIndex<OutputImageType> it(output, region);
  for (; !it.IsAtEnd(); ++it, ++k) {
    m_Inside[k] = it.Get() < 0 ? 1 : 0;
  }
  m_NumberOfVetoedChanges = 0;
}

template <typename TInputImage, typename TFeatureImage, typename TOutputPixelType>
bool TopologyPreservingLevelSetFilter<TInputImage, TFeatureImage, TOutputPixelType>::isInside(
    const IndexType& idx) const {
  size_t linear = 0;
  size_t stride = 1;
  for (unsigned i = 0; i < 3; i++) {
    const auto offset = idx[i] - m_Start[i];
    // beyond the image counts as background
    if (offset < 0 || offset >= static_cast<itk::IndexValueType>(m_Size[i])) {
      return false;
    }
    linear += static_cast<size_t>(offset) * stride;
    stride *= m_Size[i];
  }
  return m_Inside[linear] != 0;
}

template <typename TInputImage, typename TFeatureImage, typename TOutputPixelType>
bool TopologyPreservingLevelSetFilter<TInputImage, TFeatureImage, TOutputPixelType>::isSimple(
    const IndexType& idx) const {
  std::array<bool, 27> block;
  for (int dz = -1; dz <= 1; dz++) {
    for (int dy = -1; dy <= 1; dy++) {
      for (int dx = -1; dx <= 1; dx++) {
        IndexType n = idx;
        n[0] += dx;
        n[1] += dy;
        n[2] += dz;
        block[(dx + 1) + 3 * (dy + 1) + 9 * (dz + 1)] = isInside(n);
      }
    }
  }
  return isSimplePoint(block);
}

template <typename TInputImage, typename TFeatureImage, typename TOutputPixelType>
typename TopologyPreservingLevelSetFilter<TInputImage, TFeatureImage, TOutputPixelType>::ValueType
TopologyPreservingLevelSetFilter<TInputImage, TFeatureImage, TOutputPixelType>::CalculateUpdateValue(
    const IndexType& idx, const TimeStepType& dt, const ValueType& value, const ValueType& change) {
  const double gradient = this->m_ConstantGradientValue;
  ValueType newValue = static_cast<ValueType>(value + dt * change);

  // A node leaving the active layer pulls its neighbours in at newValue -/+ gradient;
  // keeping |newValue| below the gradient keeps those neighbours on their own side,
  // so every sign change of the level set passes through this function.
  const auto bound = static_cast<ValueType>(0.999 * gradient);
  newValue = std::min(std::max(newValue, -bound), bound);

  const bool wasInside = value < 0;
  const bool willBeInside = newValue < 0;
  if (wasInside == willBeInside) {
    return newValue;
  }
  if (!isSimple(idx)) {
    m_NumberOfVetoedChanges++;
    return value;
  }
  // Keep the node in the active layer for this step: the parent then writes the new
  // value at once (a node that leaves the layer may be held back by a neighbour
  // moving the other way, and its recorded side would be wrong).
  const auto upper = static_cast<ValueType>(gradient / 2.0);
  const auto lower = static_cast<ValueType>(-(gradient / 2.0));
  if (willBeInside) {
    newValue = std::max(newValue, lower);
  } else {
    newValue = std::min(newValue, std::nextafter(upper, ValueType(0)));
  }

  size_t linear = 0;
  size_t stride = 1;
  for (unsigned i = 0; i < 3; i++) {
    linear += static_cast<size_t>(idx[i] - m_Start[i]) * stride;
    stride *= m_Size[i];
  }
  m_Inside[linear] = willBeInside ? 1 : 0;
  return newValue;
}

}  // namespace zorvane
