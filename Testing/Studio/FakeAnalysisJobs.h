#pragma once

// Jobs for the analysis panel's tests: each reports the progress and result its script
// gives, on whatever thread runs it, and may wait at a gate until the test opens it.

#include <Eigen/Core>

#include <QSemaphore>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Analysis/ChartWidget.h"
#include "Job/GroupPvalueJob.h"
#include "Job/NetworkAnalysisJob.h"
#include "Job/ParticleNormalEvaluationJob.h"
#include "Job/ShapeEvaluationJob.h"
#include "Job/StatsGroupLDAJob.h"
#include "Particles/ParticleShapeStatistics.h"

namespace zorvane {
namespace test {

//! Lets a job wait after its progress until the test has looked (count 0: no wait).
struct JobGate {
  QSemaphore open;
  bool wait = false;
  void pass() {
    if (wait) {
      open.acquire();
    }
  }
};

class FakeEvaluationJob : public ShapeEvaluationJob {
 public:
  FakeEvaluationJob(JobType type, const ParticleShapeStatistics& stats, std::vector<float> progress,
                    Eigen::VectorXd curve)
      : ShapeEvaluationJob(type, stats), progress_(std::move(progress)), curve_(std::move(curve)) {}
  void run() override {
    for (const float value : progress_) {
      receive_progress(value);
    }
    Q_EMIT result_ready(get_job_type(), curve_);
  }

 private:
  std::vector<float> progress_;
  Eigen::VectorXd curve_;
};

//! p-values: one per particle of the statistics' group means.
class FakePvalueJob : public GroupPvalueJob {
 public:
  using GroupPvalueJob::GroupPvalueJob;
  void run() override {
    Q_EMIT progress(50);
    set_group_pvalues(Eigen::VectorXf::Constant(stats().Mean().size() / 3, 0.5f));
  }
};

class FakeNetworkJob : public NetworkAnalysisJob {
 public:
  FakeNetworkJob(std::shared_ptr<Project> project, std::string group, std::string feature, JobGate* gate)
      : NetworkAnalysisJob(std::move(project), std::move(group), std::move(feature)), gate_(gate) {}
  void run() override {
    Q_EMIT progress(0);
    Q_EMIT progress(40);
    gate_->pass();
    if (fail) {
      throw std::runtime_error("Traceback (most recent call last): the analysis failed");
    }
    set_tvalues(Eigen::VectorXf::Ones(4));
    set_spm_values(Eigen::VectorXf::Constant(4, 2.0f));
  }

  //! Throws as a failing Python analysis does, leaving no values.
  bool fail = false;

 private:
  JobGate* gate_;
};

class FakeLdaJob : public StatsGroupLDAJob {
 public:
  explicit FakeLdaJob(JobGate* gate) : gate_(gate) {}
  void run() override {
    Q_EMIT progress(0.5);
    gate_->pass();
    Q_EMIT progress(1.0);
  }
  void plot(ChartWidget* chart, QString group_1_name, QString group_2_name) override {
    chart->clear_graphs();
    chart->clear_data();
    chart->add_scatter_graph(chart->add_column(group_1_name, {1, 2}), chart->add_column(group_2_name, {2, 1}),
                             group_1_name, Qt::red);
    plotted.push_back(group_1_name + "|" + group_2_name);
  }
  std::vector<QString> plotted;

 private:
  JobGate* gate_;
};

class FakeNormalsJob : public ParticleNormalEvaluationJob {
 public:
  FakeNormalsJob(QSharedPointer<Session> session, double angle, std::vector<bool> flags, bool fail, JobGate* gate)
      : ParticleNormalEvaluationJob(std::move(session), angle), flags_(std::move(flags)), fail_(fail), gate_(gate) {}
  void run() override {
    Q_EMIT progress(0.5);
    gate_->pass();
    if (fail_) {
      throw std::runtime_error("normals failed");
    }
    Q_EMIT result_ready(flags_);
  }

 private:
  std::vector<bool> flags_;
  bool fail_;
  JobGate* gate_;
};

}  // namespace test
}  // namespace zorvane
