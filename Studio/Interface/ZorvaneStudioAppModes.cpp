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
#include "Interface/WindowRules.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Optimize/LiveFrames.h"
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
}  // namespace

// The session owns the tool state; its change notice brings the panels and the actions in
// line (handle_tool_state_changed). Every mode sets the cameras anew for what it shows: a
// mode that kept them would show its shapes framed as the previous mode's (the network
// mode's examples, say).
void ZorvaneStudioApp::choose_tool(const std::string& tool) {
  // The panel's views and the cameras change together: the grid is drawn once, at the end.
  const Lightbox::RenderHold hold(*lightbox_);
  session_->set_tool_state(tool);
  visualizer_->reset_camera();
}

void ZorvaneStudioApp::on_action_import_mode_triggered() { choose_tool(Session::DATA_C); }

void ZorvaneStudioApp::on_action_groom_mode_triggered() { choose_tool(Session::GROOM_C); }

void ZorvaneStudioApp::on_action_optimize_mode_triggered() { choose_tool(Session::OPTIMIZE_C); }

void ZorvaneStudioApp::on_action_analysis_mode_triggered() { choose_tool(Session::ANALYSIS_C); }

void ZorvaneStudioApp::on_action_quillnet_mode_triggered() { choose_tool(Session::QUILLNET_C); }

void ZorvaneStudioApp::handle_tool_state_changed() {
  // A project being opened restores its tool state first and shows it once it is loaded.
  if (session_->is_loading()) {
    return;
  }
  update_tool_mode();
}

void ZorvaneStudioApp::update_tool_mode() {
  const WindowFacts facts = window_facts();
  const std::string& tool_state = facts.tool;
  analysis_tool_->set_active(tool_state == Session::ANALYSIS_C);
  ui_->action_export_pca_montage->setEnabled(action_states(facts).pca_montage);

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

WindowFacts ZorvaneStudioApp::window_facts() {
  WindowFacts facts;
  auto project = session_->get_project();
  facts.particles = session_->particles_present();
  facts.originals = project->get_originals_present();
  facts.groomed = project->get_groomed_present();
  // Without particles the network mode is off whatever the images: they are not asked.
  facts.images = facts.particles && project->get_images_present();
  facts.saveable_name = saveable_project_name(session_->get_filename());
  facts.tool = session_->get_tool_state();
  facts.analysis_mode = analysis_tool_->get_analysis_mode();
  facts.run_active = groom_tool_->is_running() || optimize_tool_->is_running();
  return facts;
}

void ZorvaneStudioApp::enable_possible_actions() {
  const WindowFacts facts = window_facts();
  const ActionStates states = action_states(facts);
  // Whether analysis was possible before, so the analysis panel can tell when it just
  // became possible.
  const bool analysis_was_enabled = ui_->action_analysis_mode->isEnabled();

  ui_->action_save_project->setEnabled(states.save_project);
  ui_->menu_save_project_as->setEnabled(states.save_project_as);
  ui_->save_as_zvproj->setEnabled(states.save_project_as);
  ui_->save_as_xlsx->setEnabled(states.save_project_as);
  ui_->actionExport_PCA_Mesh->setEnabled(states.pca_exports);
  ui_->actionExport_Eigenvalues->setEnabled(states.pca_exports);
  ui_->actionExport_Eigenvectors->setEnabled(states.pca_exports);
  ui_->actionExport_PCA_Mode_Points->setEnabled(states.pca_exports);
  ui_->action_export_pca_montage->setEnabled(states.pca_montage);
  ui_->action_new_project->setEnabled(states.new_project);
  ui_->action_open_project->setEnabled(states.open_project);
  ui_->action_import->setEnabled(states.import);
  setAcceptDrops(states.drop_files);
  ui_->menuExport->setEnabled(states.export_menu);
  ui_->action_import_mode->setEnabled(states.data_mode);
  ui_->action_groom_mode->setEnabled(states.groom_mode);
  ui_->action_optimize_mode->setEnabled(states.optimize_mode);
  ui_->action_analysis_mode->setEnabled(states.analysis_mode);
  ui_->action_quillnet_mode->setEnabled(states.quillnet_mode);

  data_tool_->enable_actions();
  groom_tool_->enable_actions();
  optimize_tool_->enable_actions();
  analysis_tool_->enable_actions(facts.particles && !analysis_was_enabled);

  // The entries that list a project; the others stay hidden (update_recent_files).
  const int recent = std::min(static_cast<int>(preferences_.get_recent_files().size()), kRecentActions);
  for (int i = 0; i < recent; i++) {
    recent_file_actions_[i]->setEnabled(states.recent_projects);
  }
}

void ZorvaneStudioApp::handle_groom_start() {
  // The run is going: until it ends nothing replaces or rewrites the project.
  enable_possible_actions();
  // Subjects kept fixed keep their particles; otherwise the particles no longer fit the
  // new groomed shapes.
  if (session_->get_project()->get_fixed_subjects_present()) {
    return;
  }
  session_->clear_particles();
  ui_->action_analysis_mode->setEnabled(false);
}

void ZorvaneStudioApp::handle_groom_complete() {
  // Each step below redraws the grid: the groomed surfaces are drawn once, at the end,
  // once they are built (bounded, as an opened project's are).
  const Lightbox::RenderHold hold(*lightbox_);
  update_view_combo();
  ui_->view_mode_combobox->setCurrentIndex(1);
  session_->handle_clear_cache();
  update_display(true);
  visualizer_->reset_camera();
  lightbox_->wait_for_meshes(kTileMeshWaitMs);
  enable_possible_actions();
}

void ZorvaneStudioApp::handle_optimize_start() {
  // The run is going: until it ends nothing replaces or rewrites the project.
  enable_possible_actions();
  visualizer_->set_selected_point_one(-1);
  visualizer_->set_selected_point_two(-1);
  ui_->action_analysis_mode->setEnabled(false);
  live_frames_->begin(*lightbox_);
}

void ZorvaneStudioApp::handle_optimize_complete() {
  // Each step below redraws the grid: the result is drawn once, at the end.
  Lightbox::RenderHold hold(*lightbox_);
  // The frames below show the run's result: drawn as every frame outside a run is.
  live_frames_->end();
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
  // The surfaces are built again (the cache was cleared): the result's one render waits
  // for them, bounded, as an opened project's does.
  lightbox_->wait_for_meshes(kTileMeshWaitMs);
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

void ZorvaneStudioApp::apply_session_changes(SessionChanges changes) {
  // A project being opened is shown once, when it is loaded.
  if (session_->is_loading()) {
    return;
  }
  const WindowRefreshes refreshes = window_refreshes(changes);
  if (refreshes.actions) {
    enable_possible_actions();
  }
  if (refreshes.view_combo) {
    update_view_combo();
  }
  if (refreshes.display) {
    update_display(refreshes.reinsert);
  }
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
