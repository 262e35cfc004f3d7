/*
 * Computes the update that spaces a particle from its neighbours on a surface. Evaluate starts
 * from the particle's cached sigma, gathers neighbours within a matching radius, weighs them by
 * how well their normals agree, refines sigma through EstimateSigma and widens the search while
 * that fails. The final sigma goes back to the cache, where the next evaluation picks it up. The
 * neighbour list and m_Weights are parallel arrays and must be renewed together, and the sigma
 * cache must be set before Evaluate runs.
 */
#include "Optimize/Function/SamplingFunction.h"

#include <itkMacro.h>

#include <algorithm>
#include <cmath>

#include "Common/Logging.h"
#include "Optimize/Domain/ParticleDomain.h"
#include "Optimize/Neighborhood/ParticleNeighborhood.h"
#include "Optimize/ParticleSystem.h"

namespace zorvane {

namespace {

// The quarter turn of the fall-off, as the sampling terms have always used it (not
// the fully precise pi / 2).
constexpr double kQuarterTurn = 1.570796326794895;

// Being noreturn lets the value-returning callers below end without a return statement.
[[noreturn]] void throwNotImplemented() {
  throw itk::ExceptionObject(__FILE__, __LINE__, "This method not implemented", ITK_LOCATION);
}

}  // namespace

SamplingFunction::~SamplingFunction() = default;

float SamplingFunction::AngleCoefficient(const vnl_vector_fixed<float, 3>& n1,
                                         const vnl_vector_fixed<float, 3>& n2) const {
  const float* a = n1.begin();
  const float* b = n2.begin();
  const float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const float norm1 = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const float norm2 = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  // The small term keeps a zero normal from dividing by zero; its cosine becomes 0.
  const float cosine = static_cast<float>(static_cast<double>(dot) / (static_cast<double>(norm1 * norm2) + 1.0e-6));
  if (cosine >= m_FlatCutoff) {
    return 1.0f;
  }
  // Falls from 1 at the cutoff to about 0 for opposite normals: with a cutoff of 0.05, a cosine of
  // -0.475 gives 0.525 / 1.05 = 0.5 of the quarter turn, a coefficient of about 0.707.
  return static_cast<float>(std::cos((m_FlatCutoff - cosine) / (m_FlatCutoff + 1.0) * kQuarterTurn));
}

void SamplingFunction::ComputeAngularWeights(const PointType& pos, int idx, const NeighborListType& neighbors,
                                             const ParticleDomain* domain, std::vector<double>& weights) const {
  const vnl_vector_fixed<float, 3> normal = domain->SampleNormalAtPoint(pos, idx);
  weights.resize(neighbors.size());
  for (size_t j = 0; j < neighbors.size(); ++j) {
    const double w = AngleCoefficient(
        normal, domain->SampleNormalAtPoint(neighbors[j].Point, static_cast<int>(neighbors[j].Index)));
    weights[j] = w < 1.0e-5 ? 0.0 : w;
  }
}

double SamplingFunction::EstimateSigma(unsigned int idx, const NeighborListType& neighbors,
                                       const ParticleDomain* domain, const std::vector<double>& weights,
                                       const PointType& pos, double sigma, double precision, int& err) {
  ZV_LOG_MESSAGE("base estimate sigma");
  // Written as a negation so that a NaN precision also returns sigma untouched.
  if (!(precision < 1000000.0)) {
    err = 0;
    return sigma;
  }
  while (true) {
    if (neighbors.empty()) {
      err = 1;
      return sigma;
    }
    double A = 0.0, B0 = 0.0, B1 = 0.0;
    const double sigma2 = sigma * sigma;
    for (size_t j = 0; j < neighbors.size(); ++j) {
      if (weights[j] < 1.0e-5) {
        continue;
      }
      const double d2 = domain->SquaredDistance(pos, static_cast<int>(idx), neighbors[j].Point,
                                                static_cast<int>(neighbors[j].Index));
      const double k = std::exp(-d2 / (2.0 * sigma2)) * weights[j];
      A += k;
      B0 += k * d2;
      B1 += k * d2 * d2;
    }
    if (A < 1.0e-5) {
      err = 1;
      return sigma;
    }
    // N is zero where sigma² = B0 / (3 A), a third of the weighted mean squared distance:
    // neighbours all at squared distance 3 give sigma 1. A and B0 themselves depend on sigma,
    // hence the iteration.
    const double N = A * (B0 - 3.0 * sigma2 * A);
    const double D = -21.0 * A * A * sigma - 3.0 * A * B0 / (sigma + 1.0e-5) -
                     (B0 * B0 + A * B1) / (sigma * sigma2 + 1.0e-5) + 1.0e-5;
    const double next = sigma - N / D;
    // This floor counts as success and keeps a step to zero or below from reaching the divisions
    // above.
    if (next < 0.0001) {
      err = 0;
      return 0.0001;
    }
    // One-sided: a step that makes sigma grow ends the iteration at once.
    if (1.0 - std::fabs(next / sigma) > precision) {
      sigma = next;
      continue;
    }
    err = 0;
    return next;
  }
}

SamplingFunction::VectorType SamplingFunction::Evaluate(unsigned int idx, unsigned int d, ParticleSystem* system,
                                                        double& maxStep) {
  ZV_LOG_MESSAGE("base evaluate");
  const double ratio = m_NeighborhoodToSigmaRatio;
  const double maxRadius = m_MaximumNeighborhoodRadius;
  double sigma = CachedSigma(d, idx);
  // A cache entry of 0, as ResetBuffers leaves it, means no estimate yet: a minimum radius of 0.6
  // and a ratio of 3 then start sigma at 0.2.
  if (sigma < 1.0e-6) {
    sigma = m_MinimumNeighborhoodRadius / ratio;
  }
  double radius = std::min(maxRadius, ratio * sigma);

  const PointType pos = system->GetPosition(idx, d);
  const ParticleDomain* domain = system->GetDomain(d).get();
  const ParticleNeighborhood* neighborhood = system->GetNeighborhood(d);
  auto findNeighbors = [&](double r) {
    NeighborListType found = neighborhood->FindNeighborhoodPoints(pos, static_cast<int>(idx), r);
    ComputeAngularWeights(pos, static_cast<int>(idx), found, domain, m_Weights);
    return found;
  };
  NeighborListType neighbors = findNeighbors(radius);

  int err = 0;
  sigma = EstimateSigma(idx, neighbors, domain, m_Weights, pos, sigma, 0.000001, err);
  // Each failure doubles the radius and restarts sigma from it. With a maximum of 10 and a first
  // radius of 3, 6 is tried next; 12 then ends the search with sigma = 10 / ratio, while
  // neighbours and weights stay those found at 6.
  while (err != 0) {
    radius *= 2.0;
    if (radius > maxRadius) {
      sigma = maxRadius / ratio;
      break;
    }
    neighbors = findNeighbors(radius);
    sigma = EstimateSigma(idx, neighbors, domain, m_Weights, pos, radius / ratio, 0.000001, err);
  }
  if (sigma > maxRadius) {
    neighbors = findNeighbors(maxRadius);
    sigma = maxRadius / ratio;
  }
  CachedSigma(d, idx) = sigma;

  const double inv = 1.0 / (2.0 * sigma * sigma + 1.0e-6);
  double sum[3] = {0.0, 0.0, 0.0};
  double A = 0.0;
  for (size_t j = 0; j < neighbors.size(); ++j) {
    if (m_Weights[j] < 1.0e-6) {
      continue;
    }
    const PointType& q = neighbors[j].Point;
    const double r[3] = {pos[0] - q[0], pos[1] - q[1], pos[2] - q[2]};
    const double e = std::exp(-(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]) * inv);
    for (unsigned int k = 0; k < 3; ++k) {
      sum[k] += m_Weights[j] * e * r[k];
    }
    // A leaves out the angular weight, so that weight scales the update instead of cancelling: a
    // lone neighbour of weight 0.5 gives half the update of one with weight 1.
    A += e;
  }
  VectorType update(0.0);
  // With next to no kernel sum the update stays 0 rather than being divided by a vanishing A.
  if (A > 1.0e-6) {
    double* u = update.begin();
    for (unsigned int k = 0; k < 3; ++k) {
      u[k] = -sum[k] / (A * sigma * sigma);
    }
  }
  maxStep = 0.5;
  return update;
}

SamplingFunction::VectorType SamplingFunction::Evaluate(unsigned int, unsigned int, ParticleSystem*, double&,
                                                        double&) {
  throwNotImplemented();
}

double SamplingFunction::Energy(unsigned int, unsigned int, ParticleSystem*) { throwNotImplemented(); }

void SamplingFunction::ResetBuffers() {
  if (m_SpatialSigmaCache) {
    m_SpatialSigmaCache->ZeroAllValues();
  }
}

// Copying the cache pointer makes clones share their sigma estimates; m_Weights is left out
// because each neighbour search refills it.
void SamplingFunction::CopySettingsTo(SamplingFunction& copy) const {
  copy.m_DomainNumber = m_DomainNumber;
  copy.m_ParticleSystem = m_ParticleSystem;
  copy.m_MinimumNeighborhoodRadius = m_MinimumNeighborhoodRadius;
  copy.m_MaximumNeighborhoodRadius = m_MaximumNeighborhoodRadius;
  copy.m_FlatCutoff = m_FlatCutoff;
  copy.m_NeighborhoodToSigmaRatio = m_NeighborhoodToSigmaRatio;
  copy.m_SpatialSigmaCache = m_SpatialSigmaCache;
}

VectorFunction::Pointer SamplingFunction::Clone() {
  Pointer copy = SamplingFunction::New();
  CopySettingsTo(*copy);
  return copy.GetPointer();
}

}  // namespace zorvane
