/*
 * Computes one evaluation curve away from the panel and hands it back by signal. The constructor
 * copies the statistics and registers the signal types, run picks the computation by job type, and
 * receive_progress relays its progress tagged with that type.
 */
#include "Job/ShapeEvaluationJob.h"

#include <functional>

#include "Particles/ParticleShapeStatistics.h"

namespace zorvane {

ShapeEvaluationJob::ShapeEvaluationJob(JobType job_type, const ParticleShapeStatistics& stats)
    : job_type_(job_type), stats_(std::make_unique<ParticleShapeStatistics>(stats)) {
  // Both signals cross from the job's thread to the panel's.
  qRegisterMetaType<ShapeEvaluationJob::JobType>("ShapeEvaluationJob::JobType");
  // Queued delivery looks an argument type up by the name spelled in the signal, which is the
  // qualified one; the shorter alias serves code that uses that spelling.
  qRegisterMetaType<ShapeEvaluationJob::JobType>("zorvane::ShapeEvaluationJob::JobType");
  qRegisterMetaType<Eigen::VectorXd>("Eigen::VectorXd");
}

ShapeEvaluationJob::~ShapeEvaluationJob() = default;

void ShapeEvaluationJob::run() {
  const std::function<void(float)> callback = [this](float progress) { receive_progress(progress); };
  Eigen::VectorXd result;
  switch (job_type_) {
    case CompactnessType:
      result = stats_->get_compactness(callback);
      break;
    case SpecificityType:
      result = stats_->get_specificity(callback);
      break;
    case GeneralizationType:
      result = stats_->get_generalization(callback);
      break;
    default:
      // A type without a curve computes nothing and reports nothing.
      return;
  }
  Q_EMIT result_ready(job_type_, result);
}

QString ShapeEvaluationJob::name() { return "Shape Evaluation"; }

void ShapeEvaluationJob::receive_progress(float progress) { Q_EMIT report_progress(job_type_, progress); }

}  // namespace zorvane
