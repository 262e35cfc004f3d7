/*
 * Collects one landmark list per shape, has Procrustes3D align the lists together, and writes each
 * resulting matrix back to the domain its list came from. The overload without arguments repeats
 * this for each domain-within-shape, so these are aligned independently. The particle system must
 * be set before either runs.
 */
#include "Optimize/ProcrustesRegistration.h"

#include <tbb/blocked_range.h>

#include <functional>

#include "Alignment/Procrustes3D.h"
#include "Common/ParallelFor.h"
#include "Optimize/ParticleSystem.h"

namespace zorvane {

void ProcrustesRegistration::RunRegistration(int d) {
  ParticleSystem& system = *m_ParticleSystem;
  const int dps = m_DomainsPerShape;
  const int domains = static_cast<int>(system.GetNumberOfDomains());
  const int shapes = domains / dps;
  if (shapes == 0) {
    return;
  }
  // The count of domain d is used for every shape, so the matching domains must each hold at least
  // n particles, with index k meaning the same landmark.
  const int n = static_cast<int>(system.GetNumberOfParticles(static_cast<unsigned int>(d)));
  // Too few landmarks for a meaningful alignment.
  if (n < 10) {
    return;
  }

  // Domains lie shape after shape: with dps 2, 6 domains and d = 3, first is 1 and the loop visits
  // domains 1, 3 and 5.
  const int first = d % dps;
  Procrustes3D::ShapeListType shapeList;
  for (int j = first; j < domains; j += dps) {
    const unsigned int domain = static_cast<unsigned int>(j);
    const ParticleSystem::TransformType& prefix = system.GetPrefixTransform(domain);
    Procrustes3D::ShapeType points;
    points.reserve(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      const ParticleSystem::PointType p = ParticleSystem::TransformPoint(system.GetPosition(k, domain), prefix);
      points.emplace_back(p[0], p[1], p[2]);
    }
    shapeList.push_back(std::move(points));
  }

  Procrustes3D procrustes(m_Scaling, m_RotationTranslation);
  Procrustes3D::SimilarityTransformListType transforms;
  // Each shape's own steps in parallel: between two iterations the optimizer's threads
  // are otherwise idle while the alignment runs.
  procrustes.AlignShapes(transforms, shapeList, [](size_t count, const std::function<void(size_t)>& body) {
    zorvane::parallelFor(tbb::blocked_range<size_t>(0, count), [&](const tbb::blocked_range<size_t>& range) {
      for (size_t i = range.begin(); i != range.end(); ++i) {
        body(i);
      }
    });
  });
  Procrustes3D::TransformMatrixListType matrices;
  procrustes.ConstructTransformMatrices(transforms, matrices);

  // Matrix s belongs to list s: with first 1 and dps 2, matrix 2 goes to domain 5.
  for (int s = 0; s < shapes; ++s) {
    system.SetTransform(static_cast<unsigned int>(first + s * dps), matrices[static_cast<size_t>(s)]);
  }
}

void ProcrustesRegistration::RunRegistration() {
  for (int d = 0; d < m_DomainsPerShape; ++d) {
    RunRegistration(d);
  }
}

}  // namespace zorvane
