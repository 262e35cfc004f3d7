// The analysis panel's mean shape: the shape the views show for the mean, the
// per-particle fields attached to it and the field the views colour by.

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

#include <memory>
#include <utility>
#include <vector>

#include "Analysis/AnalysisTool.h"
#include "Analysis/AnalysisToolState.h"
#include "Analysis/ParticleAreaPanel.h"
#include "Analyze/DisplayMode.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/ShapeModel.h"
#include "Job/GroupPvalueJob.h"
#include "Job/NetworkAnalysisJob.h"
#include "Model/Session.h"
#include "ui_AnalysisTool.h"

namespace zorvane {

namespace {

//! Index of group_analysis_combo's pages.
constexpr int kGroupPvalues = 1;
// These values must match the order of the combo's entries; the stacked widget's page index is one
// lower.
constexpr int kNetworkAnalysis = 2;

}  // namespace

// The name selects the field get_mean_shape averages; with an empty name it averages none.
void AnalysisTool::set_feature_map(const std::string& feature_map) { state_->feature_map = feature_map; }

// Builds a shape from the mean's particles, attaches the chosen statistics and then the mean of
// the selected feature. With groups on, that feature is blended between the two group means by the
// same ratio the slider sets; otherwise it is averaged over all shapes. If any values are missing,
// the shape is returned without the feature.
std::shared_ptr<Shape> AnalysisTool::get_mean_shape() {
  Particles points = get_mean_shape_points();
  // The number of particles, counted before the shape takes the particles over.
  const Eigen::Index count = points.get_combined_global_particles().size() / 3;
  if (!session_) {
    return std::make_shared<Shape>();
  }
  ShapeModel& model = session_->get_shape_model();
  auto shape = model.create_shape_from_points(std::move(points));
  const State& state = *state_;
  // Attached before the early returns below, so p-values or network values are present even when
  // no feature map is selected.
  attach_particle_statistics(*shape);

  if (state.feature_map.empty()) {
    return shape;
  }
  if (count == 0) {
    // A mean without particles has no per-particle values.
    return shape;
  }
  if (groups_active()) {
    // A group whose list is empty (the same value on both sides) has no mean.
    const auto& group1 = model.get_group1_shapes();
    const auto& group2 = model.get_group2_shapes();
    if (group1.empty() || group2.empty()) {
      return shape;
    }
    Eigen::VectorXf left, right;
    // The sums are checked together below: if either side fails, no blend is stored, as half of it
    // would be missing.
    const bool left_valid = state_->left_feature_sum.sum(group1, state.feature_map, count, left);
    const bool right_valid = state_->right_feature_sum.sum(group2, state.feature_map, count, right);
    if (left_valid && right_valid) {
      left /= static_cast<float>(group1.size());
      right /= static_cast<float>(group2.size());
      // Ratio 0 gives the left mean and 1 the right. For one particle with left mean 4, right mean
      // 8 and t = 0.25 the result is 8 * 0.25 + 4 * 0.75 = 5.
      const auto t = static_cast<float>(get_group_ratio());
      shape->set_point_features(state.feature_map, right * t + left * (1.0f - t));
    }
  } else {
    const auto shapes = session_->get_shapes();
    Eigen::VectorXf sum;
    if (!shapes.empty() && state_->all_feature_sum.sum(shapes, state.feature_map, count, sum)) {
      shape->set_point_features(state.feature_map, sum / static_cast<float>(shapes.size()));
    }
  }
  return shape;
}

// The conditions for p-values and network values repeat those in get_display_feature_map. Change
// both together, or the views may be told to colour by a field the mean shape does not carry.
void AnalysisTool::attach_particle_statistics(Shape& shape) {
  const State& state = *state_;
  const bool groups = groups_on();
  const int analysis = ui_->group_analysis_combo->currentIndex();
  if (groups && analysis == kGroupPvalues && ui_->group_p_values_checkbox->isChecked() && group_pvalues_valid()) {
    shape.set_point_features("p_values", state.group_pvalue_job->get_group_pvalues().cast<float>());
    shape.set_override_feature("p_values");
  }
  if (groups && analysis == kNetworkAnalysis && ui_->network_analysis_display->isChecked() &&
      state.network_analysis_job && state.network_analysis_job->get_tvalues().size() > 0) {
    // The option chooses between the two result fields of the same run, so switching it needs no
    // new analysis.
    if (ui_->network_analysis_option->isChecked()) {
      shape.set_point_features("t_values", state.network_analysis_job->get_tvalues().cast<float>());
      shape.set_override_feature("t_values");
    } else {
      shape.set_point_features("spm_values", state.network_analysis_job->get_spm_values());
      shape.set_override_feature("spm_values");
    }
  }
  // Shown together with p-values or network values, the particle area is the override.
  if (state.particle_area_panel->get_display_particle_area()) {
    const std::string name = state.particle_area_panel->get_computed_value_name();
    shape.set_point_features(name, state.particle_area_panel->get_computed_values());
    shape.set_override_feature(name);
  }
}

// The first match wins: difference vectors, p-values, network values, particle area, then the
// selected feature map. P-values and network values exclude each other, as the combo has one
// current entry.
std::string AnalysisTool::get_display_feature_map() {
  const State& state = *state_;
  if (session_ && session_->get_show_difference_vectors()) {
    return "surface_difference";
  }
  const bool groups = groups_on();
  const int analysis = ui_->group_analysis_combo->currentIndex();
  if (groups && analysis == kGroupPvalues && ui_->group_p_values_checkbox->isChecked() && group_pvalues_valid()) {
    return "p_values";
  }
  if (groups && analysis == kNetworkAnalysis && ui_->network_analysis_display->isChecked() &&
      state.network_analysis_job && state.network_analysis_job->get_tvalues().size() > 0) {
    return ui_->network_analysis_option->isChecked() ? "t_values" : "spm_values";
  }
  if (state.particle_area_panel->get_display_particle_area()) {
    const std::string mode = get_analysis_mode();
    // In the sample modes the area goes by a fixed name; in the other modes the name is the one
    // attach_particle_statistics stored the computed values under.
    if (mode == MODE_ALL_SAMPLES_C || mode == MODE_SINGLE_SAMPLE_C) {
      return "particle_area";
    }
    return state.particle_area_panel->get_computed_value_name();
  }
  return state.feature_map;
}

}  // namespace zorvane
