#include "Job/ParticleNormalEvaluationJob.h"

#include "Data/Session.h"

namespace zorvane {

ParticleNormalEvaluationJob::ParticleNormalEvaluationJob(QSharedPointer<Session> session, double max_angle)
    : session_(std::move(session)), max_angle_(max_angle) {
  qRegisterMetaType<std::vector<bool>>("std::vector<bool>");
}

ParticleNormalEvaluationJob::~ParticleNormalEvaluationJob() = default;

QString ParticleNormalEvaluationJob::name() { return "Particle Normal Evaluation"; }

}  // namespace zorvane
