/*
 * Supplies the defaults that concrete domains inherit: Euclidean distances, a split offset, an
 * unbounded curvature and an invalidation that does nothing. IsWithinDistance goes through the
 * virtual Distance, whereas SquaredDistance computes its own value, so a domain with another
 * metric must override both.
 */
#include "Optimize/Domain/ParticleDomain.h"

#include <cmath>
#include <limits>

#include "Optimize/Constraints/Constraints.h"

namespace zorvane {

// The defaulted copy operations copy the pointer, so a copied domain shares this set with its
// source.
ParticleDomain::ParticleDomain() : m_Constraints(std::make_shared<Constraints>()) {}

ParticleDomain::~ParticleDomain() = default;

void ParticleDomain::InvalidateParticlePosition(int) const {}

double ParticleDomain::GetCurvatureMagnitudeBound() const { return std::numeric_limits<double>::infinity(); }

double ParticleDomain::Distance(const PointType& a, int, const PointType& b, int,
                                VectorDoubleType* direction) const {
  const double d0 = a[0] - b[0];
  const double d1 = a[1] - b[1];
  const double d2 = a[2] - b[2];
  if (direction != nullptr) {
    double* out = direction->begin();
    out[0] = d0;
    out[1] = d1;
    out[2] = d2;
  }
  return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

double ParticleDomain::SquaredDistance(const PointType& a, int, const PointType& b, int) const {
  const double d0 = a[0] - b[0];
  const double d1 = a[1] - b[1];
  const double d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

bool ParticleDomain::IsWithinDistance(const PointType& a, int idxA, const PointType& b, int idxB, double testDistance,
                                      double& distance) const {
  distance = this->Distance(a, idxA, b, idxB, nullptr);
  // Strict comparison: a pair exactly testDistance apart gives false, yet distance is written
  // either way.
  return distance < testDistance;
}

ParticleDomain::PointType ParticleDomain::GetPositionAfterSplit(const PointType& p,
                                                                const VectorDoubleType& localDirection,
                                                                const VectorDoubleType&, double epsilon) const {
  const double* local = localDirection.begin();
  PointType result;
  for (unsigned int k = 0; k < 3; ++k) {
    // With localDirection (1, 0, 0) and epsilon 10, the point moves by 2 along the first axis. The
    // result is not projected onto the surface here.
    result[k] = p[k] + local[k] * epsilon / 5.0;
  }
  return result;
}

}  // namespace zorvane
