#pragma once

#include <atomic>

#include "Optimize/Domain/ImageDomainWithCurvature.h"

namespace zorvane {

//! The image domain that the sampler creates: particles live on the zero level set of
//! the distance image and are projected back onto it, to within the tolerance, after
//! every move.
template <class T>
class ImplicitSurfaceDomain : public ImageDomainWithCurvature<T> {
 public:
  using typename ParticleDomain::PointType;
  using typename ParticleDomain::VectorDoubleType;
  // The box clamp of the region domain stays callable beside the projection below.
  using ParticleRegionDomain::ApplyConstraints;

  //! The tolerance the sampler gives its image domains, in the image's physical units.
  static constexpr float SurfaceTolerance = 1e-4f;

  ImplicitSurfaceDomain();
  ~ImplicitSurfaceDomain() override;

  //! Clamps p into the box, then moves it along the gradient onto the zero level set.
  //! Returns whether the clamp changed p (the projection does not count). A projection
  //! that cannot converge (a gradient or value that is not a number, or an image that is
  //! flat near p) stops at its last point and says so through the logging: a warning for
  //! the first such point of the domain, debug messages for the later ones (a run would
  //! otherwise warn once per particle and iteration).
  bool ApplyConstraints(PointType& p, int idx, bool dbg = false) const override;
  //! p - update, projected onto the surface.
  PointType UpdateParticlePosition(const PointType& p, int idx, VectorDoubleType& update) const override;
  //! The stored zero crossing point (the start point of the first particle).
  PointType GetZeroCrossingPoint() const override;
  DomainType GetDomainType() const override { return DomainType::Image; }

  virtual void SetTolerance(float tolerance);
  virtual float GetTolerance() const;

 private:
  float m_Tolerance = SurfaceTolerance;
  // Set by the first projection that does not converge (ApplyConstraints is const and
  // runs on the optimizer's threads). A copy of the domain warns afresh.
  struct WarnedFlag {
    mutable std::atomic<bool> set{false};
    WarnedFlag() = default;
    WarnedFlag(const WarnedFlag&) {}
    WarnedFlag& operator=(const WarnedFlag&) { return *this; }
  };
  WarnedFlag m_NonConvergenceWarned;
};

extern template class ImplicitSurfaceDomain<float>;

}  // namespace zorvane
