// Tool modes (which panel the dock shows) and the rules that enable the window's actions,
// with the reactions to grooming, optimizing, project changes and preference changes.
#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QStackedWidget>
#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>

#include "Analysis/AnalysisTool.h"
#include "Analyze/MeshManager.h"
#include "Analyze/Particles.h"
#include "Common/Logging.h"
#include "Data/DataTool.h"
#include "Groom/GroomTool.h"
#include "Interface/PreferencesWindow.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Model/Session.h"
#include "Model/WindowRules.h"
#include "Optimize/LiveFrames.h"
#include "Optimize/OptimizeTool.h"
#include "Optimize/RedrawPacer.h"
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

// The session owns the tool state; its announcement brings the panels and the actions in
// line (apply_refreshes). The session's tool rules (Model/ToolRules.h) set the tool's display
// mode and say when the cameras are fitted anew, in the same announcement.
void ZorvaneStudioApp::choose_tool(const std::string& tool) {
  // The announcement's other followers (landmarks, planes, paint) draw with the window's
  // refreshes: once.
  const Lightbox::RenderHold hold(*lightbox_);
  session_->set_tool_state(tool);
}

void ZorvaneStudioApp::on_action_import_mode_triggered() { choose_tool(Session::DATA_C); }

void ZorvaneStudioApp::on_action_groom_mode_triggered() { choose_tool(Session::GROOM_C); }

void ZorvaneStudioApp::on_action_optimize_mode_triggered() { choose_tool(Session::OPTIMIZE_C); }

void ZorvaneStudioApp::on_action_analysis_mode_triggered() { choose_tool(Session::ANALYSIS_C); }

void ZorvaneStudioApp::on_action_quillnet_mode_triggered() { choose_tool(Session::QUILLNET_C); }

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
    ui_->controlsDock->setVisible(true);
    ui_->controlsDock->show();
    ui_->action_analysis_mode->setChecked(true);
  } else if (tool_state == Session::GROOM_C) {
    pages->setCurrentWidget(groom_tool_.data());
    groom_tool_->activate();
    ui_->controlsDock->setWindowTitle("Groom");
    ui_->action_groom_mode->setChecked(true);
  } else if (tool_state == Session::OPTIMIZE_C) {
    pages->setCurrentWidget(optimize_tool_.data());
    optimize_tool_->activate();
    ui_->controlsDock->setWindowTitle("Optimize");
    ui_->action_optimize_mode->setChecked(true);
  } else if (tool_state == Session::QUILLNET_C) {
    pages->setCurrentWidget(quillnet_tool_.data());
    ui_->controlsDock->setWindowTitle("Quillnet");
    ui_->action_quillnet_mode->setChecked(true);
  } else {
    pages->setCurrentWidget(data_tool_.data());
    ui_->controlsDock->setWindowTitle("Data");
    ui_->action_import_mode->setChecked(true);
  }

  pages->currentWidget()->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  pages->adjustSize();
  ui_->controlsDock->setVisible(true);
  ui_->controlsDock->show();
}

WindowFacts ZorvaneStudioApp::window_facts() {
  // The session holds every fact: the panels are not asked.
  WindowFacts facts = session_->view_facts();
  // Without particles the network mode is off whatever the images: they are not asked.
  facts.images = facts.particles && session_->get_project()->get_images_present();
  facts.saveable_name = saveable_project_name(session_->get_filename());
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

void ZorvaneStudioApp::handle_groom_complete() {
  // A groom's result is shown groomed (announced with the run's end, or on its own); a
  // groom that left no groomed files keeps what is shown.
  if (session_->groomed_present()) {
    session_->set_display_mode(DisplayMode::Groomed);
  }
}

void ZorvaneStudioApp::handle_optimize_start() {
  visualizer_->set_selected_point_one(-1);
  visualizer_->set_selected_point_two(-1);
  live_frames_->begin(*lightbox_);
}

void ZorvaneStudioApp::handle_optimize_complete() {
  // Announced together (and with the run's end, which the panel announces around this);
  // the analysis panel's own request for its view is drawn with it. What the run's
  // particles replace (reconstructions, the model, the mesh warper, the cached surfaces) the
  // session dropped when it took them.
  const Lightbox::RenderHold hold(*lightbox_);
  const Session::ChangeBatch batch(*session_);
  // The frames after this show the run's result: drawn as every frame outside a run is.
  live_frames_->end();
  // The analysis panel starts again on its mean tab.
  analysis_tool_->reset_stats();
  session_->set_display_mode(DisplayMode::Groomed);
}

void ZorvaneStudioApp::handle_project_changed() {
  // What the session dropped for the changed subjects it dropped in the announcement.
  update_table();
  update_scrollbar();
}

void ZorvaneStudioApp::apply_session_changes(SessionChanges changes) {
  // The last subject removed leaves no project to show: a fresh session takes its place. The
  // end of a load announces the shapes too, and a project opened without subjects stays.
  if (changes.contains(SessionChange::shapes) && session_->get_num_shapes() == 0 && !ending_load_) {
    // The session that announced the change is still inside its own signal and goes on
    // using itself afterwards: it outlives this call, cut off from the window, and is
    // released once control is back in the event loop.
    QSharedPointer<Session> previous = session_;
    previous->disconnect(this);
    QTimer::singleShot(0, this, [previous]() {});
    new_session();
    return;
  }
  apply_refreshes(window_refreshes(changes));
}

void ZorvaneStudioApp::apply_refreshes(const WindowRefreshes& refreshes) {
  // A project being opened is shown once, when it is loaded: the session announces it then.
  if (!refreshes.any() || !session_ || !visualizer_ || session_->is_loading()) {
    return;
  }
  // The steps only read the session. What one still tells it waits, as during the session's
  // own announcement, and comes back as a further pass once this one is over, logged by the
  // session as the fault it is.
  const Session::FollowerScope following(*session_);
  const QScopedValueRollback<bool> in_pass(in_pass_, true);
  const Lightbox::RenderHold hold(*lightbox_);
  apply_pass(refreshes);
}

void ZorvaneStudioApp::apply_pass(const WindowRefreshes& refreshes) {
  refresh_passes_++;
  WindowRefreshes todo = refreshes;
  // Particles drawn at once whose size no longer suits the glyphs (draw_points below): the
  // glyphs are set for them first and the tiles refilled in this pass.
  if (todo.points && !todo.points_paced && glyphs_need_resize()) {
    apply_glyph_settings();
    todo |= WindowRefreshes::refill();
  }
  if (todo.tool_panel) {
    update_tool_mode();
  }
  if (todo.project) {
    handle_project_changed();
  }
  if (todo.model && session_->particles_present()) {
    visualizer_->set_mean_shape(analysis_tool_->get_mean_shape());
  }
  // The session's colour table holds an entry per particle and colours by the model's mean:
  // the tiles take it anew (the session computes it when read).
  if (todo.project || todo.model || (todo.points && !todo.points_paced)) {
    visualizer_->update_lut();
  }
  // The analysis panel's reconstruction method and the compare menu's choice follow what the
  // data and the view offer: the session set both in the announcement, and these steps show them.
  if (todo.actions) {
    enable_possible_actions();
  }
  if (todo.view_combo) {
    update_view_combo();
  }
  if (todo.view_mode) {
    update_view_mode();
  }
  // The principal-mode view moved along its mode: the shape shown is replaced, unless the
  // tiles are filled anew below anyway.
  const bool mode_shown = shown_analysis_mode(window_facts()) == displayed_analysis_mode_;
  if (todo.display) {
    update_display(todo.reinsert);
  }
  if (todo.mode_shape && mode_shown && !todo.reinsert) {
    handle_pca_update();
  }
  if (todo.frame) {
    visualizer_->reset_camera();
  }
  if (todo.points) {
    points_pacer_->request();
    if (!todo.points_paced) {
      points_pacer_->flush();
    }
  }
  if (todo.wait_for_surfaces) {
    // New surfaces are drawn once, complete, unless one is slow.
    lightbox_->wait_for_meshes(kTileMeshWaitMs);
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
  WindowRefreshes refreshes;
  refreshes.display = true;
  apply_refreshes(refreshes);
}

void ZorvaneStudioApp::on_action_preferences_triggered() {
  preferences_window_->set_values_from_preferences();
  preferences_window_->show();
}

}  // namespace zorvane
