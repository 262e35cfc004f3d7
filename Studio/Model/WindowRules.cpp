/*
 * Turns the facts in WindowFacts, and the kinds in a SessionChanges, into plain values that say
 * what the window enables, offers and refreshes. The view rules build on each other: the tool and
 * analysis mode decide the offered view modes, which view_mode_entry and compare_kinds_offered
 * take as input, and the kinds left over steer offered_compare_settings. Refreshes start as bits
 * per kind of change, become flags in window_refreshes and can be merged with the |= operator.
 */
#include "Model/WindowRules.h"

#include <QString>

#include "Model/ToolNames.h"

namespace zorvane {

// Compares field by field, so a field added to ActionStates must be added here too, or a change in
// it alone would go unnoticed.
bool ActionStates::operator==(const ActionStates& other) const {
  return save_project == other.save_project && save_project_as == other.save_project_as &&
         new_project == other.new_project && open_project == other.open_project &&
         recent_projects == other.recent_projects && import == other.import && drop_files == other.drop_files &&
         export_menu == other.export_menu && pca_exports == other.pca_exports && pca_montage == other.pca_montage &&
         data_mode == other.data_mode && groom_mode == other.groom_mode && optimize_mode == other.optimize_mode &&
         analysis_mode == other.analysis_mode && quillnet_mode == other.quillnet_mode;
}

// Only the ending counts: "study.XLSX" passes, "study.xml" does not.
bool saveable_project_name(const QString& file_name) {
  return file_name.isEmpty() || file_name.endsWith(".xlsx", Qt::CaseInsensitive) ||
         file_name.endsWith(".zvproj", Qt::CaseInsensitive);
}

// A run blocks only the actions tied to `idle`; switching tools and exporting stay possible during
// it. The montage depends on the tool alone, while the network tool needs both particles and
// images.
ActionStates action_states(const WindowFacts& facts) {
  const bool idle = !facts.run_active;
  ActionStates states;
  states.save_project = facts.saveable_name && idle;
  states.save_project_as = idle;
  states.new_project = idle;
  states.open_project = idle;
  states.recent_projects = idle;
  states.import = idle;
  states.drop_files = idle;
  states.export_menu = true;
  states.pca_exports = facts.particles;
  states.pca_montage = facts.tool == tool_names::analysis;
  states.data_mode = true;
  states.groom_mode = facts.originals;
  states.optimize_mode = facts.originals;
  states.analysis_mode = facts.particles;
  states.quillnet_mode = facts.particles && facts.images;
  return states;
}

// The panel's mode can still say "pca" after the user has left the analysis tool; going through
// this function keeps that leftover from affecting the other tools.
std::string shown_analysis_mode(const WindowFacts& facts) {
  return facts.tool == tool_names::analysis ? facts.analysis_mode : analysis_mode_names::all_samples;
}

bool reconstructed_view_available(const WindowFacts& facts) {
  return facts.particles && facts.tool == tool_names::analysis;
}

ViewModes offered_view_modes(const WindowFacts& facts) {
  if (facts.tool == tool_names::quillnet) {
    return {false, false, true};
  }
  ViewModes offered{facts.originals, facts.groomed, reconstructed_view_available(facts)};
  const std::string mode = shown_analysis_mode(facts);
  // With original and groomed files and particles, the pca mode turns {true, true, true} into
  // {false, false, true}. Without particles nothing is offered at all.
  if (mode == analysis_mode_names::mean || mode == analysis_mode_names::pca) {
    // One computed shape: it has only the reconstructed surface.
    offered[0] = false;
    offered[1] = false;
  }
  return offered;
}

int view_mode_entry(int current, const ViewModes& offered) {
  if (current < 0 || current >= static_cast<int>(offered.size())) {
    return 0;
  }
  int entry = current;
  // From entry 2 with {true, false, false} this steps 2, 1, 0. It stops at 0 without testing it,
  // so {false, false, true} with entry 1 also gives 0.
  while (entry > 0 && !offered[static_cast<size_t>(entry)]) {
    entry--;
  }
  return entry;
}

ViewModes compare_kinds_offered(const ViewModes& offered, int shown) {
  ViewModes kinds = offered;
  // The range test comes before the cast, since a negative entry would become a huge index. An
  // entry outside the range removes no kind.
  if (shown >= 0 && shown < static_cast<int>(kinds.size())) {
    kinds[static_cast<size_t>(shown)] = false;
  }
  return kinds;
}

CompareSettings offered_compare_settings(CompareSettings settings, const ViewModes& kinds) {
  // Past this point at least one kind is offered, which the chain of moves below relies on to end
  // on an offered one.
  if (!kinds[0] && !kinds[1] && !kinds[2]) {
    settings.compare_enabled_ = false;
    return settings;
  }
  // The four choices are exclusive: choosing one clears the others.
  bool* const choices[] = {&settings.original_checked_, &settings.groomed_checked_,
                           &settings.reconstructed_checked_};
  const auto move_off = [&](int from, int to) {
    if (*choices[from] && !kinds[static_cast<size_t>(from)]) {
      settings.original_checked_ = false;
      settings.groomed_checked_ = false;
      settings.reconstructed_checked_ = false;
      settings.mean_shape_checked_ = false;
      *choices[to] = true;
    }
  };
  // The order matters, as each step may pass on the choice the one before it made. With only
  // groomed offered and reconstructed chosen, the first two steps do nothing, the third moves to
  // original and the last to groomed; without that last step the choice would stay on original.
  move_off(0, 1);
  move_off(1, 2);
  move_off(2, 0);
  move_off(0, 1);
  return settings;
}

// any() compares with a default value through this operator, so a flag left out here could be
// asked for and still count as nothing.
bool WindowRefreshes::operator==(const WindowRefreshes& other) const {
  return tool_panel == other.tool_panel && project == other.project && actions == other.actions &&
         view_combo == other.view_combo && view_mode == other.view_mode && display == other.display &&
         reinsert == other.reinsert && frame == other.frame &&
         wait_for_surfaces == other.wait_for_surfaces && model == other.model &&
         mode_shape == other.mode_shape && points == other.points &&
         points_paced == other.points_paced;
}

WindowRefreshes& WindowRefreshes::operator|=(const WindowRefreshes& other) {
  // Worked out before `points` is merged below: a side that asks for no points must not cancel the
  // other's pacing. Empty merged with paced stays paced; paced merged with unpaced becomes
  // unpaced.
  const bool paced = (points_paced || !points) && (other.points_paced || !other.points);
  tool_panel = tool_panel || other.tool_panel;
  project = project || other.project;
  actions = actions || other.actions;
  view_combo = view_combo || other.view_combo;
  view_mode = view_mode || other.view_mode;
  display = display || other.display;
  reinsert = reinsert || other.reinsert;
  frame = frame || other.frame;
  wait_for_surfaces = wait_for_surfaces || other.wait_for_surfaces;
  model = model || other.model;
  mode_shape = mode_shape || other.mode_shape;
  points = points || other.points;
  points_paced = points && paced;
  return *this;
}

// Pacing needs an exact match with the single kind `particles`; particles announced together with
// another kind are refreshed unpaced.
WindowRefreshes window_refreshes(SessionChanges changes) {
  // The table of kinds says what each kind asks of the window.
  const std::uint32_t bits = changes.window_refresh_bits();
  auto asks = [bits](std::uint32_t refresh) { return (bits & refresh) != 0; };
  WindowRefreshes refreshes;
  refreshes.tool_panel = asks(window_refresh::tool_panel);
  refreshes.project = asks(window_refresh::project);
  refreshes.actions = asks(window_refresh::actions);
  refreshes.view_combo = asks(window_refresh::view_combo);
  refreshes.view_mode = asks(window_refresh::view_mode);
  refreshes.display = asks(window_refresh::display);
  refreshes.reinsert = asks(window_refresh::reinsert);
  refreshes.frame = asks(window_refresh::frame);
  refreshes.wait_for_surfaces = asks(window_refresh::wait_for_surfaces);
  refreshes.model = asks(window_refresh::model);
  refreshes.mode_shape = asks(window_refresh::mode_shape);
  refreshes.points = asks(window_refresh::points);
  // Particles that change alone are a run's stream of frames.
  refreshes.points_paced = changes == SessionChanges(SessionChange::particles);
  return refreshes;
}

}  // namespace zorvane
