#include "Optimize/Neighborhood/ParticleSurfaceNeighborhood.h"

#include <algorithm>
#include <cmath>

#include "Optimize/Domain/ParticleDomain.h"

namespace zorvane {

// Kept neighbour lists.
//
// A query at p with radius r keeps, among the pairs the tree's box query [p - r, p + r)
// gives, those whose distance to p is below r, in the order the tree gives them. That
// order is fixed by the pairs themselves: the grid's leaves come in ascending order of
// their codes, and a leaf lists its pairs in the order they were stored (an erasure
// shifts the later ones down, keeping their order). So the tree meets pair a before
// pair b exactly when a's (leaf code, arrival) is below b's, and a list of candidates
// sorted by that key gives the same pairs in the same order, provided it holds every
// pair that can be kept.
//
// A particle's list is made at origin o with radius R: every other particle whose
// distance to o was below R then. A particle missing from it was then at R or more from
// o. Within one epoch no particle has since moved farther than 2 drift (each stayed
// within drift of its place at the epoch's start), so if r + |p - o| + 2 drift <= R, a
// missing particle is now at r or more from p and would not be kept. The inequality is
// asked with a margin far above the rounding of any of these distances.
namespace {

//! A list is made this much wider than the query that makes it.
constexpr double kListWidening = 1.2;
//! A list that fails starts a new epoch instead when the drift uses up this share of
//! the query's radius.
constexpr double kDriftShare = 0.075;
//! The longest a particle whose lists serve nothing is left to the tree (queries).
constexpr uint32_t kLongestWait = 16;
//! Arrivals that fit the low bits of the order (the leaf code takes the rest).
constexpr unsigned int kArrivalBits = 44;

double squaredDistance(const itk::Point<double, 3>& a, const itk::Point<double, 3>& b) {
  const double d0 = a[0] - b[0];
  const double d1 = a[1] - b[1];
  const double d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

}  // namespace

ParticleSurfaceNeighborhood::~ParticleSurfaceNeighborhood() = default;

void ParticleSurfaceNeighborhood::SetDomain(std::shared_ptr<DomainType> domain) {
  m_EpochOpen = false;
  m_Placements.clear();
  Superclass::SetDomain(std::move(domain));
}

void ParticleSurfaceNeighborhood::AddPosition(const PointType& p, unsigned int idx, int threadId) {
  m_EpochOpen = false;
  if (idx < m_Placements.size()) {
    m_Placements[idx].hasNormal = false;
  }
  Superclass::AddPosition(p, idx, threadId);
  Place(p, idx);
}

void ParticleSurfaceNeighborhood::SetPosition(const PointType& p, unsigned int idx, int threadId) {
  // Closed while the tree changes, so that a move that throws leaves no list in use.
  const bool open = m_EpochOpen;
  m_EpochOpen = false;
  Superclass::SetPosition(p, idx, threadId);
  Place(p, idx);
  if (open && idx < m_EpochStart.size() && m_Placements[idx].ordered) {
    m_Drift2 = std::max(m_Drift2, squaredDistance(p, m_EpochStart[idx]));
    m_EpochOpen = std::isfinite(m_Drift2);
  }
}

void ParticleSurfaceNeighborhood::RemovePosition(unsigned int idx, int threadId) {
  m_EpochOpen = false;
  Superclass::RemovePosition(idx, threadId);
  if (idx < m_Placements.size()) {
    m_Placements[idx].stored = false;
  }
}

void ParticleSurfaceNeighborhood::Place(const PointType& p, unsigned int idx) {
  if (idx >= m_Placements.size()) {
    m_Placements.resize(static_cast<size_t>(idx) + 1);
  }
  const IteratorNodePair& entry = (*m_IteratorMap)[idx];
  Placement& placement = m_Placements[idx];
  const bool same =
      placement.stored && placement.point[0] == p[0] && placement.point[1] == p[1] && placement.point[2] == p[2];
  placement.hasNormal = placement.hasNormal && same;
  placement.point = p;
  placement.stored = true;
  placement.ordered = entry.Leaf.code != UINT32_MAX && entry.Arrival < (uint64_t{1} << kArrivalBits);
  placement.order = (uint64_t{entry.Leaf.code} << kArrivalBits) | (entry.Arrival & ((uint64_t{1} << kArrivalBits) - 1));
}

bool ParticleSurfaceNeighborhood::StartEpoch() const {
  m_EpochOpen = false;
  if (!m_Tree->HasLeafGrid()) {
    return false;
  }
  m_EpochStart.resize(m_Placements.size());
  for (size_t j = 0; j < m_Placements.size(); ++j) {
    const Placement& placement = m_Placements[j];
    if (placement.stored && !placement.ordered) {
      return false;
    }
    m_EpochStart[j] = placement.point;
  }
  m_Drift2 = 0.0;
  ++m_Epoch;
  m_EpochOpen = true;
  return true;
}

template <class F>
bool ParticleSurfaceNeighborhood::VisitKeptCandidates(const PointType& p, int idx, double radius, F& visit) const {
  if (idx < 0 || static_cast<size_t>(idx) >= m_Placements.size() || !m_Placements[static_cast<size_t>(idx)].stored ||
      !(radius > 0.0) || !std::isfinite(radius)) {
    return false;
  }
  double size = radius;
  for (unsigned int k = 0; k < 3; ++k) {
    if (!std::isfinite(p[k])) {
      return false;
    }
    size = std::max(size, std::fabs(p[k]));
  }
  if (!m_EpochOpen && !StartEpoch()) {
    return false;
  }
  if (m_Lists.size() < m_Placements.size()) {
    m_Lists.resize(m_Placements.size());
  }
  KeptList& list = m_Lists[static_cast<size_t>(idx)];
  // Far above the rounding of distances between coordinates of this size.
  const double slack = 1.0e-9 * (size + list.radius);
  const bool serves =
      list.epoch == m_Epoch && list.radius <= 2.0 * kListWidening * radius &&
      radius + std::sqrt(squaredDistance(p, list.origin)) + 2.0 * std::sqrt(m_Drift2) + slack <= list.radius;
  if (serves) {
    ++list.uses;
  } else {
    // Particles that move much (the first iterations after a split) would make a list
    // for every query: they are left to the tree, for longer each time, until their
    // lists serve again.
    if (list.wait > 0) {
      if (--list.wait > 0) {
        return false;
      }
    } else if (list.epoch != 0 && list.uses == 0) {
      list.lastWait = std::min(kLongestWait, std::max(1u, 2 * list.lastWait));
      list.wait = list.lastWait;
      return false;
    } else {
      list.lastWait = 0;
    }
    if (2.0 * std::sqrt(m_Drift2) > kDriftShare * radius && !StartEpoch()) {
      return false;
    }
    const double wide = kListWidening * radius;
    list.members.clear();
    m_Tree->VisitPointsNear(p, wide, [&](const ParticlePointIndexPair& pair) {
      if (static_cast<int>(pair.Index) != idx && squaredDistance(p, pair.Point) < wide * wide) {
        list.members.push_back(pair.Index);
      }
    });
    list.origin = p;
    list.radius = wide * (1.0 - 1.0e-9);
    list.epoch = m_Epoch;
    list.uses = 0;
  }

  // The box test of the tree's scan, on the candidates; then the tree's order. Those
  // whose squared distance (summed as the visitor sums it) is above radius^2 by more
  // than rounding can explain are at radius or more, and the visitor would refuse them:
  // they are left out here. Each candidate is written and kept by advancing the count,
  // without a branch: whether one is kept follows no pattern the processor could guess.
  const double l0 = p[0] - radius, l1 = p[1] - radius, l2 = p[2] - radius;
  const double u0 = p[0] + radius, u1 = p[1] + radius, u2 = p[2] + radius;
  const double within2 = radius * radius * (1.0 + 1.0e-12);
  // Grown, never shrunk: the kept ones are the first `inside`.
  if (m_Inside.size() < list.members.size()) {
    m_Inside.resize(list.members.size());
  }
  size_t inside = 0;
  for (const uint32_t j : list.members) {
    const Placement& placement = m_Placements[j];
    const double* q = placement.point.GetDataPointer();
    const double d0 = p[0] - q[0];
    const double d1 = p[1] - q[1];
    const double d2 = p[2] - q[2];
    const bool kept = (l0 <= q[0]) & (q[0] < u0) & (l1 <= q[1]) & (q[1] < u1) & (l2 <= q[2]) & (q[2] < u2) &
                      (d0 * d0 + d1 * d1 + d2 * d2 <= within2);
    m_Inside[inside] = {placement.order, j};
    inside += kept;
  }
  // Nearly sorted: only particles that changed leaves since the list was made are out of place.
  for (size_t i = 1; i < inside; ++i) {
    const std::pair<uint64_t, uint32_t> item = m_Inside[i];
    size_t at = i;
    while (at > 0 && m_Inside[at - 1].first > item.first) {
      m_Inside[at] = m_Inside[at - 1];
      --at;
    }
    m_Inside[at] = item;
  }
  const DomainType& domain = *GetDomain();
  for (size_t i = 0; i < inside; ++i) {
    const std::pair<uint64_t, uint32_t>& item = m_Inside[i];
    const Placement& placement = m_Placements[item.second];
    const ParticlePointIndexPair pair(placement.point, item.second);
    visit(pair, [&] {
      if (!placement.hasNormal) {
        const ParticleDomain::VectorFloatType n =
            domain.SampleNormalAtPoint(placement.point, static_cast<int>(item.second));
        for (unsigned int k = 0; k < 3; ++k) {
          placement.normal[k] = n.begin()[k];
        }
        placement.hasNormal = true;
      }
      return ParticleDomain::VectorFloatType(placement.normal);
    });
  }
  return true;
}

ParticleSurfaceNeighborhood::PointVectorType ParticleSurfaceNeighborhood::FindNeighborhoodPoints(
    const PointType& p, int idx, std::vector<double>& weights, std::vector<double>& distances, double radius) const {
  PointVectorType result;
  result.reserve(32);
  FindNeighborhoodPoints(p, idx, weights, distances, radius, result);
  return result;
}

template <bool UseLists, class Keep>
void ParticleSurfaceNeighborhood::Visit(const PointType& p, int idx, double radius, Keep&& keep) const {
  const DomainType& domain = *GetDomain();
  ParticleDomain::VectorFloatType n0(0.0f);
  if (m_NormalWeighting) {
    n0 = domain.SampleNormalAtPoint(p, idx);
  }
  const bool euclidean = domain.HasEuclideanDistance();
  // normalOf() gives the pair's normal; asked for only when it counts.
  auto consider = [&](const ParticlePointIndexPair& pair, auto&& normalOf) {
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
      const ParticleDomain::VectorFloatType n = normalOf();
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
  auto visit = [&](const ParticlePointIndexPair& pair) {
    consider(pair, [&] { return domain.SampleNormalAtPoint(pair.Point, static_cast<int>(pair.Index)); });
  };
  if (m_UseEuclideanDistance || euclidean) {
    if constexpr (UseLists) {
      if (!m_UseEuclideanDistance && VisitKeptCandidates(p, idx, radius, consider)) {
        return;
      }
    }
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
  Visit<false>(p, idx, radius, [&](const ParticlePointIndexPair& pair, double d, double weight) {
    result.push_back(pair);
    distances.push_back(d);
    weights.push_back(weight);
  });
}

void ParticleSurfaceNeighborhood::AppendNeighbours(const PointType& p, int idx, double radius, unsigned int dom,
                                                   std::vector<ParticleNeighbour>& out) const {
  Visit<true>(p, idx, radius, [&](const ParticlePointIndexPair& pair, double d, double weight) {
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
