#pragma once

#include <Eigen/Core>

#include <memory>

#include "Job/Job.h"

namespace zorvane {

class ParticleShapeStatistics;

//! Per-particle p-values of the difference between the two groups of a shape model,
//! computed by the embedded Python interpreter (`run` belongs to the subclass) from the
//! job's own copy of the statistics.
class GroupPvalueJob : public Job {
  Q_OBJECT

 public:
  explicit GroupPvalueJob(const ParticleShapeStatistics& stats);
  ~GroupPvalueJob() override;

  QString name() override;
  //! One p-value per particle; empty until the job has run.
  Eigen::VectorXd get_group_pvalues() const { return pvalues_; }

 protected:
  const ParticleShapeStatistics& stats() const { return *stats_; }
  void set_group_pvalues(const Eigen::VectorXd& pvalues) { pvalues_ = pvalues; }

 private:
  std::unique_ptr<ParticleShapeStatistics> stats_;
  Eigen::VectorXd pvalues_;
};

}  // namespace zorvane
