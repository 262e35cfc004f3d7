#pragma once

#include <Eigen/Core>

#include <memory>
#include <string>

#include "Job/Job.h"

namespace zorvane {

class Project;

//! The network analysis of one feature between the groups of a group column, with
//! permutations, run by the statistics package in the embedded Python interpreter on
//! the open project (shared, not copied: the package reads it through zorvane_py's
//! Project). Runs on the Python worker's thread.
class NetworkAnalysisJob : public Job {
  Q_OBJECT

 public:
  NetworkAnalysisJob(std::shared_ptr<Project> project, std::string target_group, std::string target_feature);
  ~NetworkAnalysisJob() override;

  void run() override;
  QString name() override;

  void set_pvalue_of_interest(double pvalue) { pvalue_of_interest_ = pvalue; }
  void set_pvalue_threshold(double pvalue) { pvalue_threshold_ = pvalue; }
  void set_num_iterations(int iterations) { num_iterations_ = iterations; }
  double get_pvalue_of_interest() const { return pvalue_of_interest_; }
  double get_pvalue_threshold() const { return pvalue_threshold_; }
  int get_num_iterations() const { return num_iterations_; }
  std::string get_target_group() const { return target_group_; }
  std::string get_target_feature() const { return target_feature_; }

  //! One t-value per particle; empty until a run has succeeded.
  Eigen::VectorXf get_tvalues() const { return tvalues_; }
  //! One SPM value per particle; empty until a run has succeeded.
  Eigen::VectorXf get_spm_values() const { return spm_values_; }

 protected:
  std::shared_ptr<Project> project() const { return project_; }
  void set_tvalues(const Eigen::VectorXf& tvalues) { tvalues_ = tvalues; }
  void set_spm_values(const Eigen::VectorXf& spm_values) { spm_values_ = spm_values; }

 private:
  std::shared_ptr<Project> project_;
  Eigen::VectorXf tvalues_;
  Eigen::VectorXf spm_values_;
  std::string target_group_;
  std::string target_feature_;
  double pvalue_of_interest_ = 0.0;
  double pvalue_threshold_ = 0.0;
  int num_iterations_ = 0;
};

}  // namespace zorvane
