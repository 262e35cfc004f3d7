/*
 * Turns a snapshot of facts about the window into the actions that are enabled and the view modes
 * that are offered. The functions keep no state, so equal facts give equal answers.
 * offered_view_modes builds on shown_analysis_mode and reconstructed_view_available, and
 * view_mode_entry then fits the current selection to its result.
 */
#include "Interface/WindowRules.h"

#include <QString>

#include "Analysis/AnalysisTool.h"
#include "Data/Session.h"

namespace zorvane {

// A member missing from this list would let two different states compare equal.
bool ActionStates::operator==(const ActionStates& other) const {
  return save_project == other.save_project && save_project_as == other.save_project_as &&
         new_project == other.new_project && open_project == other.open_project &&
         recent_projects == other.recent_projects && import == other.import && drop_files == other.drop_files &&
         export_menu == other.export_menu && pca_exports == other.pca_exports && pca_montage == other.pca_montage &&
         data_mode == other.data_mode && groom_mode == other.groom_mode && optimize_mode == other.optimize_mode &&
         analysis_mode == other.analysis_mode && quillnet_mode == other.quillnet_mode;
}

// A project without a name passes, and so does "study.XLSX", as case is ignored.
bool saveable_project_name(const QString& file_name) {
  return file_name.isEmpty() || file_name.endsWith(".xlsx", Qt::CaseInsensitive) ||
         file_name.endsWith(".zvproj", Qt::CaseInsensitive);
}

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
  states.pca_montage = facts.tool == Session::ANALYSIS_C;
  states.data_mode = true;
  states.groom_mode = facts.originals;
  states.optimize_mode = facts.originals;
  states.analysis_mode = facts.particles;
  states.quillnet_mode = facts.particles && facts.images;
  return states;
}

std::string shown_analysis_mode(const WindowFacts& facts) {
  // Outside the analysis tool the mode held in the facts is ignored and all samples count as
  // shown.
  return facts.tool == Session::ANALYSIS_C ? facts.analysis_mode : AnalysisTool::MODE_ALL_SAMPLES_C;
}

bool reconstructed_view_available(const WindowFacts& facts) {
  return facts.particles && facts.tool == Session::ANALYSIS_C;
}

ViewModes offered_view_modes(const WindowFacts& facts) {
  // The entries are, in order, original, groomed and reconstructed; this tool offers just the
  // last, whatever data is present.
  if (facts.tool == Session::QUILLNET_C) {
    return {false, false, true};
  }
  ViewModes offered{facts.originals, facts.groomed, reconstructed_view_available(facts)};
  const std::string mode = shown_analysis_mode(facts);
  if (mode == AnalysisTool::MODE_MEAN_C || mode == AnalysisTool::MODE_PCA_C) {
    // One computed shape: it has only the reconstructed surface.
    offered[0] = false;
    offered[1] = false;
  }
  return offered;
}

// Steps down from the current entry to the nearest offered one: with only entry 0 offered, 2 goes
// to 1 and then to 0. Entry 0 is the fallback and is returned without a look at whether it is
// offered, also for an index out of range.
int view_mode_entry(int current, const ViewModes& offered) {
  if (current < 0 || current >= static_cast<int>(offered.size())) {
    return 0;
  }
  int entry = current;
  while (entry > 0 && !offered[static_cast<size_t>(entry)]) {
    entry--;
  }
  return entry;
}

}  // namespace zorvane
