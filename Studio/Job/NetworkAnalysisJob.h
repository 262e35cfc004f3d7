#pragma once

#include <Eigen/Core>

#include <memory>
#include <string>

#include "Job/Job.h"

namespace zorvane {

class Project;

//! A network analysis of one feature between the groups of a group column, with
//! permutations, run by the embedded Python interpreter (`run` belongs to the subclass).
class NetworkAnalysisJob : public Job {
  Q_OBJECT

 public:
  NetworkAnalysisJob(std::shared_ptr<Project> project, std::string target_group, std::string target_feature);
  ~NetworkAnalysisJob() override;

  QString name() override;

  void set_pvalue_of_interest(double pvalue) { pvalue_of_interest_ = pvalue; }
  void set_pvalue_threshold(double pvalue) { pvalue_threshold_ = pvalue; }
  void set_num_iterations(int iterations) { num_iterations_ = iterations; }
  double get_pvalue_of_interest() const { return pvalue_of_interest_; }
  double get_pvalue_threshold() const { return pvalue_threshold_; }
  int get_num_iterations() const { return num_iterations_; }
  std::string get_target_group() const { return target_group_; }
  std::string get_target_feature() const { return target_feature_; }

  //! One t-value per particle; empty until the job has run.
  Eigen::VectorXd get_tvalues() const { return tvalues_; }

 protected:
  std::shared_ptr<Project> project() const { return project_; }
  void set_tvalues(const Eigen::VectorXd& tvalues) { tvalues_ = tvalues; }

 private:
  std::shared_ptr<Project> project_;
  std::string target_group_;
  std::string target_feature_;
  double pvalue_of_interest_ = 0.0;
  double pvalue_threshold_ = 0.0;
  int num_iterations_ = 0;
  Eigen::VectorXd tvalues_;
};

}  // namespace zorvane
