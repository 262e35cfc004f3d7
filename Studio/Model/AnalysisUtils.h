#pragma once

namespace zorvane {

class ParticleSystemEvaluation;
class Session;

//! Particle matrices of the open project.
class AnalysisUtils {
 public:
  //! The local particles of one domain, one column per shape in the session's order;
  //! empty without shapes or particles. The first shape decides the particle count; a
  //! shape with fewer particles throws std::invalid_argument.
  static ParticleSystemEvaluation get_local_particle_system(Session* session, int domain);
};

}  // namespace zorvane
