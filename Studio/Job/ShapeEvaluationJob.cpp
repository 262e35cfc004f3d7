#include "Job/ShapeEvaluationJob.h"

#include "Particles/ParticleShapeStatistics.h"

namespace zorvane {

ShapeEvaluationJob::ShapeEvaluationJob(JobType job_type, const ParticleShapeStatistics& stats)
    : job_type_(job_type), stats_(std::make_unique<ParticleShapeStatistics>(stats)) {
  // Both signals cross from the job's thread to the panel's.
  qRegisterMetaType<ShapeEvaluationJob::JobType>("ShapeEvaluationJob::JobType");
  qRegisterMetaType<ShapeEvaluationJob::JobType>("zorvane::ShapeEvaluationJob::JobType");
  qRegisterMetaType<Eigen::VectorXd>("Eigen::VectorXd");
}

ShapeEvaluationJob::~ShapeEvaluationJob() = default;

QString ShapeEvaluationJob::name() { return "Shape Evaluation"; }

void ShapeEvaluationJob::receive_progress(float progress) { Q_EMIT report_progress(job_type_, progress); }

}  // namespace zorvane
