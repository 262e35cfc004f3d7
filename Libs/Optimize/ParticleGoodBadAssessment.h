#pragma once

#include <vnl/vnl_matrix.h>

#include <vector>

#include "Optimize/MeanCurvatureContainer.h"

namespace zorvane {

class ParticleSystem;

//! Finds particles whose correspondence is suspect: particle p of a domain-within-shape
//! is bad when, for some pair of shapes a < b, the surface normals at p differ by more
//! than an angle that grows with the local curvature:
//!   cos((ka / ma + kb / mb) * base angle / 2) > na . nb
//! with k the particle's cached curvature and m its domain's mean curvature. With both
//! curvatures at their means the tolerated angle is the base angle itself. A ratio that
//! is not finite (a domain whose mean curvature is 0, as for fixed domains) counts as 1.
//!
//! Runs on the driver's thread between iterations; reads the system and the cache (the
//! cache grows to every particle index asked for).
class ParticleGoodBadAssessment {
 public:
  using MeanCurvatureCacheType = MeanCurvatureContainer<float, 3>;

  void set_shape_domain_count(int n) { m_DomainsPerShape = n; }
  int get_shape_domain_count() const { return m_DomainsPerShape; }
  //! In radians.
  void set_base_angle(double angle) { m_BaseAngle = angle; }
  double get_base_angle() const { return m_BaseAngle; }

  //! One list per domain-within-shape: the bad particle indices, increasing, each once.
  //! Every shape must hold the first shape's particle count in each domain.
  std::vector<std::vector<int>> run_assessment(const ParticleSystem* system, MeanCurvatureCacheType* meanCurvature) const;

  //! One row per particle of domain d: the domain's normal at the particle's local
  //! position (no particle cache), widened to double.
  vnl_matrix<double> compute_particles_normals(int d, const ParticleSystem* system) const;

 private:
  int m_DomainsPerShape = 1;
  double m_BaseAngle = 90.0;
};

}  // namespace zorvane
