#pragma once
// A particle domain whose normals and curvatures the test scripts as functions of the
// position: points stay where they are put, so tests of the particle system's users
// (Procrustes registration, particle assessment) control every landmark and normal.
// Header only: include it from test executables that link zorvane_optimize.

#include <functional>
#include <utility>

#include "Optimize/Domain/ParticleDomain.h"

namespace zorvane {
namespace test {

class ScriptedDomain : public ParticleDomain {
 public:
  using NormalScript = std::function<VectorFloatType(const PointType&)>;
  using CurvatureScript = std::function<double(const PointType&)>;

  //! Normal (0, 0, 1) and curvature 1 everywhere, surface mean curvature 1.
  ScriptedDomain() { m_FixedDomain = false; }

  void setNormals(NormalScript script) { normals_ = std::move(script); }
  void setCurvatures(CurvatureScript script) { curvatures_ = std::move(script); }
  void setMeanCurvature(double mean) { meanCurvature_ = mean; }

  //! Points are never moved.
  bool ApplyConstraints(PointType&, int, bool) const override { return false; }
  PointType UpdateParticlePosition(const PointType& p, int, VectorDoubleType& update) const override {
    PointType q;
    for (unsigned int k = 0; k < 3; ++k) {
      q[k] = p[k] - update[k];
    }
    return q;
  }
  VectorDoubleType ProjectVectorToSurfaceTangent(VectorDoubleType& v, const PointType&, int) const override {
    return v;
  }
  VectorFloatType SampleGradientAtPoint(const PointType& p, int) const override { return normal(p); }
  VectorFloatType SampleNormalAtPoint(const PointType& p, int) const override { return normal(p); }
  GradNType SampleGradNAtPoint(const PointType&, int) const override {
    GradNType g;
    g.fill(0.0f);
    return g;
  }
  double GetCurvature(const PointType& p, int) const override { return curvatures_ ? curvatures_(p) : 1.0; }
  double GetSurfaceMeanCurvature() const override { return meanCurvature_; }
  double GetSurfaceStdDevCurvature() const override { return 0.0; }
  const PointType& GetLowerBound() const override { return lower_; }
  const PointType& GetUpperBound() const override { return upper_; }
  PointType GetZeroCrossingPoint() const override { return PointType(0.0); }
  double GetSurfaceArea() const override { return 0.0; }
  PointType GetValidLocationNear(PointType p) const override { return p; }
  double GetMaxDiameter() const override { return 1.0; }
  void DeleteImages() override {}
  void DeletePartialDerivativeImages() override {}
  void UpdateZeroCrossingPoint() override {}
  DomainType GetDomainType() const override { return DomainType::Mesh; }

 private:
  VectorFloatType normal(const PointType& p) const {
    if (normals_) {
      return normals_(p);
    }
    VectorFloatType n;
    n[0] = 0.0f;
    n[1] = 0.0f;
    n[2] = 1.0f;
    return n;
  }

  NormalScript normals_;
  CurvatureScript curvatures_;
  double meanCurvature_ = 1.0;
  PointType lower_{-1e6};
  PointType upper_{1e6};
};

}  // namespace test
}  // namespace zorvane
