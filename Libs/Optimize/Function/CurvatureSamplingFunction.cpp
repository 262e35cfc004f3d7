/*
 * Spreads particles apart with Gaussian weights whose width follows the local spacing and
 * curvature. BeforeEvaluate must come first for each particle: it gathers the neighbours, fits
 * sigma and leaves both, with the average kappa, in members that Evaluate and Energy then read.
 * Sigma is also cached per particle, where it starts the next fit. Kappa multiplies distances, so
 * a particle with a larger kappa sees its neighbours as farther away and tolerates them closer.
 */
#include "Optimize/Function/CurvatureSamplingFunction.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Common/VectorExp.h"
#include "Optimize/Domain/ParticleDomain.h"
#include "Optimize/Neighborhood/ParticleSurfaceNeighborhood.h"
#include "Optimize/ParticleSystem.h"

namespace zorvane {

namespace {

//! Scratch space: at least n elements, without shrinking or filling it each time.
template <class T>
void growTo(std::vector<T>& v, size_t n) {
  if (v.size() < n) {
    v.resize(n);
  }
}

}  // namespace

CurvatureSamplingFunction::~CurvatureSamplingFunction() = default;

// Rises linearly from 1 at two deviations below the mean to 1 + strength at two above: mean 1,
// deviation 0.25 and strength 2 give bounds 0.5 and 1.5, and c = 1 yields 2. Curvatures are not
// clamped to the bounds, so kappa can leave that range.
double CurvatureSamplingFunction::ComputeKappa(double c, unsigned int d) const {
  const double m = m_MeanCurvatureCache->GetMeanCurvature(d);
  const double s = m_MeanCurvatureCache->GetCurvatureStandardDeviation(d);
  const double lower = m - 2.0 * s;
  const double upper = m + 2.0 * s;
  // The range is the difference of the two bounds, as written, not 4s. A flat or
  // single-voxel surface has no range: no adaptation there rather than a NaN.
  const double range = upper - lower;
  if (range == 0.0 || !std::isfinite(range)) {
    return 1.0;
  }
  return 1.0 + m_AdaptivityStrength * (c - lower) / range;
}

// True lets callers skip curvature lookups, so it must be certain; false only costs the full
// computation.
bool CurvatureSamplingFunction::KappaIsOne(const ParticleSystem& system, unsigned int d) const {
  // kappa = 1 + strength * (c - lower) / range, and 1 without a range. With no
  // adaptivity it is exactly 1 whenever the quotient is finite, which a finite bound on
  // |c| (c is the mean of two curvatures) guarantees with a wide margin.
  if (m_AdaptivityStrength != 0.0) {
    return false;
  }
  const double m = m_MeanCurvatureCache->GetMeanCurvature(d);
  const double s = m_MeanCurvatureCache->GetCurvatureStandardDeviation(d);
  const double lower = m - 2.0 * s;
  const double range = (m + 2.0 * s) - lower;
  if (range == 0.0 || !std::isfinite(range)) {
    return true;
  }
  double bound = system.GetDomain(d)->GetCurvatureMagnitudeBound();
  // Curvatures are also read under m_DomainNumber, so that domain's bound counts too when it is a
  // different one.
  if (m_DomainNumber != d && m_DomainNumber < system.GetNumberOfDomains()) {
    bound = std::max(bound, system.GetDomain(m_DomainNumber)->GetCurvatureMagnitudeBound());
  }
  // Stored in single precision: a bound far below its largest value.
  if (!(bound < 1.0e30) || !std::isfinite(lower)) {
    return false;
  }
  // |c - lower| is at most bound + |lower|, so this keeps the quotient finite and zero strength
  // times it exactly 0.
  return bound + std::fabs(lower) < std::fabs(range) * 1.0e300;
}

void CurvatureSamplingFunction::UpdateNeighborhood(const PointType& pos, int idx, unsigned int d, double radius,
                                                   ParticleSystem* system) {
  m_CurrentNeighborhood.clear();
  const unsigned int n = system->GetDomainsPerShape();
  if (n == 0) {
    return;
  }
  // The domains of one shape are consecutive: with three per shape, d = 7 gives 6, and the loop
  // covers 6 to 8.
  const unsigned int first = d - d % n;
  const bool ownIsContour = system->GetDomain(d)->GetDomainType() == DomainType::Contour;
  for (unsigned int e = first; e < first + n; ++e) {
    if (e == d) {
      system->GetNeighborhood(d)->AppendNeighbours(pos, idx, radius, d, m_CurrentNeighborhood);
      continue;
    }
    // Across domains only contours act, and only on particles whose own domain is not a contour; a
    // contour's particles see just their own domain.
    if (!m_IsSharedBoundaryEnabled || ownIsContour ||
        system->GetDomain(e)->GetDomainType() != DomainType::Contour) {
      continue;
    }
    // Across domains the straight-line distance counts and normals do not: switch
    // both for this one query and put them back after it.
    ParticleNeighborhood* neighborhood = system->GetNeighborhood(e);
    auto* surface = dynamic_cast<ParticleSurfaceNeighborhood*>(neighborhood);
    bool weighting = false;
    if (surface) {
      weighting = surface->GetNormalWeighting();
      surface->SetNormalWeighting(false);
      surface->SetUseEuclideanDistance(true);
    }
    const size_t from = m_CurrentNeighborhood.size();
    // idx numbers a particle of domain d and would mean an unrelated one in e, hence -1.
    neighborhood->AppendNeighbours(pos, -1, radius, e, m_CurrentNeighborhood);
    if (surface) {
      surface->SetNormalWeighting(weighting);
      surface->SetUseEuclideanDistance(false);
    }
    // Across domains every neighbour weighs the shared-boundary weight.
    for (size_t j = from; j < m_CurrentNeighborhood.size(); ++j) {
      m_CurrentNeighborhood[j].weight = m_SharedBoundaryWeight;
    }
  }
}

void CurvatureSamplingFunction::BeforeEvaluate(unsigned int idx, unsigned int d, ParticleSystem* system) {
  m_MaxMoveFactor = 0.1f;
  // Cleared before the early return, so that a later Evaluate works out the kappa shortcut afresh
  // instead of using the previous particle's.
  m_KappaFor = KappaKey{};
  const ParticleDomain* domain = system->GetDomain(d).get();
  if (domain->IsFixed()) {
    return;
  }
  const double ratio = m_NeighborhoodToSigmaRatio;
  const double maxRadius = m_MaximumNeighborhoodRadius;
  const PointType pos = system->GetPosition(idx, d);
  m_CurrentSigma = CachedSigma(d, idx);

  m_KappaIsOne = KappaIsOne(*system, d);
  m_KappaFor = KappaKey{system, d, m_DomainNumber};
  const double x = m_KappaIsOne ? 1.0 : ComputeKappa(CachedCurvature(m_DomainNumber, idx), d);
  if (m_CurrentSigma < 1.0e-6) {
    m_CurrentSigma = m_MinimumNeighborhoodRadius / ratio;
  }
  // With sigma 2, kappa 2 and ratio 3 the radius is 2 / 2 × 1.3 × 3 = 3.9, cut to the maximum; a
  // higher kappa shrinks it, because it stretches distances in the Gaussian.
  double radius = std::min(maxRadius, m_CurrentSigma / x * 1.3 * ratio);
  UpdateNeighborhood(pos, static_cast<int>(idx), d, radius, system);

  int err = 0;
  m_CurrentSigma = EstimateSigma(idx, d, domain, pos, m_CurrentSigma, 1.0e-6, err, m_avgKappa);
  // Missing or too faint neighbours set err: the radius doubles and the fit restarts from the
  // matching sigma. With a maximum of 10, radius 3 grows to 6; the next, 12, ends the search with
  // sigma 10 / ratio and the neighbours gathered at 6.
  while (err != 0) {
    radius *= 2.0;
    if (radius > maxRadius) {
      m_CurrentSigma = maxRadius / ratio;
      break;
    }
    m_CurrentSigma = radius / ratio;
    UpdateNeighborhood(pos, static_cast<int>(idx), d, radius, system);
    m_CurrentSigma = EstimateSigma(idx, d, domain, pos, m_CurrentSigma, 1.0e-6, err, m_avgKappa);
  }
  // The neighbours are gathered again at the maximum radius so that they match the reduced sigma.
  if (m_CurrentSigma > maxRadius) {
    m_CurrentSigma = maxRadius / ratio;
    UpdateNeighborhood(pos, static_cast<int>(idx), d, maxRadius, system);
  }
  double& cached = CachedSigma(d, idx);
  // Averaging with the cached value damps jumps between iterations: 2 cached and 4 fitted give 3,
  // which is both used and stored.
  m_CurrentSigma = (cached + m_CurrentSigma) / 2.0;
  cached = m_CurrentSigma;
}

// Fits sigma to m_CurrentNeighborhood by Newton-like steps. err is 0 when sigma is usable, and 1
// when there are no neighbours or their weights sum to less than 1e-5; averageKappa is then 1, and
// BeforeEvaluate widens the neighbourhood and tries again.
double CurvatureSamplingFunction::EstimateSigma(unsigned int idx, unsigned int d, const ParticleDomain*,
                                                const PointType&, double sigma, double precision, int& err,
                                                double& averageKappa) {
  averageKappa = 0.0;
  if (!(precision < 1000000.0)) {
    err = 0;
    return sigma;
  }
  if (m_CurrentNeighborhood.empty()) {
    err = 1;
    averageKappa = 1.0;
    return sigma;
  }
  PrepareSigmaTerms(idx, d);
  const size_t count = m_SigmaTerms.size();
  growTo(m_Gaussians, count);
  double* gaussians = m_Gaussians.data();
  while (true) {
    double A = 0.0, B0 = 0.0, B1 = 0.0;
    const double sigma2 = sigma * sigma;
    // The exponentials first, all in one call, then the sums in the same order.
    for (size_t j = 0; j < count; ++j) {
      // A neighbour at distance 2 with kappa 1.5 has the scaled square 9; at sigma 3 its Gaussian
      // is exp(-9 / 18), about 0.61.
      gaussians[j] = -m_SigmaTerms[j].scaledDistance2 / (2.0 * sigma2);
    }
    vectorExp(gaussians, gaussians, count);
    for (size_t j = 0; j < count; ++j) {
      const SigmaTerm& term = m_SigmaTerms[j];
      averageKappa += term.kappa;
      const double Dk = term.scaledDistance2;
      const double w = gaussians[j] * term.weight;
      A += w;
      B0 += w * Dk;
      B1 += w * Dk * Dk;
    }
    // Not reset between passes: each pass adds to what the previous one left.
    averageKappa /= static_cast<double>(m_CurrentNeighborhood.size());
    if (A < 1.0e-5) {
      err = 1;
      averageKappa = 1.0;
      return sigma;
    }
    // N is 0, and sigma stays put, when B0 / A, the weighted mean of the squared scaled distances,
    // equals 3 sigma². The small constants in D keep its divisions finite as sigma nears 0.
    const double N = A * (B0 - 3.0 * sigma2 * A);
    const double D = -21.0 * A * A * sigma - 3.0 * A * B0 / (sigma + 1.0e-5) -
                     (B0 * B0 + A * B1) / (sigma * sigma2 + 1.0e-5) + 1.0e-5;
    const double next = sigma - N / D;
    if (next < 0.0001) {
      err = 0;
      return 0.0001;
    }
    if (1.0 - std::fabs(next / sigma) > precision) {
      sigma = next;
      continue;
    }
    err = 0;
    return next;
  }
}

// The terms do not depend on sigma, so one pass serves every step of the fit. Neighbours of almost
// no weight are dropped; if none remain, A stays 0 and the fit reports err 1.
void CurvatureSamplingFunction::PrepareSigmaTerms(unsigned int idx, unsigned int d) {
  m_SigmaTerms.clear();
  const double ci = m_KappaIsOne ? 0.0 : CachedCurvature(m_DomainNumber, idx);
  for (const CrossDomainNeighborhood& entry : m_CurrentNeighborhood) {
    if (entry.weight < 1.0e-5) {
      continue;
    }
    // The neighbour's curvature is read from this domain's cache under the
    // neighbour's index, also for neighbours of another domain.
    const double k = Kappa(m_DomainNumber, entry.pi_pair.Index, ci, d);
    m_SigmaTerms.push_back({k, entry.distance * entry.distance * k * k, entry.weight});
  }
}

// Returns A, the sum of kappa times Gaussian over the neighbourhood. WithGradient also adds the
// weighted offsets to sum, which the caller must have zeroed; without it sum is not touched and
// may be null. Both forms add A in the same order, so their energies agree.
template <bool WithGradient>
double CurvatureSamplingFunction::NeighbourhoodSums(unsigned int idx, unsigned int d, ParticleSystem* system,
                                                    double inv, double* sum) {
  // The shortcut from BeforeEvaluate holds only for the same system and domains; for another
  // combination it is worked out on each call, as the key is not updated here.
  if (!(m_KappaFor == KappaKey{system, d, m_DomainNumber})) {
    m_KappaIsOne = KappaIsOne(*system, d);
  }
  const double ci = m_KappaIsOne ? 0.0 : CachedCurvature(d, idx);
  const PointType& pos = system->GetPosition(idx, d);
  const ParticleDomain* domain = system->GetDomain(d).get();
  const bool euclidean = domain->HasEuclideanDistance();

  // The kappas, the kappa-scaled offsets and the exponentials' arguments first; then
  // the exponentials, all in one call; then the sums in the neighbourhood's order.
  const size_t count = m_CurrentNeighborhood.size();
  growTo(m_Kappas, count);
  if constexpr (WithGradient) {
    growTo(m_Offsets, count);
  }
  growTo(m_Gaussians, count);
  double* gaussians = m_Gaussians.data();
  VectorType offset;
  double* o = offset.begin();
  for (size_t j = 0; j < count; ++j) {
    const CrossDomainNeighborhood& entry = m_CurrentNeighborhood[j];
    const double k = Kappa(d, entry.pi_pair.Index, ci, d);
    const PointType& q = entry.pi_pair.Point;
    if (entry.dom == d && euclidean) {
      // ParticleDomain::Distance's direction, without the virtual call.
      for (unsigned int c = 0; c < 3; ++c) {
        o[c] = pos[c] - q[c];
      }
    } else if (entry.dom == d) {
      domain->Distance(pos, static_cast<int>(idx), q, static_cast<int>(entry.pi_pair.Index), &offset);
    } else {
      for (unsigned int c = 0; c < 3; ++c) {
        o[c] = (pos[c] - q[c]) * k;
      }
    }
    const std::array<double, 3> r = {k * o[0], k * o[1], k * o[2]};
    m_Kappas[j] = k;
    if constexpr (WithGradient) {
      m_Offsets[j] = r;
    }
    gaussians[j] = -(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]) * inv;
  }
  vectorExp(gaussians, gaussians, count);
  double A = 0.0;
  for (size_t j = 0; j < count; ++j) {
    const double kq = m_Kappas[j] * gaussians[j];
    if constexpr (WithGradient) {
      const double weight = m_CurrentNeighborhood[j].weight;
      const std::array<double, 3>& r = m_Offsets[j];
      for (unsigned int c = 0; c < 3; ++c) {
        sum[c] += weight * kq * r[c];
      }
    }
    A += kq;
  }
  return A;
}

CurvatureSamplingFunction::VectorType CurvatureSamplingFunction::Evaluate(unsigned int idx, unsigned int d,
                                                                          ParticleSystem* system, double& maxStep,
                                                                          double& energy) {
  const double sigma = m_CurrentSigma;
  const double inv = 1.0 / (2.0 * sigma * sigma + 1.0e-6);
  double sum[3] = {0.0, 0.0, 0.0};
  const double A = NeighbourhoodSums<true>(idx, d, system, inv, sum);

  VectorType update(0.0);
  if (A > 1.0e-6) {
    double* u = update.begin();
    for (unsigned int c = 0; c < 3; ++c) {
      // Offsets point from neighbour to particle, so the minus sign turns the update towards the
      // neighbours, where the energy rises; moving apart means stepping against it.
      u[c] = -sum[c] / (A * sigma * sigma) / m_avgKappa;
    }
  }

  maxStep = (sigma / m_avgKappa) * m_MaxMoveFactor;
  if (system->GetDomain(d)->GetDomainType() == DomainType::Contour && !m_CurrentNeighborhood.empty()) {
    double nearest = m_CurrentNeighborhood.front().distance;
    for (const CrossDomainNeighborhood& entry : m_CurrentNeighborhood) {
      nearest = std::min(nearest, entry.distance);
    }
    // Half the gap to the nearest neighbour: two contour neighbours stepping towards each other
    // meet at most, so they cannot swap order if both keep to it.
    maxStep = std::min(0.5 * nearest, maxStep);
  }
  energy = inv * A / m_avgKappa;
  return update;
}

CurvatureSamplingFunction::VectorType CurvatureSamplingFunction::Evaluate(unsigned int idx, unsigned int d,
                                                                          ParticleSystem* system, double& maxStep) {
  double energy = 0.0;
  return Evaluate(idx, d, system, maxStep, energy);
}

// The position is read anew while sigma and the neighbourhood stay as BeforeEvaluate left them, so
// energies of trial positions can be compared.
double CurvatureSamplingFunction::Energy(unsigned int idx, unsigned int d, ParticleSystem* system) {
  // Evaluate's energy without its gradient sums (a trial step asks only for the energy).
  const double sigma = m_CurrentSigma;
  const double inv = 1.0 / (2.0 * sigma * sigma + 1.0e-6);
  return inv * NeighbourhoodSums<false>(idx, d, system, inv, nullptr) / m_avgKappa;
}

// The curvature cache is shared, while sigma, the average kappa and the neighbourhood are copied
// as they stand, so later changes to them here do not reach the clone.
VectorFunction::Pointer CurvatureSamplingFunction::Clone() {
  Pointer copy = CurvatureSamplingFunction::New();
  CopySettingsTo(*copy);
  copy->m_MeanCurvatureCache = m_MeanCurvatureCache;
  copy->m_AdaptivityStrength = m_AdaptivityStrength;
  copy->m_avgKappa = m_avgKappa;
  copy->m_IsSharedBoundaryEnabled = m_IsSharedBoundaryEnabled;
  copy->m_SharedBoundaryWeight = m_SharedBoundaryWeight;
  copy->m_CurrentSigma = m_CurrentSigma;
  copy->m_CurrentNeighborhood = m_CurrentNeighborhood;
  return copy.GetPointer();
}

}  // namespace zorvane
