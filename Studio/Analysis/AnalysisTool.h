#pragma once

#include <QSharedPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "Common/EigenForward.h"

class Preferences;
class Ui_AnalysisTool;

namespace zorvane {

class ChartWidget;
class Particles;
class Session;
class Shape;
enum class AnalysisGroupButton;
class ShapeModel;
class ZorvaneStudioApp;
struct AnalysisJobFactory;

//! The analysis panel: chooses what the viewers show in analysis mode (the overall mean,
//! a group mean or a mix of the two group means, all samples, one sample, or the mean
//! moved along a principal or multi-level mode) and starts the analysis actions: group
//! statistics, model evaluations, surface reconstruction and the good/bad particle
//! evaluation. The shape model itself is the session's (Session::get_shape_model): the
//! panel gives it the alignment it shows, reads its means and modes, and follows
//! Session::shape_model_changed without computing anything (the statistics are computed when
//! read).
//!
//! The session holds the analysis view (Session::get_analysis_mode, get_analysis_sample,
//! get_pca_mode, get_pca_value, get_pca_level and get_pca_animating, get_analysis_group_button,
//! get_analysis_group_ratio), the groups compared (Session::get_group_selection, which it hands
//! to its model) and the reconstruction settings (Session::get_reconstruction_settings): the
//! tabs, radio buttons, sliders, spin boxes, animation box, level buttons, group buttons, group
//! boxes and reconstruction boxes are how the user chooses them, each writing through the
//! session, and they show the session's values as it announces them. set_analysis_mode chooses
//! the mode by name; get_analysis_mode, get_sample_number, get_pca_mode, get_pca_value,
//! get_mca_level, pca_animate and get_group_ratio read the session (without one: no mode, the
//! first sample and mode, no animation); analysis_mode_changed announces each change of mode or
//! level.
//!
//! Jobs are made and started only through the panel's AnalysisJobFactory; their signals
//! come back queued. GUI thread only.
class AnalysisTool : public QWidget {
  Q_OBJECT

 public:
  //! Level of a multi-level mode request (the values of ShapeModel::Level).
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
  //! Back to the mean tab, and the session's shape model reset (the data changed).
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

  // ---- what the panel shows of the shape model (AnalysisToolStatistics.cpp) ----
  //! Starts the compactness, generalization and specificity jobs once per model.
  void compute_shape_evaluations();
  //! The mean the group buttons and slider choose.
  Particles get_mean_shape_points();
  //! The shape the PCA tab chooses (mode, slider, level), with its read-outs shown. It
  //! carries the panel's per-particle statistics as the mean does (p-values, network
  //! values, particle area): its particles correspond to the mean's.
  std::shared_ptr<Shape> get_current_shape();
  double get_pca_value();
  McaMode get_mca_level() const;

  // ---- groups ----
  bool groups_on();
  bool group_pvalues_valid();
  double get_group_ratio();
  bool get_group_difference_mode();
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
  //! `job_type` is a ShapeEvaluationJob::JobType.
  void handle_eval_thread_complete(int job_type, Eigen::VectorXd data);
  void handle_eval_thread_progress(int job_type, float progress);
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
  //! Which mean the group tab shows: the session's (the buttons without one).
  AnalysisGroupButton group_button();
  //! The user chose `button`: the session holds it, the buttons show it.
  void choose_group_button(AnalysisGroupButton button);
  //! Checks the button of `button` alone (none for none).
  void show_group_button(AnalysisGroupButton button);
  //! Emits update_view, except while enable_actions shows the data: the window's refresh that
  //! called it shows the view anew, and asks the session for nothing meanwhile.
  void request_view();
  //! The mode box offers a mode per shape but one (at least one), once there are particles.
  void show_mode_count();
  //! Checks the radio button of the session's reconstruction method.
  void show_reconstruction_method();
  //! The tabs, radio buttons, sample box, mode box, sliders, level and group buttons and the
  //! reconstruction settings show the session's values (what they show is no choice of the
  //! user: nothing reaches the session), and the controls of the tab shown are enabled.
  void show_session_view();
  //! Enables the controls of the tab shown; the animation follows the session.
  void show_controls();
  //! The animation box shows the session's animation, and the timer runs while it is on and the
  //! panel is active.
  void follow_animation();
  //! The user changed a reconstruction setting: the session takes the boxes' values.
  void choose_reconstruction_settings();
  //! The principal mode (0: the largest) and value the spin box and slider show.
  int widget_pca_mode() const;
  double widget_pca_value() const;
  //! The mix of the group means the group slider shows.
  double widget_group_ratio() const;
  //! The shape along principal mode `mode` at `value` standard deviations (get_current_shape).
  std::shared_ptr<Shape> mode_shape(int mode, double value);
  //! The mode the tabs and radio buttons show.
  std::string widget_mode() const;
  //! The level the three level buttons show.
  McaMode widget_mca_level() const;
  //! Gives the session the mode and the level the tabs and radio buttons now show; announced
  //! when they differ.
  void adopt_widget_mode();
  //! Brings the session's model up to date; true when it holds statistics.
  bool update_model();
  //! Gives a shape of the model the per-particle statistics the panel shows (group
  //! p-values, network values, particle area), the last one shown as its override feature.
  void attach_particle_statistics(Shape& shape);

  //! The panel's state besides its form: flags, timers, jobs, feature sums.
  struct State;

  Preferences& preferences_;
  std::unique_ptr<Ui_AnalysisTool> ui_;
  std::unique_ptr<State> state_;
  QSharedPointer<Session> session_;
  ZorvaneStudioApp* app_ = nullptr;
};

}  // namespace zorvane
