#pragma once

// The analysis panel's state besides its form, for the panel's own source files only.

#include <Eigen/Core>

#include <QSharedPointer>
#include <QTimer>

#include <string>
#include <vector>

#include "Analysis/AnalysisJobFactory.h"
#include "Analysis/AnalysisTool.h"
#include "Analysis/PointFeatureSum.h"

namespace zorvane {

class FormEdits;
class GroupPvalueJob;
class Job;
class NetworkAnalysisJob;
class ParticleAreaPanel;
class Session;
class StatsGroupLDAJob;
class ZorvaneStudioApp;

struct AnalysisTool::State {
  bool active = false;
  //! The level of the modes of variation (adopt_widget_mode); the mode itself is the session's.
  McaMode mca_level = Vanilla;
  //! The evaluations were started for the current model.
  bool evals_ready = false;
  bool large_evaluation_asked = false;
  bool large_evaluation_declined = false;
  Eigen::VectorXd eval_specificity;
  Eigen::VectorXd eval_compactness;
  Eigen::VectorXd eval_generalization;
  bool pca_animate_direction = true;
  QTimer pca_animate_timer;
  bool group_animate_direction = true;
  QTimer group_animate_timer;
  std::string feature_map;
  //! The mean shape's sums of the feature over the left group, the right group and all
  //! shapes, kept between redraws.
  PointFeatureSum left_feature_sum;
  PointFeatureSum right_feature_sum;
  PointFeatureSum all_feature_sum;
  std::vector<std::string> current_group_names;
  std::vector<std::string> current_group_values;
  QSharedPointer<GroupPvalueJob> group_pvalue_job;
  QSharedPointer<StatsGroupLDAJob> group_lda_job;
  QSharedPointer<NetworkAnalysisJob> network_analysis_job;
  bool group_lda_job_running = false;
  bool lda_computed = false;
  //! Set while enable_actions shows the data: the window's refresh that asked shows the view
  //! anew anyway, so the group boxes' refill asks for no view of its own.
  bool showing_data = false;
  AnalysisJobFactory job_factory;
  //! The particle-area section at the bottom of the panel (a child widget).
  ParticleAreaPanel* particle_area_panel = nullptr;
  //! The settings the project stores; a child of the panel.
  FormEdits* settings_edits = nullptr;

  //! Starts a job on a thread of its own.
  void run_native(const QSharedPointer<Job>& job) const;
  //! Queues a job on the factory's Python runner, else on the main window's worker.
  void run_python(const QSharedPointer<Job>& job, ZorvaneStudioApp* app) const;
  //! Drops what the panel computed from the model's groups and alignment: the p-values and
  //! the LDA chart (the session's model is made stale by its new inputs).
  void invalidate_group_statistics();
};

}  // namespace zorvane
