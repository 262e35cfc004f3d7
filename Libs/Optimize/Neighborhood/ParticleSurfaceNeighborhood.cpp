#include "Optimize/Neighborhood/ParticleSurfaceNeighborhood.h"

#include <cmath>

#include "Optimize/Domain/ParticleDomain.h"

namespace zorvane {

ParticleSurfaceNeighborhood::~ParticleSurfaceNeighborhood() = default;

ParticleSurfaceNeighborhood::PointVectorType ParticleSurfaceNeighborhood::FindNeighborhoodPoints(
    const PointType& p, int idx, std::vector<double>& weights, std::vector<double>& distances, double radius) const {
  PointVectorType result;
  result.reserve(32);
  FindNeighborhoodPoints(p, idx, weights, distances, radius, result);
  return result;
}

template <class Keep>
void ParticleSurfaceNeighborhood::Visit(const PointType& p, int idx, double radius, Keep&& keep) const {
  const DomainType& domain = *GetDomain();
  ParticleDomain::VectorFloatType n0(0.0f);
  if (m_NormalWeighting) {
    n0 = domain.SampleNormalAtPoint(p, idx);
  }
  const bool euclidean = domain.HasEuclideanDistance();
  auto visit = [&](const ParticlePointIndexPair& pair) {
    const int k = static_cast<int>(pair.Index);
    if (k == idx) {
      return;
    }
    double d;
    if (m_UseEuclideanDistance) {
      d = p.EuclideanDistanceTo(pair.Point);
      if (!(d < radius)) {
        return;
      }
    } else if (euclidean) {
      // ParticleDomain::IsWithinDistance, without its two virtual calls.
      const double d0 = p[0] - pair.Point[0];
      const double d1 = p[1] - pair.Point[1];
      const double d2 = p[2] - pair.Point[2];
      d = std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
      if (!(d < radius)) {
        return;
      }
    } else if (!domain.IsWithinDistance(p, idx, pair.Point, k, radius, d)) {
      return;
    }
    if (m_NormalWeighting) {
      const ParticleDomain::VectorFloatType n = domain.SampleNormalAtPoint(pair.Point, k);
      // n0 . n in single precision, summed in axis order.
      // (begin() rather than operator[], which is not inlined from the numerics library)
      const float* a = n0.begin();
      const float* b = n.begin();
      float s = 0.0f;
      s += a[0] * b[0];
      s += a[1] * b[1];
      s += a[2] * b[2];
      keep(pair, d, s >= m_FlatCutoff ? 1.0 : std::cos((m_FlatCutoff - s) / (m_FlatCutoff + 1.0) * 1.5708));
    } else {
      keep(pair, d, 1.0);
    }
  };
  if (m_UseEuclideanDistance || euclidean) {
    // Only points nearer than radius are kept: leaves farther away need no scan.
    m_Tree->VisitPointsNear(p, radius, visit);
    return;
  }
  PointType lower, upper;
  for (unsigned int k = 0; k < 3; ++k) {
    lower[k] = p[k] - radius;
    upper[k] = p[k] + radius;
  }
  m_Tree->VisitPointsInRegion(lower, upper, visit);
}

void ParticleSurfaceNeighborhood::FindNeighborhoodPoints(const PointType& p, int idx, std::vector<double>& weights,
                                                         std::vector<double>& distances, double radius,
                                                         PointVectorType& result) const {
  weights.clear();
  distances.clear();
  result.clear();
  weights.reserve(32);
  distances.reserve(32);
  Visit(p, idx, radius, [&](const ParticlePointIndexPair& pair, double d, double weight) {
    result.push_back(pair);
    distances.push_back(d);
    weights.push_back(weight);
  });
}

void ParticleSurfaceNeighborhood::AppendNeighbours(const PointType& p, int idx, double radius, unsigned int dom,
                                                   std::vector<ParticleNeighbour>& out) const {
  Visit(p, idx, radius, [&](const ParticlePointIndexPair& pair, double d, double weight) {
    // Field by field into the list's own element: a whole neighbour built on the stack
    // and copied over reads back its last field wider than it was written, which stalls
    // the copy once per neighbour.
    ParticleNeighbour& n = out.emplace_back();
    n.pi_pair.Point = pair.Point;
    n.pi_pair.Index = pair.Index;
    n.weight = weight;
    n.distance = d;
    n.dom = dom;
  });
}

ParticleSurfaceNeighborhood::PointVectorType ParticleSurfaceNeighborhood::FindNeighborhoodPoints(
    const PointType& p, int idx, std::vector<double>& weights, double radius) const {
  std::vector<double> distances;
  return FindNeighborhoodPoints(p, idx, weights, distances, radius);
}

}  // namespace zorvane
