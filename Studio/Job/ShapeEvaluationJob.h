#pragma once

#include <Eigen/Core>

#include <QMetaType>

#include <memory>

#include "Job/Job.h"

namespace zorvane {

class ParticleShapeStatistics;

//! One evaluation curve of a shape model (compactness, specificity or generalization,
//! one value per number of modes kept), computed on a worker thread from the job's own
//! copy of the statistics: the panel may recompute or reset its statistics meanwhile.
class ShapeEvaluationJob : public Job {
  Q_OBJECT

 public:
  enum JobType { CompactnessType = 0, SpecificityType = 1, GeneralizationType = 2 };
  Q_ENUM(JobType)

  //! Copies the statistics; registers the signals' argument types for queued delivery.
  ShapeEvaluationJob(JobType job_type, const ParticleShapeStatistics& stats);
  ~ShapeEvaluationJob() override;

  //! Computes the curve of the job's type and emits it with result_ready; the
  //! statistics' progress reaches report_progress. Errors of the computation pass on.
  void run() override;
  QString name() override;
  JobType get_job_type() const { return job_type_; }

  //! The statistics' progress callback: emits report_progress with the job's type.
  void receive_progress(float progress);

 Q_SIGNALS:
  void report_progress(zorvane::ShapeEvaluationJob::JobType job_type, float progress);
  void result_ready(zorvane::ShapeEvaluationJob::JobType job_type, Eigen::VectorXd data);

 protected:
  const ParticleShapeStatistics& stats() const { return *stats_; }

 private:
  JobType job_type_;
  std::unique_ptr<ParticleShapeStatistics> stats_;
};

}  // namespace zorvane

Q_DECLARE_METATYPE(Eigen::VectorXd)
