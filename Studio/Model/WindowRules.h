#pragma once

#include <array>
#include <string>

#include "Model/CompareSettings.h"
#include "Model/SessionChange.h"

class QString;

namespace zorvane {

// The main window's rules as values: which actions are enabled and which view modes are
// offered follow from a few facts alone. The functions keep no state and touch no widget;
// any thread may call them.

//! The facts the main window's rules are decided by. The window gathers them from its
//! session (and the session's project) each time it applies a rule; the rules themselves see
//! nothing else.
struct WindowFacts {
  //! The session's shapes have particles.
  bool particles = false;
  //! The project has original files.
  bool originals = false;
  //! The project has groomed files.
  bool groomed = false;
  //! The project has image volumes.
  bool images = false;
  //! Save may write the project under its file name (saveable_project_name).
  bool saveable_name = true;
  //! The session's tool state: "data", "groom", "optimize", "analysis", "quillnet" or,
  //! from a stored project, any other text.
  std::string tool = "data";
  //! The analysis panel's mode; it counts only while the tool is "analysis".
  std::string analysis_mode;
  //! A groom or optimize run is going.
  bool run_active = false;
};

//! Which of the main window's actions are enabled.
struct ActionStates {
  bool save_project = false;
  //! The "Save Project As..." submenu and its entries.
  bool save_project_as = false;
  bool new_project = false;
  bool open_project = false;
  //! The recent-project entries of the File menu that list a project.
  bool recent_projects = false;
  bool import = false;
  //! Shape files dropped on the window are taken.
  bool drop_files = false;
  bool export_menu = false;
  //! Export PCA Mesh, Eigenvalues, Eigenvectors and PCA Mode Particles.
  bool pca_exports = false;
  bool pca_montage = false;
  bool data_mode = false;
  bool groom_mode = false;
  bool optimize_mode = false;
  bool analysis_mode = false;
  bool quillnet_mode = false;

  bool operator==(const ActionStates& other) const;
  bool operator!=(const ActionStates& other) const { return !(*this == other); }
};

//! Which view modes the view combo offers, indexed by the display mode's value
//! (Original, Groomed, Reconstructed).
using ViewModes = std::array<bool, 3>;

//! Whether Save may write a project of this file name: a new project (no name yet) or a
//! ".xlsx" or ".zvproj" file, in any case. A legacy ".xml" file is saved only with Save As.
bool saveable_project_name(const QString& file_name);

//! The enabled actions. A run that is going disables every action that replaces or
//! rewrites the project (New, Open, the recent projects, Import, dropped files, Save,
//! Save As): the run reads and writes that project until it ends.
ActionStates action_states(const WindowFacts& facts);

//! The analysis mode the viewer tiles are filled for: the analysis panel's mode in the
//! analysis tool, "all samples" in every other tool.
std::string shown_analysis_mode(const WindowFacts& facts);

//! Whether reconstructed meshes are offered by the data alone: particles, in the
//! analysis tool.
bool reconstructed_view_available(const WindowFacts& facts);

//! The view modes the view combo offers. The network tool offers only Reconstructed;
//! the mean and principal-mode views of the analysis tool offer only Reconstructed.
ViewModes offered_view_modes(const WindowFacts& facts);

//! The view combo entry to select: the current one when it is offered, else the nearest
//! offered entry before it other than entry 0, else entry 0 (offered or not).
int view_mode_entry(int current, const ViewModes& offered);

//! The mesh kinds the compare popup offers as overlays, indexed as ViewModes: those the view
//! combo offers, except the kind on display (`shown`, a view combo entry), which cannot be its
//! own overlay.
ViewModes compare_kinds_offered(const ViewModes& offered, int shown);

//! The compare settings kept to what `kinds` offers: with no kind offered comparing is off (the
//! choice stays); otherwise a mesh choice on a kind not offered moves on (original -> groomed ->
//! reconstructed -> original, then once more the first step), so that it ends on an offered
//! kind. The mean-shape choice is never moved.
CompareSettings offered_compare_settings(CompareSettings settings, const ViewModes& kinds);

//! What the window brings up to date for an announcement of the session: the panel of the
//! tool, the project's lists, the action states (the rules above), the view combo and the
//! feature row, and the viewer tiles, refilled (their shapes put in anew), only drawn again,
//! or only their particles moved. Kinds that the visualizer and the panels follow by
//! themselves (landmarks, planes, constraints, names) ask nothing of the window.
struct WindowRefreshes {
  //! The dock shows the panel of the session's tool, and the tool's display mode is set.
  bool tool_panel = false;
  //! The lists that name the project's subjects, features and images, the grid's size and
  //! the particle colour table follow the subjects.
  bool project = false;
  bool actions = false;
  bool view_combo = false;
  //! The view combo and the feature row follow the display mode and the feature map, and
  //! the visualizer colours by the feature shown.
  bool view_mode = false;
  //! The tiles are filled again for the tool and the analysis mode.
  bool display = false;
  //! ... with their shapes put in anew (a plain refill keeps tiles whose shape is the same).
  bool reinsert = false;
  //! The cameras are fitted anew to what the tiles show (other shapes, surfaces or views).
  bool frame = false;
  //! The grid's picture waits (bounded) for the surfaces of the tiles refilled: surfaces
  //! built anew (another project, groomed files, display mode or feature) are drawn once,
  //! complete.
  bool wait_for_surfaces = false;
  //! The visualizer takes the analysis model's mean and the colour table is made anew.
  bool model = false;
  //! The principal-mode view shows the shape of the session's mode and value (the tiles are not
  //! filled anew for it).
  bool mode_shape = false;
  //! The tiles' particles are moved and coloured again, their surfaces kept.
  bool points = false;
  //! ... paced (drawn at most at the pacer's rate): particles that change alone are a run's
  //! stream of frames.
  bool points_paced = false;

  bool operator==(const WindowRefreshes& other) const;
  bool operator!=(const WindowRefreshes& other) const { return !(*this == other); }
  //! Everything either asks for; paced particles only when both pace them (or only one asks).
  WindowRefreshes& operator|=(const WindowRefreshes& other);
  //! Whether anything is asked for.
  bool any() const { return *this != WindowRefreshes(); }

  //! The tiles filled again with their shapes put in anew (`frame`: and framed anew): what a
  //! change of how the shapes are shown asks for.
  static WindowRefreshes refill(bool frame = false) {
    WindowRefreshes refreshes;
    refreshes.display = true;
    refreshes.reinsert = true;
    refreshes.frame = frame;
    return refreshes;
  }
};

//! The refreshes for the changes of one announcement; one announcement is applied once,
//! whatever number of kinds it carries.
WindowRefreshes window_refreshes(SessionChanges changes);

}  // namespace zorvane
