#pragma once

// A particle domain on an analytic sphere, so that tests of the particle system,
// neighbourhoods, energies and shape matrices run without image data.
// Header only: include it from test executables that link zorvane_optimize.

#include <atomic>
#include <cmath>

#include "Optimize/Domain/ParticleRegionDomain.h"

namespace zorvane {
namespace test {

//! The sphere |p - center| = radius inside the box [center - radius - margin,
//! center + radius + margin]. Gradients are those of the signed distance (unit
//! radial), the curvature is 1 / radius everywhere. ApplyConstraints clamps into the
//! box, then projects radially and, like the image domains, returns only the clamp's
//! result. Normal samples are counted for tests that check a query samples none.
class AnalyticSphereDomain : public ParticleRegionDomain {
 public:
  using ParticleRegionDomain::ApplyConstraints;

  //! No geometry yet: fixed, like every freshly constructed domain.
  AnalyticSphereDomain() = default;
  explicit AnalyticSphereDomain(double radius, PointType center = PointType(0.0), double margin = 2.0) {
    SetSphere(radius, center, margin);
  }

  //! Sets the geometry and clears the fixed flag.
  void SetSphere(double radius, const PointType& center, double margin = 2.0) {
    radius_ = radius;
    center_ = center;
    PointType lower, upper;
    for (unsigned int k = 0; k < 3; ++k) {
      lower[k] = center[k] - radius - margin;
      upper[k] = center[k] + radius + margin;
    }
    SetLowerBound(lower);
    SetUpperBound(upper);
    m_FixedDomain = false;
  }

  double Radius() const { return radius_; }
  const PointType& Center() const { return center_; }
  int NormalSamples() const { return normalSamples_.load(); }

  //! Radial projection of p onto the sphere (the centre itself stays).
  PointType Project(PointType p) const {
    const VectorDoubleType r = Radial(p);
    const double len = r.magnitude();
    if (len == 0.0) {
      return p;
    }
    for (unsigned int k = 0; k < 3; ++k) {
      p[k] = center_[k] + radius_ * r[k] / len;
    }
    return p;
  }

  bool ApplyConstraints(PointType& p, int, bool) const override {
    const bool clamped = ApplyConstraints(p);
    p = Project(p);
    return clamped;
  }
  PointType UpdateParticlePosition(const PointType& p, int idx, VectorDoubleType& update) const override {
    PointType q;
    for (unsigned int k = 0; k < 3; ++k) {
      q[k] = p[k] - update[k];
    }
    ApplyConstraints(q, idx, false);
    return q;
  }
  VectorDoubleType ProjectVectorToSurfaceTangent(VectorDoubleType& v, const PointType& p, int idx) const override {
    const VectorFloatType n = SampleNormalAtPoint(p, idx);
    const double d = n[0] * v[0] + n[1] * v[1] + n[2] * v[2];
    VectorDoubleType r;
    for (unsigned int k = 0; k < 3; ++k) {
      r[k] = v[k] - n[k] * d;
    }
    return r;
  }
  VectorFloatType SampleGradientAtPoint(const PointType& p, int) const override { return UnitRadial(p); }
  VectorFloatType SampleNormalAtPoint(const PointType& p, int) const override {
    normalSamples_.fetch_add(1, std::memory_order_relaxed);
    return UnitRadial(p);
  }
  //! d n / d p = (I - n n^T) / |p - center|.
  GradNType SampleGradNAtPoint(const PointType& p, int) const override {
    const VectorDoubleType r = Radial(p);
    const double len = r.magnitude();
    GradNType g;
    g.fill(0.0f);
    if (len == 0.0) {
      return g;
    }
    for (unsigned int i = 0; i < 3; ++i) {
      for (unsigned int j = 0; j < 3; ++j) {
        g(i, j) = static_cast<float>(((i == j ? 1.0 : 0.0) - r[i] * r[j] / (len * len)) / len);
      }
    }
    return g;
  }
  double GetCurvature(const PointType&, int) const override { return 1.0 / radius_; }
  double GetSurfaceMeanCurvature() const override { return 1.0 / radius_; }
  double GetSurfaceStdDevCurvature() const override { return 0.0; }
  PointType GetZeroCrossingPoint() const override {
    PointType p = center_;
    p[0] += radius_;
    return p;
  }
  double GetSurfaceArea() const override { return 4.0 * M_PI * radius_ * radius_; }
  PointType GetValidLocationNear(PointType p) const override { return Project(p); }
  double GetMaxDiameter() const override { return 2.0 * radius_; }
  void DeleteImages() override {}
  void DeletePartialDerivativeImages() override {}
  void UpdateZeroCrossingPoint() override {}
  DomainType GetDomainType() const override { return DomainType::Image; }

 private:
  VectorDoubleType Radial(const PointType& p) const {
    VectorDoubleType r;
    for (unsigned int k = 0; k < 3; ++k) {
      r[k] = p[k] - center_[k];
    }
    return r;
  }
  // Plain arrays rather than vnl element access, which is not inlined: benchmarks of
  // the neighbourhoods run on this domain.
  VectorFloatType UnitRadial(const PointType& p) const {
    const double r[3] = {p[0] - center_[0], p[1] - center_[1], p[2] - center_[2]};
    const double len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    VectorFloatType n;
    float* out = n.begin();
    for (unsigned int k = 0; k < 3; ++k) {
      out[k] = len > 0.0 ? static_cast<float>(r[k] / len) : 0.0f;
    }
    return n;
  }

  double radius_ = 10.0;
  PointType center_{0.0};
  mutable std::atomic<int> normalSamples_{0};
};

}  // namespace test
}  // namespace zorvane
