#pragma once

#include <Eigen/Core>

#include <memory>

#include "Job/Job.h"

namespace zorvane {

class ParticleShapeStatistics;

//! Per-particle p-values of the difference between the two groups of a shape model,
//! computed by the statistics package in the embedded Python interpreter from the job's
//! own copy of the statistics. Runs on the Python worker's thread.
class GroupPvalueJob : public Job {
  Q_OBJECT

 public:
  explicit GroupPvalueJob(const ParticleShapeStatistics& stats);
  ~GroupPvalueJob() override;

  void run() override;
  QString name() override;
  //! One p-value per particle; empty until a run has succeeded.
  Eigen::VectorXf get_group_pvalues() const { return pvalues_; }

 protected:
  const ParticleShapeStatistics& stats() const { return *stats_; }
  void set_group_pvalues(const Eigen::VectorXf& pvalues) { pvalues_ = pvalues; }

 private:
  std::unique_ptr<ParticleShapeStatistics> stats_;
  Eigen::VectorXf pvalues_;
};

}  // namespace zorvane
