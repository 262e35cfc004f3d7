#pragma once

#include "Optimize/Domain/ParticleDomain.h"

namespace zorvane {

//! A domain with an axis-aligned box: the base of the image domains.
class ParticleRegionDomain : public ParticleDomain {
 public:
  // The clamp below is an overload of ApplyConstraints; keep the domain's one visible.
  using ParticleDomain::ApplyConstraints;

  const PointType& GetLowerBound() const override { return m_LowerBound; }
  const PointType& GetUpperBound() const override { return m_UpperBound; }
  void SetLowerBound(const PointType& p) { m_LowerBound = p; }
  void SetUpperBound(const PointType& p) { m_UpperBound = p; }

  //! Clamps p into the box (through the virtual bounds), axis by axis: a coordinate
  //! below the lower bound is raised to it, otherwise one above the upper bound is
  //! lowered to it; a coordinate on a bound or not a number is left as it is. True
  //! when a coordinate changed.
  virtual bool ApplyConstraints(PointType& p) const;

 protected:
  ParticleRegionDomain();

  // The box is filled in when the domain receives its geometry; until then it is a
  // point at the origin rather than indeterminate values.
  PointType m_LowerBound;
  PointType m_UpperBound;
};

}  // namespace zorvane
