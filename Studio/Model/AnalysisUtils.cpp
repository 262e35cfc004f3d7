/*
 * Builds a domain's local particle matrix from the session's shapes, answering with an empty
 * matrix before local_particle_system is called when there are no shapes or particles.
 */
#include "Model/AnalysisUtils.h"

#include <Eigen/Core>

#include "Analyze/LocalParticleSystem.h"
#include "Model/Session.h"
#include "Particles/ParticleSystemEvaluation.h"

namespace zorvane {

ParticleSystemEvaluation AnalysisUtils::get_local_particle_system(Session* session, int domain) {
  if (session->get_num_shapes() == 0 || session->get_num_particles() == 0) {
    return ParticleSystemEvaluation(Eigen::MatrixXd());
  }
  return local_particle_system(session->get_shapes(), domain);
}

}  // namespace zorvane
