// What the viewer tiles show and in which display mode: filling the grid, the view combo
// box, the session's and the panels' display signals and the live particle redraw.
#include <QStandardItemModel>

#include "Analysis/AnalysisTool.h"
#include "Analyze/Particles.h"
#include "Groom/GroomTool.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Model/Session.h"
#include "Model/WindowRules.h"
#include "Optimize/OptimizeTool.h"
#include "Optimize/RedrawPacer.h"
#include "Project/Project.h"
#include "Quillnet/QuillnetTool.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Visualizer.h"
#include "ui_ZorvaneStudioApp.h"

namespace zorvane {

namespace {

// The item flags that make a view-combo entry selectable and enabled, and the role under
// which a standard item model keeps them.
constexpr int kEnabledFlags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
constexpr int kFlagsRole = Qt::UserRole - 1;

}  // namespace

void ZorvaneStudioApp::update_display(bool force) {
  if (!visualizer_ || is_updating_display_ || !session_ || session_->is_loading()) {
    return;
  }
  is_updating_display_ = true;

  visualizer_->set_center(ui_->center_checkbox->isChecked());

  const WindowFacts facts = window_facts();
  const bool analysis = facts.tool == Session::ANALYSIS_C;
  ui_->alignment_combo->setVisible(!analysis && session_->get_domains_per_shape() > 1);
  const std::string mode = shown_analysis_mode(facts);

  if (mode == displayed_analysis_mode_ && !force) {
    is_updating_display_ = false;
    return;
  }

  update_view_mode();
  update_view_combo();

  if (session_->get_tool_state() == Session::QUILLNET_C) {
    visualizer_->display_shapes(quillnet_tool_->get_shapes());
    // The tiles hold the network's shapes, filled for no analysis mode: whatever tool
    // comes next fills them anew, as after any other change of mode.
    displayed_analysis_mode_ = Session::QUILLNET_C;
  } else {
    displayed_analysis_mode_ = mode;
    if (analysis) {
      visualizer_->set_mean_shape(analysis_tool_->get_mean_shape());
    }

    if (mode == AnalysisTool::MODE_ALL_SAMPLES_C) {
      session_->calculate_reconstructed_samples();
      visualizer_->display_samples();
    } else if (mode == AnalysisTool::MODE_MEAN_C) {
      // The session shows the computed shapes reconstructed (its view-combo rule).
      visualizer_->display_shape(analysis_tool_->get_mean_shape());
    } else if (mode == AnalysisTool::MODE_PCA_C) {
      // The cameras stay as the user left them inside one tool (the tool rule fits them when
      // the analysis tool is chosen).
      visualizer_->display_shape(analysis_tool_->get_current_shape());
    } else if (mode == AnalysisTool::MODE_SINGLE_SAMPLE_C) {
      visualizer_->display_sample(analysis_tool_->get_sample_number());
    }
  }

  lightbox_->update_interactor_style();
  if (!session_->is_loading()) {
    reset_num_viewers();
  }
  update_scrollbar();
  is_updating_display_ = false;
}

void ZorvaneStudioApp::update_view_combo() {
  QComboBox* combo = ui_->view_mode_combobox;
  if (combo->count() == 0) {
    // Filled once per window; the entries' indices are the display modes' values. The
    // fill itself is no choice of the user, so it does not reach the session.
    const QSignalBlocker blocker(combo);
    combo->addItem(QString::fromStdString(display_mode_to_string(DisplayMode::Original)));
    combo->addItem(QString::fromStdString(display_mode_to_string(DisplayMode::Groomed)));
    combo->addItem(QString::fromStdString(display_mode_to_string(DisplayMode::Reconstructed)));
    combo->setCurrentIndex(0);
  }

  const WindowFacts facts = window_facts();
  const ViewModes offered = offered_view_modes(facts);
  for (int i = 0; i < static_cast<int>(offered.size()); i++) {
    set_view_combo_item_enabled(i, offered[static_cast<size_t>(i)]);
  }
  // The reconstructed entry outside the network tool is the one should_reconstruct_view_show
  // answers for (the rules decide both alike).
  if (facts.tool != Session::QUILLNET_C) {
    set_view_combo_item_enabled(2, should_reconstruct_view_show());
  }
  // The combo shows the session's display mode, which the session keeps to an offered one;
  // showing it is no choice of the user.
  const int index = view_mode_entry(static_cast<int>(session_->get_display_mode()), offered);
  if (index != combo->currentIndex()) {
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
  }

  update_compare_menu();
}

void ZorvaneStudioApp::update_view_mode() {
  const QString mode_text = QString::fromStdString(display_mode_to_string(session_->get_display_mode()));
  const int mode_index = ui_->view_mode_combobox->findText(mode_text);
  if (mode_index >= 0 && mode_index != ui_->view_mode_combobox->currentIndex()) {
    const QSignalBlocker blocker(ui_->view_mode_combobox);
    ui_->view_mode_combobox->setCurrentIndex(mode_index);
  }
  update_view_combo();

  std::string feature_map = get_feature_map();
  const int feature_index = ui_->features->findText(QString::fromStdString(feature_map));
  if (feature_index >= 0) {
    ui_->features->setCurrentIndex(feature_index);
  }

  if (!visualizer_) {
    return;
  }

  if (feature_map == "-none-") {
    feature_map = "";
  }
  analysis_tool_->set_feature_map(feature_map);

  std::string override_feature;
  const std::string tool_state = session_->get_tool_state();
  const CompareSettings compare = session_->get_compare_settings();
  if (compare.compare_enabled_ && compare.surface_distance_mode_) {
    override_feature = "distance";
  } else if (tool_state == Session::QUILLNET_C && !quillnet_tool_->get_display_feature().empty()) {
    override_feature = quillnet_tool_->get_display_feature();
  } else if (tool_state == Session::ANALYSIS_C) {
    const std::string analysis_feature = analysis_tool_->get_display_feature_map();
    if (analysis_feature != feature_map) {
      override_feature = analysis_feature;
    }
  }

  if (!override_feature.empty()) {
    ui_->features->hide();
    ui_->feature_line->setText(QString::fromStdString(override_feature));
    ui_->feature_line->show();
    feature_map = override_feature;
  } else {
    ui_->features->show();
    ui_->feature_line->hide();
  }

  const bool show_row = !session_->get_project()->get_feature_names().empty() || !override_feature.empty() ||
                        tool_state == Session::ANALYSIS_C;
  ui_->feature_widget->setVisible(show_row);

  visualizer_->set_feature_map(feature_map);
  visualizer_->set_uniform_feature_range(get_feature_uniform_scale());
  update_feature_map_scale();
}

bool ZorvaneStudioApp::should_reconstruct_view_show() { return reconstructed_view_available(window_facts()); }

void ZorvaneStudioApp::set_view_combo_item_enabled(int index, bool enabled) {
  QComboBox* combo = ui_->view_mode_combobox;
  combo->setItemData(index, enabled ? kEnabledFlags : 0, kFlagsRole);
}

bool ZorvaneStudioApp::is_view_combo_item_enabled(int index) {
  return ui_->view_mode_combobox->itemData(index, kFlagsRole) == QVariant(kEnabledFlags);
}

void ZorvaneStudioApp::on_view_mode_combobox_currentIndexChanged(QString text) {
  if (!session_) {
    return;
  }
  // The user's choice: shown, with the cameras fitted to it.
  session_->choose_display_mode(string_to_display_mode(text.toStdString()));
  update_compare_menu();
}

void ZorvaneStudioApp::display_mode_shape() { visualizer_->display_shape(analysis_tool_->get_current_shape()); }

void ZorvaneStudioApp::handle_display_setting_changed() {
  if (analysis_tool_->pca_animate()) {
    return;
  }
  // The panels' views reach the window through the session, with any batch around them.
  session_->refresh_analysis_view();
}

void ZorvaneStudioApp::handle_pca_update() {
  if (analysis_tool_->get_active() && analysis_tool_->get_analysis_mode() == AnalysisTool::MODE_PCA_C) {
    display_mode_shape();
  }
}

void ZorvaneStudioApp::handle_pca_changed() {
  if (!session_->particles_present()) {
    return;
  }
  session_->handle_clear_cache();
  visualizer_->update_lut();
  // Only the principal-mode view shows the mode shape: a cache clear while the grid shows
  // the samples, the mean or one sample must not replace them with it.
  if (analysis_tool_->get_active() && analysis_tool_->get_analysis_mode() == AnalysisTool::MODE_PCA_C) {
    display_mode_shape();
  }
}

void ZorvaneStudioApp::handle_mca_changed() { handle_pca_changed(); }

void ZorvaneStudioApp::handle_slider_update() { analysis_tool_->update_slider(); }

void ZorvaneStudioApp::handle_new_mesh() {
  visualizer_->handle_new_mesh();
  const std::string mode = shown_analysis_mode(window_facts());
  if (!visualizer_->get_feature_map().empty() && mode == AnalysisTool::MODE_MEAN_C) {
    visualizer_->display_shape(analysis_tool_->get_mean_shape());
  }
  quillnet_tool_->handle_new_mesh();
}

void ZorvaneStudioApp::handle_points_changed() { points_pacer_->request(); }

bool ZorvaneStudioApp::glyphs_need_resize() {
  const double auto_size = session_->update_auto_glyph_size();
  const double ratio = visualizer_->get_current_glyph_size() / auto_size * 100.0;
  return ratio < 90.0 || ratio > 110.0;
}

void ZorvaneStudioApp::draw_points() {
  // Inside a refresh the pass has set the glyphs for these particles already (its first step).
  if (in_pass_) {
    session_->update_auto_glyph_size();
  } else if (glyphs_need_resize()) {
    // The redraw below draws the grid with the new glyphs as well.
    Lightbox::RenderHold hold(*lightbox_, false);
    handle_glyph_changed();
  }
  visualizer_->update_samples();
}

void ZorvaneStudioApp::update_from_preferences() {
  ui_->center_checkbox->setChecked(preferences_.get_center_checked());
  if (session_) {
    ui_->feature_uniform_scale->setChecked(get_feature_uniform_scale());
    ui_->feature_auto_scale->setChecked(session_->get_feature_auto_scale());
    ui_->planes_visible_button_->setChecked(session_->get_show_planes());
    ui_->feature_min->setValue(session_->get_feature_range_min());
    ui_->feature_max->setValue(session_->get_feature_range_max());
  }
  groom_tool_->load_params();
  optimize_tool_->load_params();
  analysis_tool_->load_settings();
  quillnet_tool_->load_params();
}

}  // namespace zorvane
