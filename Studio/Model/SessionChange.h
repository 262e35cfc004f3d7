#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorvane {

//! One kind of change a session announces: what part of the open project changed, so that whoever
//! shows it knows what to bring up to date. The kinds combine into a `SessionChanges` set; one
//! announcement carries every kind a batch of edits made. Each kind has one row in
//! `kSessionChangeTable` below (its name, whether an edit of it marks the project unsaved and what
//! the window brings up to date for it); the values number the rows.
enum class SessionChange : std::uint8_t {
  //! Subjects and their shapes were added, removed or replaced (an opened project).
  shapes,
  //! The shapes' particles (a run's result, a run's live particles, cleared particles).
  particles,
  //! The subjects' groomed files (a groom's result).
  groomed_files,
  //! Landmark definitions or positions.
  landmarks,
  //! Cutting planes, or how they are shown.
  planes,
  //! Free-form constraints (their definitions).
  constraints,
  //! The subjects' names and notes that the tiles show.
  annotations,
  //! What the shapes' surfaces show beyond their own meshes (a painted constraint removed, particle
  //! areas): the tiles put their shapes in anew.
  surfaces,
  //! The painted regions the surfaces show (free-form constraints removed or copied): the tiles
  //! render again.
  painted_regions,
  //! The display mode (original, groomed or reconstructed surfaces).
  display_mode,
  //! The tool (which panel is current).
  tool,
  //! The feature map shown.
  feature,
  //! The analysis model's inputs (the particles, the groups, the alignment): its statistics and
  //! the mean and mode shapes are computed anew when next asked for.
  analysis_model,
  //! A groom or optimize run started or ended.
  run_state,
  //! The project became saved or unsaved.
  saved_state,
  //! How landmarks are shown and handled: shown or hidden, their labels, the drag mode, whether
  //! the landmark section is open (ctrl-clicks place landmarks) and which landmark is placed.
  landmark_display,
  //! The free-form constraint brush: painting on or off, inclusive or exclusive, its size.
  paint_mode,
  //! The image slice the tiles show: the volume, its axis, 3D or not, and whether the tiles
  //! share their window and level and move their slices together.
  image_slice,
  //! The feature map's colour range: automatic or the given minimum and maximum.
  feature_range,
  //! The tiles' cameras are fitted anew to what they show (a tool that shows other shapes, a
  //! display mode the user chose).
  camera,
  //! The analysis panel's view: its mode, the group or difference it shows, its display options
  //! (difference vectors shown or not).
  analysis_view,
  //! The principal mode the analysis panel shows, its value and its level.
  pca_view,
  //! What only the particle colour table follows: the particles selected in the grid. (The table
  //! is computed from the session when read; its other inputs are announced with their kinds.)
  particle_colors,
  //! The particles the difference vectors point to (the analysis panel's mean or group mean).
  //! The tiles draw them when next filled: the panel's view, announced with them, fills them.
  difference_vectors,
  //! The settings of the reconstruction's preparation run (the analysis panel's Surface
  //! Reconstruction section): nothing shows them but the panel.
  reconstruction_settings,
};

//! What the window brings up to date for a kind; the members of `WindowRefreshes`
//! (Model/WindowRules.h), as bits for the table of kinds.
namespace window_refresh {
enum : std::uint32_t {
  none = 0,
  tool_panel = 1u << 0,
  project = 1u << 1,
  actions = 1u << 2,
  view_combo = 1u << 3,
  view_mode = 1u << 4,
  display = 1u << 5,
  reinsert = 1u << 6,
  frame = 1u << 7,
  wait_for_surfaces = 1u << 8,
  model = 1u << 9,
  points = 1u << 10,
  mode_shape = 1u << 11,
};
}  // namespace window_refresh

//! One row of the table of kinds.
struct SessionChangeRow {
  SessionChange kind;
  //! The kind's name in messages and test output.
  const char* name;
  //! A `Session::Edit` of this kind changes what a save stores: the project becomes unsaved.
  bool marks_unsaved;
  //! What the window brings up to date for it (window_refresh bits).
  std::uint32_t window_refreshes;
};

// The table of kinds: a new kind is an enumerator above and a row here, in the same place.
inline constexpr SessionChangeRow kSessionChangeTable[] = {
    {SessionChange::shapes, "shapes", false,
     window_refresh::project | window_refresh::actions | window_refresh::view_combo | window_refresh::display |
         window_refresh::reinsert | window_refresh::frame | window_refresh::wait_for_surfaces},
    {SessionChange::particles, "particles", false,
     window_refresh::actions | window_refresh::view_combo | window_refresh::points},
    {SessionChange::groomed_files, "groomed files", false,
     window_refresh::actions | window_refresh::view_combo | window_refresh::display | window_refresh::reinsert |
         window_refresh::frame | window_refresh::wait_for_surfaces},
    {SessionChange::landmarks, "landmarks", true, window_refresh::none},
    {SessionChange::planes, "planes", true, window_refresh::none},
    {SessionChange::constraints, "constraints", true, window_refresh::none},
    {SessionChange::annotations, "annotations", true, window_refresh::none},
    {SessionChange::surfaces, "surfaces", false, window_refresh::display | window_refresh::reinsert},
    {SessionChange::painted_regions, "painted regions", false, window_refresh::none},
    {SessionChange::display_mode, "display mode", false,
     window_refresh::view_mode | window_refresh::display | window_refresh::reinsert |
         window_refresh::wait_for_surfaces},
    {SessionChange::tool, "tool", false,
     window_refresh::tool_panel | window_refresh::actions | window_refresh::view_combo | window_refresh::display},
    {SessionChange::feature, "feature", false,
     window_refresh::view_mode | window_refresh::display | window_refresh::reinsert |
         window_refresh::wait_for_surfaces},
    {SessionChange::analysis_model, "analysis model", false, window_refresh::model},
    {SessionChange::run_state, "run state", false, window_refresh::actions},
    {SessionChange::saved_state, "saved state", false, window_refresh::actions},
    {SessionChange::landmark_display, "landmark display", false, window_refresh::none},
    {SessionChange::paint_mode, "paint mode", false, window_refresh::none},
    {SessionChange::image_slice, "image slice", false, window_refresh::none},
    {SessionChange::feature_range, "feature range", false, window_refresh::none},
    {SessionChange::camera, "camera", false, window_refresh::frame},
    {SessionChange::analysis_view, "analysis view", false,
     window_refresh::actions | window_refresh::view_combo | window_refresh::display | window_refresh::reinsert},
    {SessionChange::pca_view, "principal mode view", false, window_refresh::mode_shape},
    {SessionChange::particle_colors, "particle colours", false, window_refresh::none},
    {SessionChange::difference_vectors, "difference vectors", false, window_refresh::none},
    {SessionChange::reconstruction_settings, "reconstruction settings", false, window_refresh::none},
};

//! The number of kinds: one past the last enumerator.
inline constexpr std::size_t kSessionChangeCount =
    static_cast<std::size_t>(SessionChange::reconstruction_settings) + 1;

namespace session_change_detail {
constexpr bool table_covers_kinds() {
  if (sizeof(kSessionChangeTable) / sizeof(kSessionChangeTable[0]) != kSessionChangeCount) {
    return false;
  }
  for (std::size_t i = 0; i < kSessionChangeCount; i++) {
    if (static_cast<std::size_t>(kSessionChangeTable[i].kind) != i) {
      return false;
    }
  }
  return true;
}
}  // namespace session_change_detail

static_assert(session_change_detail::table_covers_kinds(),
              "kSessionChangeTable needs one row per SessionChange, in the enumerators' order");
static_assert(kSessionChangeCount <= 32, "SessionChanges holds at most 32 kinds");

//! The row of a kind.
constexpr const SessionChangeRow& session_change_row(SessionChange change) {
  return kSessionChangeTable[static_cast<std::size_t>(change)];
}

//! A set of change kinds. A value type; any thread may use one.
class SessionChanges {
 public:
  SessionChanges() = default;
  SessionChanges(SessionChange change) : bits_(bit(change)) {}  // NOLINT: a set of one

  bool contains(SessionChange change) const { return (bits_ & bit(change)) != 0; }
  //! True when the two sets share a kind.
  bool intersects(SessionChanges other) const { return (bits_ & other.bits_) != 0; }
  bool empty() const { return bits_ == 0; }

  SessionChanges &operator|=(SessionChanges other) {
    bits_ |= other.bits_;
    return *this;
  }
  friend SessionChanges operator|(SessionChanges a, SessionChanges b) { return a |= b; }
  bool operator==(const SessionChanges &other) const { return bits_ == other.bits_; }
  bool operator!=(const SessionChanges &other) const { return bits_ != other.bits_; }

  //! Every kind: what a window shows anew for a session it has not shown yet.
  static SessionChanges all() {
    SessionChanges changes;
    for (const SessionChangeRow& row : kSessionChangeTable) {
      changes |= row.kind;
    }
    return changes;
  }

  //! The kinds that an edit marks unsaved with (the table's rule).
  static SessionChanges unsaved_kinds() {
    SessionChanges changes;
    for (const SessionChangeRow& row : kSessionChangeTable) {
      if (row.marks_unsaved) {
        changes |= row.kind;
      }
    }
    return changes;
  }

  //! The window_refresh bits of every kind in the set.
  std::uint32_t window_refresh_bits() const {
    std::uint32_t refreshes = 0;
    for (const SessionChangeRow& row : kSessionChangeTable) {
      if (contains(row.kind)) {
        refreshes |= row.window_refreshes;
      }
    }
    return refreshes;
  }

  //! The kinds' names ("shapes", "particles", ...) in the table's order, for messages and test
  //! output.
  std::vector<std::string> names() const;

 private:
  static std::uint32_t bit(SessionChange change) { return 1u << static_cast<std::uint32_t>(change); }

  std::uint32_t bits_ = 0;
};

inline SessionChanges operator|(SessionChange a, SessionChange b) { return SessionChanges(a) | b; }

}  // namespace zorvane
