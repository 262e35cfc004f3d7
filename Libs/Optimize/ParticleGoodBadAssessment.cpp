/*
 * Flags particles whose surface normals disagree too much between shapes. For each
 * domain-within-shape the normals of all shapes are gathered first, one matrix per shape, and then
 * each particle index is tested over pairs of shapes until one pair fails. The cached curvatures,
 * taken relative to their domain's mean, scale the angle that a pair may differ by.
 */
#include "Optimize/ParticleGoodBadAssessment.h"

#include <cmath>

#include "Optimize/Domain/ParticleDomain.h"
#include "Optimize/ParticleSystem.h"

namespace zorvane {

namespace {

// Curvature over its domain's mean; a domain without curvature statistics (mean 0)
// leaves the base angle alone instead of a limit that is not a number.
double curvatureRatio(double curvature, double mean) {
  const double ratio = curvature / mean;
  return std::isfinite(ratio) ? ratio : 1.0;
}

}  // namespace

vnl_matrix<double> ParticleGoodBadAssessment::compute_particles_normals(int d, const ParticleSystem* system) const {
  const unsigned int domain = static_cast<unsigned int>(d);
  const uint64_t count = system->GetNumberOfParticles(domain);
  ParticleSystem::PointContainerType& positions = *system->GetPositions(domain);
  const ParticleDomain& surface = *system->GetDomain(domain);
  vnl_matrix<double> normals(static_cast<unsigned int>(count), 3);
  for (uint64_t p = 0; p < count; ++p) {
    const vnl_vector_fixed<float, 3> n = surface.SampleNormalAtPoint(positions[p], -1);
    for (unsigned int c = 0; c < 3; ++c) {
      normals(static_cast<unsigned int>(p), c) = static_cast<double>(n[c]);
    }
  }
  return normals;
}

std::vector<std::vector<int>> ParticleGoodBadAssessment::run_assessment(const ParticleSystem* system,
                                                                        MeanCurvatureCacheType* meanCurvature) const {
  const int dps = m_DomainsPerShape;
  // Integer division drops a trailing incomplete shape: 7 domains at 3 per shape give 2 shapes,
  // and domain 6 is not assessed.
  const int shapes = static_cast<int>(system->GetNumberOfDomains()) / dps;
  std::vector<std::vector<int>> bad(static_cast<size_t>(dps));

  for (int d = 0; d < dps; ++d) {
    std::vector<vnl_matrix<double>> normals;
    for (int s = 0; s < shapes; ++s) {
      normals.push_back(compute_particles_normals(s * dps + d, system));
    }
    // A comparison needs a pair of shapes. Leaving here also keeps normals[0] from being read when
    // there are no shapes at all.
    if (shapes < 2) {
      continue;
    }
    const unsigned int count = normals[0].rows();
    for (unsigned int p = 0; p < count; ++p) {
      bool found = false;
      for (int a = 0; a < shapes && !found; ++a) {
        for (int b = a + 1; b < shapes; ++b) {
          const double dot = normals[a](p, 0) * normals[b](p, 0) + normals[a](p, 1) * normals[b](p, 1) +
                             normals[a](p, 2) * normals[b](p, 2);
          const unsigned int da = static_cast<unsigned int>(a * dps + d);
          const unsigned int db = static_cast<unsigned int>(b * dps + d);
          const double ka = meanCurvature->Value(da, p);
          const double kb = meanCurvature->Value(db, p);
          const double ma = meanCurvature->GetMeanCurvature(da);
          const double mb = meanCurvature->GetMeanCurvature(db);
          // With a base angle of 0.5 and ratios 1 and 3 the limit is cos(4 * 0.25) = cos(1.0),
          // about 0.54, so a pair with dot product 0.5 fails and one with 0.6 passes.
          const double limit = std::cos((curvatureRatio(ka, ma) + curvatureRatio(kb, mb)) * (m_BaseAngle * 0.5));
          if (limit > dot) {
            bad[static_cast<size_t>(d)].push_back(static_cast<int>(p));
            found = true;
            break;
          }
        }
      }
    }
  }
  return bad;
}

}  // namespace zorvane
