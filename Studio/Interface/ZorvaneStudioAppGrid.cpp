// The viewer grid's size (zoom), its scrolling and the camera and alignment controls of
// the main window's control bar.

#include <QSignalBlocker>
#include <algorithm>
#include <utility>

#include "Analysis/AnalysisTool.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/Shape.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Model/Session.h"
#include "Model/WindowRules.h"
#include "Project/Project.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Visualizer.h"
#include "ui_ZorvaneStudioApp.h"

namespace zorvane {

namespace {

//! Columns and visible rows of the grid for a zoom slider value.
std::pair<int, int> zoom_to_tiles(int zoom) {
  if (zoom <= 0) {
    return {1, 1};
  }
  if (zoom == 1) {
    return {2, 1};
  }
  return {zoom, zoom};
}

//! The zoom slider value that fits a number of shapes.
int automatic_zoom(int shapes) {
  if (shapes == 0) {
    return 2;
  }
  if (shapes == 1) {
    return 0;
  }
  if (shapes == 2) {
    return 1;
  }
  if (shapes <= 4) {
    return 2;
  }
  if (shapes <= 9) {
    return 3;
  }
  return 4;
}

}  // namespace

void ZorvaneStudioApp::reset_num_viewers() {
  std::string mode = AnalysisTool::MODE_ALL_SAMPLES_C;
  if (ui_->action_analysis_mode->isChecked()) {
    mode = analysis_tool_->get_analysis_mode();
  }
  const int value =
      mode != AnalysisTool::MODE_ALL_SAMPLES_C ? 0 : automatic_zoom(static_cast<int>(session_->get_shapes().size()));
  if (ui_->zoom_slider->value() != value) {
    ui_->zoom_slider->setValue(value);
  }
  // Laid out even when the value did not change.
  on_zoom_slider_valueChanged();
}

void ZorvaneStudioApp::on_zoom_slider_valueChanged() {
  if (!lightbox_ || !lightbox_->get_render_window()) {
    return;
  }
  const auto [columns, rows] = zoom_to_tiles(ui_->zoom_slider->value());
  lightbox_->set_tile_layout(columns, rows);
  visualizer_->update_viewer_properties();
  update_scrollbar();
  // The grid's window is the render widget's.
  lightbox_->redraw();
}

void ZorvaneStudioApp::update_scrollbar() {
  const int rows = lightbox_->get_num_rows();
  const int visible = lightbox_->get_num_rows_visible();
  if (visible < rows) {
    ui_->vertical_scroll_bar->setEnabled(true);
    ui_->vertical_scroll_bar->setMaximum(rows - visible);
    ui_->vertical_scroll_bar->setPageStep(visible);
  } else {
    ui_->vertical_scroll_bar->setMaximum(0);
    ui_->vertical_scroll_bar->setEnabled(false);
  }
}

void ZorvaneStudioApp::on_vertical_scroll_bar_valueChanged() {
  lightbox_->set_start_row(ui_->vertical_scroll_bar->value());
  visualizer_->update_viewer_properties();
}

void ZorvaneStudioApp::update_alignment_options() {
  ui_->alignment_combo->setVisible(session_->get_tool_state() != Session::ANALYSIS_C &&
                                   session_->get_domains_per_shape() > 1);
  // Refilled silently: the clear and the first entry would each redraw every view. The
  // views follow the selection once, when the refill changed it.
  const int previous = ui_->alignment_combo->currentIndex();
  {
    const QSignalBlocker blocker(ui_->alignment_combo);
    ui_->alignment_combo->clear();
    ui_->alignment_combo->addItem("Global");
    for (const auto& name : session_->get_project()->get_domain_names()) {
      ui_->alignment_combo->addItem(QString::fromStdString(name));
    }
  }
  if (ui_->alignment_combo->currentIndex() != previous) {
    handle_alignment_changed();
  }
}

void ZorvaneStudioApp::start_first_tiles_meshes() {
  // The grid of the shapes as reset_num_viewers lays it out; the analysis panel shows
  // other shapes (the mean, a mode), and a mode whose files the project lacks falls back.
  const WindowFacts facts = window_facts();
  const DisplayMode mode = session_->get_display_mode();
  const bool files = (mode == DisplayMode::Original && facts.originals) || (mode == DisplayMode::Groomed && facts.groomed);
  if (facts.tool == Session::ANALYSIS_C || !files) {
    return;
  }
  const auto shapes = session_->get_shapes();
  const auto [columns, rows] = zoom_to_tiles(automatic_zoom(static_cast<int>(shapes.size())));
  const size_t tiles = std::min(shapes.size(), static_cast<size_t>(columns * rows));
  for (size_t i = 0; i < tiles; i++) {
    shapes[i]->get_meshes(mode, false);
  }
}

void ZorvaneStudioApp::handle_alignment_changed() {
  // Whether the combo is shown in the control bar, also while the window itself is hidden.
  if (ui_->alignment_combo->isVisibleTo(this)) {
    visualizer_->set_alignment_domain(ui_->alignment_combo->currentIndex() - 1);
  } else {
    visualizer_->set_alignment_domain(-1);
  }
  // The shapes move: they are shown and framed anew.
  apply_refreshes(WindowRefreshes::refill(true));
}

void ZorvaneStudioApp::on_center_checkbox_stateChanged() {
  preferences_.set_center_checked(ui_->center_checkbox->isChecked());
  apply_refreshes(WindowRefreshes::refill(true));
}

void ZorvaneStudioApp::on_auto_view_button_clicked() { lightbox_->reset_camera(); }

}  // namespace zorvane
