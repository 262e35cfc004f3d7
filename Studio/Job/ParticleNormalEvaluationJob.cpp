/*
 * Judges particles by the surface normals found at their positions on the groomed meshes. The
 * constructor snapshots the shapes and the per-domain particle matrices; for each domain, run
 * collects the matching meshes, computes normals, turns them into angles and thresholds those into
 * flags, which leave through result_ready after the last domain.
 */
#include "Job/ParticleNormalEvaluationJob.h"

#include <stdexcept>
#include <string>

#include "Analyze/Shape.h"
#include "Common/Logging.h"
#include "Model/Session.h"
#include "Particles/ParticleNormalEvaluation.h"
#include "Particles/ParticleSystemEvaluation.h"

namespace zorvane {

ParticleNormalEvaluationJob::ParticleNormalEvaluationJob(QSharedPointer<Session> session, double max_angle)
    : session_(std::move(session)), max_angle_degrees_(max_angle) {
  // A queued connection from the job's thread can carry the vector only if its type is registered.
  qRegisterMetaType<std::vector<bool>>("std::vector<bool>");
  if (!session_) {
    return;
  }
  shapes_ = session_->get_shapes();
  try {
    const int domains = session_->get_domains_per_shape();
    for (int d = 0; d < domains; d++) {
      local_particles_.push_back(session_->get_local_particle_system(d).Particles());
    }
  } catch (...) {
    // Reported as the run's failure, on the job's thread, like any other error.
    local_particles_.clear();
    snapshot_error_ = std::current_exception();
  }
}

ParticleNormalEvaluationJob::~ParticleNormalEvaluationJob() = default;

void ParticleNormalEvaluationJob::run() {
  if (snapshot_error_) {
    std::rethrow_exception(snapshot_error_);
  }
  const size_t domains = local_particles_.size();
  const size_t shapes = shapes_.size();
  // The extra step leaves room for the work after the last mesh: 2 domains of 10 shapes end the
  // loop at 20/21, then 1.0 is sent.
  const double steps = static_cast<double>(domains * shapes + 1);
  size_t done = 0;

  std::vector<bool> result;
  for (size_t d = 0; d < domains; d++) {
    std::vector<std::shared_ptr<VtkMeshWrapper>> meshes;
    meshes.reserve(shapes);
    for (const auto& shape : shapes_) {
      const auto wrappers = shape->get_groomed_mesh_wrappers();
      if (d >= wrappers.size()) {
        throw std::runtime_error("Groomed mesh unavailable for domain " + std::to_string(d));
      }
      // Meshes stay in shapes_ order to line up with the particle matrix, which has one column per
      // shape.
      meshes.push_back(wrappers[d]);
      done++;
      Q_EMIT progress(static_cast<double>(done) / steps);
    }
    const Eigen::MatrixXd& particles = local_particles_[d];
    const Eigen::MatrixXd normals = ParticleNormalEvaluation::compute_particle_normals(particles, meshes);
    const auto angles = ParticleNormalEvaluation::evaluate_particle_normals(particles, normals);
    const auto flags = ParticleNormalEvaluation::threshold_particle_normals(angles, max_angle_degrees_);
    // Flags are appended by domain: if domain 0 has 64 particles, domain 1 starts at index 64.
    result.insert(result.end(), flags.begin(), flags.end());
  }

  size_t good = 0;
  for (const bool flag : result) {
    good += flag ? 1 : 0;
  }
  ZV_LOG_MESSAGE("{}", "ParticleNormalEvaluationJob: found " + std::to_string(good) + "/" +
                           std::to_string(result.size()) + " good particles");
  Q_EMIT progress(1.0);
  Q_EMIT result_ready(result);
}

QString ParticleNormalEvaluationJob::name() { return "Particle Normal Evaluation"; }

}  // namespace zorvane
