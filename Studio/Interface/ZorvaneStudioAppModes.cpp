// Tool modes (which panel the dock shows) and the rules that enable the window's actions,
// with the reactions to grooming, optimizing, project changes and preference changes.
#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>

#include "Analysis/AnalysisTool.h"
#include "Analyze/MeshManager.h"
#include "Analyze/Particles.h"
#include "Analyze/SurfaceReconstructor.h"
#include "Data/DataTool.h"
#include "Data/PreferencesWindow.h"
#include "Data/Session.h"
#include "Groom/GroomTool.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Optimize/OptimizeTool.h"
#include "Project/Project.h"
#include "Quillnet/QuillnetTool.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Visualizer.h"
#include "ui_ZorvaneStudioApp.h"

namespace zorvane {

namespace {
//! The File menu holds this many recent-project entries.
constexpr int kRecentActions = 8;

//! Disables what replaces or rewrites the project while a groom or optimize run works on
//! it: New Project, Open Project, the recent projects, Import, Save and Save As.
void disable_project_actions(Ui_ZorvaneStudioApp& ui, const QList<QAction*>& recent) {
  for (QAction* action : {ui.action_new_project, ui.action_open_project, ui.action_import, ui.action_save_project}) {
    action->setEnabled(false);
  }
  ui.menu_save_project_as->setEnabled(false);
  for (QAction* action : recent) {
    action->setEnabled(false);
  }
}
}  // namespace

void ZorvaneStudioApp::on_action_import_mode_triggered() {
  session_->set_tool_state(Session::DATA_C);
  update_tool_mode();
}

void ZorvaneStudioApp::on_action_groom_mode_triggered() {
  session_->set_tool_state(Session::GROOM_C);
  update_tool_mode();
}

void ZorvaneStudioApp::on_action_optimize_mode_triggered() {
  session_->set_tool_state(Session::OPTIMIZE_C);
  update_tool_mode();
  visualizer_->reset_camera();
}

void ZorvaneStudioApp::on_action_analysis_mode_triggered() {
  session_->set_tool_state(Session::ANALYSIS_C);
  update_tool_mode();
  visualizer_->reset_camera();
}

void ZorvaneStudioApp::on_action_quillnet_mode_triggered() {
  session_->set_tool_state(Session::QUILLNET_C);
  update_tool_mode();
  visualizer_->reset_camera();
}

void ZorvaneStudioApp::update_tool_mode() {
  const std::string tool_state = session_->get_tool_state();
  analysis_tool_->set_active(tool_state == Session::ANALYSIS_C);
  ui_->action_export_pca_montage->setEnabled(tool_state == Session::ANALYSIS_C);

  // Only the current page takes part in the stack's size, so the dock fits its panel.
  QStackedWidget* pages = ui_->stacked_widget;
  for (int i = 0; i < pages->count(); i++) {
    pages->widget(i)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  }

  if (tool_state == Session::ANALYSIS_C) {
    pages->setCurrentWidget(analysis_tool_.data());
    ui_->controlsDock->setWindowTitle("Analysis");
    session_->set_display_mode(DisplayMode::Reconstructed);
    ui_->controlsDock->setVisible(true);
    ui_->controlsDock->show();
    update_display(true);
    ui_->action_analysis_mode->setChecked(true);
  } else if (tool_state == Session::GROOM_C) {
    pages->setCurrentWidget(groom_tool_.data());
    groom_tool_->activate();
    ui_->controlsDock->setWindowTitle("Groom");
    session_->set_display_mode(DisplayMode::Original);
    ui_->action_groom_mode->setChecked(true);
  } else if (tool_state == Session::OPTIMIZE_C) {
    pages->setCurrentWidget(optimize_tool_.data());
    optimize_tool_->activate();
    ui_->controlsDock->setWindowTitle("Optimize");
    if (session_->groomed_present()) {
      session_->set_display_mode(DisplayMode::Groomed);
    }
    update_display(false);
    ui_->action_optimize_mode->setChecked(true);
  } else if (tool_state == Session::QUILLNET_C) {
    pages->setCurrentWidget(quillnet_tool_.data());
    ui_->controlsDock->setWindowTitle("Quillnet");
    update_display(false);
    ui_->action_quillnet_mode->setChecked(true);
    session_->set_display_mode(DisplayMode::Reconstructed);
  } else {
    pages->setCurrentWidget(data_tool_.data());
    ui_->controlsDock->setWindowTitle("Data");
    ui_->action_import_mode->setChecked(true);
    update_display(false);
  }

  pages->currentWidget()->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  pages->adjustSize();
  ui_->controlsDock->setVisible(true);
  ui_->controlsDock->show();
}

void ZorvaneStudioApp::enable_possible_actions() {
  const bool particles = session_->particles_present();
  auto project = session_->get_project();
  const bool originals = project->get_originals_present();
  const QString file_name = session_->get_filename();
  const bool savable = file_name.isEmpty() || file_name.endsWith(".xlsx", Qt::CaseInsensitive) ||
                       file_name.endsWith(".zvproj", Qt::CaseInsensitive);
  // Whether analysis was possible before, so the analysis panel can tell when it just
  // became possible.
  const bool analysis_was_enabled = ui_->action_analysis_mode->isEnabled();
  // A run works on the project: nothing may replace or rewrite it until the run ends.
  const bool run_active = groom_tool_->is_running() || optimize_tool_->is_running();

  // A project read from a legacy ".xml" file can only be saved with Save As.
  ui_->action_save_project->setEnabled(savable);
  ui_->menu_save_project_as->setEnabled(true);
  ui_->actionExport_PCA_Mesh->setEnabled(particles);
  ui_->actionExport_Eigenvalues->setEnabled(particles);
  ui_->actionExport_Eigenvectors->setEnabled(particles);
  ui_->actionExport_PCA_Mode_Points->setEnabled(particles);
  ui_->action_new_project->setEnabled(true);
  ui_->action_open_project->setEnabled(true);
  ui_->action_import->setEnabled(true);
  ui_->menuExport->setEnabled(true);
  ui_->action_import_mode->setEnabled(true);
  ui_->action_groom_mode->setEnabled(originals);
  ui_->action_optimize_mode->setEnabled(originals);
  ui_->action_analysis_mode->setEnabled(particles);
  ui_->action_quillnet_mode->setEnabled(particles && project->get_images_present());

  data_tool_->enable_actions();
  groom_tool_->enable_actions();
  optimize_tool_->enable_actions();
  analysis_tool_->enable_actions(particles && !analysis_was_enabled);

  const int recent = std::min(static_cast<int>(preferences_.get_recent_files().size()), kRecentActions);
  for (int i = 0; i < recent; i++) {
    recent_file_actions_[i]->setEnabled(true);
  }
  if (run_active) {
    disable_project_actions(*ui_, recent_file_actions_);
  }
}

void ZorvaneStudioApp::handle_groom_start() {
  // Until the run ends (enable_possible_actions) nothing replaces or rewrites the project.
  disable_project_actions(*ui_, recent_file_actions_);
  // Subjects kept fixed keep their particles; otherwise the particles no longer fit the
  // new groomed shapes.
  if (session_->get_project()->get_fixed_subjects_present()) {
    return;
  }
  session_->clear_particles();
  ui_->action_analysis_mode->setEnabled(false);
}

void ZorvaneStudioApp::handle_groom_complete() {
  update_view_combo();
  ui_->view_mode_combobox->setCurrentIndex(1);
  session_->handle_clear_cache();
  update_display(true);
  visualizer_->reset_camera();
  enable_possible_actions();
}

void ZorvaneStudioApp::handle_optimize_start() {
  // Until the run ends (enable_possible_actions) nothing replaces or rewrites the project.
  disable_project_actions(*ui_, recent_file_actions_);
  visualizer_->set_selected_point_one(-1);
  visualizer_->set_selected_point_two(-1);
  ui_->action_analysis_mode->setEnabled(false);
}

void ZorvaneStudioApp::handle_optimize_complete() {
  // Reconstructions are rebuilt from the new particles.
  auto mesh_manager = session_->get_mesh_manager();
  for (int i = 0; i < session_->get_domains_per_shape(); i++) {
    mesh_manager->get_surface_reconstructor(i)->resetReconstruct();
  }
  analysis_tool_->reset_stats();
  analysis_tool_->initialize_mesh_warper();

  session_->handle_clear_cache();
  update_view_combo();
  ui_->view_mode_combobox->setCurrentIndex(1);
  session_->set_display_mode(DisplayMode::Groomed);

  visualizer_->set_mean(analysis_tool_->get_mean_shape_points().get_combined_global_particles());
  visualizer_->set_mean_shape(analysis_tool_->get_mean_shape());

  visualizer_->update_lut();
  update_display(false);
  visualizer_->update_samples();
  handle_glyph_changed();
  enable_possible_actions();
}

void ZorvaneStudioApp::handle_project_changed() {
  if (session_->is_loading()) {
    return;
  }
  if (session_->get_num_shapes() == 0) {
    // The session that announced the change is still inside its own signal and goes on
    // using itself afterwards: it outlives this call, cut off from the window, and is
    // released once control is back in the event loop.
    QSharedPointer<Session> previous = session_;
    previous->disconnect(this);
    QTimer::singleShot(0, this, [previous]() {});
    new_session();
    analysis_tool_->reset_stats();
    lightbox_->clear_renderers();
  }
  if (session_->particles_present()) {
    session_->handle_clear_cache();
  }
  update_view_combo();
  update_table();
  update_scrollbar();
  update_display(false);
  visualizer_->update_lut();
  enable_possible_actions();
}

void ZorvaneStudioApp::handle_clear_cache() {
  handle_pca_changed();
  handle_mca_changed();
  if (session_) {
    session_->handle_clear_cache();
  }
}

void ZorvaneStudioApp::handle_color_scheme() {
  visualizer_->update_viewer_properties();
  update_display(false);
}

void ZorvaneStudioApp::on_action_preferences_triggered() {
  preferences_window_->set_values_from_preferences();
  preferences_window_->show();
}

}  // namespace zorvane
