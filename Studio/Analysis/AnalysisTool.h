#pragma once

#include <Eigen/Core>

#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "Analysis/AnalysisJobFactory.h"
#include "Analysis/PointFeatureSum.h"
#include "Job/ShapeEvaluationJob.h"

template <class T>
class vtkSmartPointer;
class vtkTransform;
class Preferences;
class Ui_AnalysisTool;

namespace zorvane {

class ChartWidget;
class FormEdits;
class GroupPvalueJob;
class NetworkAnalysisJob;
class ParticleAreaPanel;
class ParticleShapeStatistics;
class Particles;
class Session;
class Shape;
class StatsGroupLDAJob;
class ZorvaneStudioApp;

//! The analysis panel: chooses what the viewers show in analysis mode (the overall mean,
//! a group mean or a mix of the two group means, all samples, one sample, or the mean
//! moved along a principal or multi-level mode), owns the shape model of the session's
//! shapes (computed lazily and cached until particles, alignment or groups change), and
//! starts the analysis actions: group statistics, model evaluations, surface
//! reconstruction and the good/bad particle evaluation.
//!
//! The panel owns its analysis mode (the mode name and, for multi-domain projects, the
//! level of the modes of variation): the tabs and radio buttons are how it is chosen,
//! set_analysis_mode chooses it by name, analysis_mode_changed announces each change, and
//! everything else asks get_analysis_mode and get_mca_level rather than the widgets.
//!
//! Jobs are made and started only through the panel's AnalysisJobFactory; their signals
//! come back queued. GUI thread only.
class AnalysisTool : public QWidget {
  Q_OBJECT

 public:
  //! Level of a multi-level mode request.
  enum McaMode { Vanilla = 0, Within = 1, Between = 2 };

  static const std::string MODE_ALL_SAMPLES_C;
  static const std::string MODE_MEAN_C;
  static const std::string MODE_PCA_C;
  static const std::string MODE_SINGLE_SAMPLE_C;
  static const std::string MODE_REGRESSION_C;

  explicit AnalysisTool(Preferences& prefs);
  ~AnalysisTool() override;

  void set_app(ZorvaneStudioApp* app);
  void set_session(QSharedPointer<Session> session);
  QSharedPointer<Session> get_session();

  //! Replaces how the panel makes and starts its jobs (the LDA job is made anew).
  void set_job_factory(AnalysisJobFactory factory);

  // ---- settings and actions ----
  void load_settings();
  void store_settings();
  void enable_actions(bool newly_enabled = false);
  void update_interface();
  void update_analysis_mode();
  //! The mode the panel shows: "all samples", "single sample", "mean", "pca", or empty
  //! when its tab matches none.
  std::string get_analysis_mode();
  int get_pca_mode();
  int get_sample_number();
  bool pca_animate();
  void set_labels(QString which, QString value);
  void shutdown();
  void reset_stats();
  void update_domain_alignment_box();
  void update_lda_graph();

  // ---- modes and panel state (AnalysisToolModes.cpp) ----
  //! Selects the tab and buttons of a mode name: the five modes and "mca"; "regression"
  //! (whose tab is removed) and unknown names change nothing.
  void set_analysis_mode(std::string mode);
  //! The index of group_analysis_combo while groups are on, else 0.
  int get_group_analysis_type();
  //! The principal-mode slider's step from the preferences' number of steps.
  void update_slider();
  void set_active(bool active);
  bool get_active();

  // ---- the mean shape and its features (AnalysisToolMeanShape.cpp) ----
  //! A new computed shape of the current mean with every per-particle field the panel
  //! offers (group p-values, network values, the averaged feature map).
  std::shared_ptr<Shape> get_mean_shape();
  //! The field the views colour by; empty for none.
  std::string get_display_feature_map();

  // ---- statistics and shapes ----
  bool compute_stats();
  void compute_reconstructed_domain_transforms();
  void compute_shape_evaluations();
  Particles get_mean_shape_points();
  Particles convert_from_combined(const Eigen::VectorXd& points);
  Particles get_shape_points(int mode, double value);
  void pca_labels_changed(QString value, QString eigen, QString lambda);
  Particles get_multi_level_shape_points(int mode, double value, McaMode level);
  std::shared_ptr<Shape> get_mode_shape(int mode, double value);
  std::shared_ptr<Shape> get_mca_mode_shape(int mode, double value, McaMode level);
  std::shared_ptr<Shape> create_shape_from_points(Particles points);
  std::shared_ptr<Shape> get_current_shape();
  double get_pca_value();
  McaMode get_mca_level() const;
  ParticleShapeStatistics get_stats();
  //! The session index of each column of the statistics (shapes without particles and,
  //! with groups, shapes of neither group take no column).
  std::vector<int> get_stats_shape_indices() const { return stats_shape_indices_; }

  // ---- groups ----
  bool groups_on();
  bool group_pvalues_valid();
  double get_group_ratio();
  bool get_group_difference_mode();
  std::vector<Eigen::Vector3d> get_group_difference_vectors();
  void update_difference_particles();
  void update_group_boxes();

  //! Replaces whatever the chart showed by one line of `data` over x = 1 .. n.
  static void create_plot(ChartWidget* chart, Eigen::VectorXd data, QString title, QString x_label,
                          QString y_label);

 public Q_SLOTS:
  void on_tabWidget_currentChanged();
  void handle_analysis_options();
  void handle_median();
  void on_mean_button_clicked();
  void on_group1_button_clicked();
  void on_group2_button_clicked();
  void on_difference_button_clicked();
  void on_pcaSlider_valueChanged();
  void on_group_slider_valueChanged();
  void on_pcaModeSpinBox_valueChanged(int i);
  void handle_pca_animate_state_changed();
  void handle_pca_timer();
  void handle_group_animate_state_changed();
  void handle_group_timer();
  void handle_reconstruction_complete();
  void on_reconstructionButton_clicked();
  void group_changed();
  bool groups_active();
  void on_view_open_button_toggled();
  void on_surface_open_button_toggled();
  void on_metrics_open_button_toggled();
  void reconstruction_method_changed();
  void update_group_values();
  void group_p_values_clicked();
  void network_analysis_clicked();
  void handle_eval_thread_complete(zorvane::ShapeEvaluationJob::JobType job_type, Eigen::VectorXd data);
  void handle_eval_thread_progress(zorvane::ShapeEvaluationJob::JobType job_type, float progress);
  void handle_eval_particle_normals_progress(float progress);
  void handle_eval_particle_normals_complete(std::vector<bool> good_bad);
  void handle_group_pvalues_complete();
  void handle_alignment_changed(int new_alignment);
  void run_good_bad_particles();
  void handle_lda_progress(double progress);
  void handle_lda_complete();
  void handle_network_analysis_progress(int progress);
  void handle_network_analysis_complete();
  void show_difference_to_mean_clicked();
  void group_analysis_combo_changed();
  void set_feature_map(const std::string& feature_map);
  //! Makes the median shape's clipped groomed surfaces the references of the session's
  //! mesh warpers (AnalysisToolMeshWarper.cpp).
  void initialize_mesh_warper();
  //! Whether the sample belongs to the group shown (true without groups or group button).
  bool is_group_active(int shape_index);

 Q_SIGNALS:
  void update_view();
  void pca_update();
  //! The analysis mode or the level of the modes of variation changed.
  void analysis_mode_changed();
  void progress(int value);
  void reconstruction_complete();

 private:
  //! Takes the mode the tabs and radio buttons now show; announces it when it differs.
  void adopt_widget_mode();
  void make_lda_job();
  void update_job_controls();
  //! The user's changes of the settings the project stores are edits of it: they leave
  //! it unsaved.
  void watch_settings();
  void run_python_job(QSharedPointer<Job> job);
  void run_native_job(QSharedPointer<Job> job);
  //! Drops what depends on the groups: the statistics, the p-values and the LDA chart.
  void invalidate_group_statistics();
  void show_mode_readout(double value, double eigenvalue, bool variance_known, double explained, double cumulative);
  //! Queues the warped surface of the mode shape at the slider's value (see
  //! on_pcaSlider_valueChanged).
  void request_mode_surface();
  int domain_count();

  bool active_ = false;
  //! The analysis mode and the level of the modes of variation (adopt_widget_mode).
  std::string analysis_mode_;
  McaMode mca_level_ = Vanilla;
  Preferences& preferences_;
  std::unique_ptr<Ui_AnalysisTool> ui_;
  QSharedPointer<Session> session_;
  ZorvaneStudioApp* app_ = nullptr;
  std::unique_ptr<ParticleShapeStatistics> stats_;
  bool stats_ready_ = false;
  bool evals_ready_ = false;
  bool large_evaluation_asked_ = false;
  bool large_evaluation_declined_ = false;
  Eigen::VectorXd eval_specificity_;
  Eigen::VectorXd eval_compactness_;
  Eigen::VectorXd eval_generalization_;
  Eigen::VectorXd temp_shape_;
  Eigen::VectorXd temp_shape_mca_;
  std::vector<int> number_of_particles_array_;
  bool pca_animate_direction_ = true;
  QTimer pca_animate_timer_;
  bool group_animate_direction_ = true;
  QTimer group_animate_timer_;
  std::vector<std::shared_ptr<Shape>> group1_list_;
  std::vector<std::shared_ptr<Shape>> group2_list_;
  std::string feature_map_;
  //! The mean shape's sums of the feature over the left group, the right group and all
  //! shapes, kept between redraws.
  PointFeatureSum left_feature_sum_;
  PointFeatureSum right_feature_sum_;
  PointFeatureSum all_feature_sum_;
  std::vector<std::string> current_group_names_;
  std::vector<std::string> current_group_values_;
  std::vector<vtkSmartPointer<vtkTransform>> reconstruction_transforms_;
  QSharedPointer<GroupPvalueJob> group_pvalue_job_;
  QSharedPointer<StatsGroupLDAJob> group_lda_job_;
  QSharedPointer<NetworkAnalysisJob> network_analysis_job_;
  bool group_lda_job_running_ = false;
  bool lda_computed_ = false;
  bool block_group_change_ = false;
  int current_alignment_ = -1;
  AnalysisJobFactory job_factory_;
  std::vector<int> stats_shape_indices_;
  //! The particle-area section at the bottom of the panel (a child widget).
  ParticleAreaPanel* particle_area_panel_ = nullptr;
  //! The settings the project stores; owned by the panel.
  FormEdits* settings_edits_ = nullptr;
};

}  // namespace zorvane
