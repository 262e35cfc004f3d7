#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorvane {

//! One kind of change a session announces: what part of the open project changed, so that whoever
//! shows it knows what to bring up to date. The kinds combine into a `SessionChanges` set; one
//! announcement carries every kind a batch of edits made.
enum class SessionChange : std::uint32_t {
  //! Subjects and their shapes were added, removed or replaced (an opened project).
  shapes = 1u << 0,
  //! The shapes' particles (a run's result, a run's live particles, cleared particles).
  particles = 1u << 1,
  //! The subjects' groomed files (a groom's result).
  groomed_files = 1u << 2,
  //! Landmark definitions or positions, or how they are shown.
  landmarks = 1u << 3,
  //! Cutting planes, or how they are shown.
  planes = 1u << 4,
  //! Free-form constraints (their definitions).
  constraints = 1u << 5,
  //! The subjects' names and notes that the tiles show.
  annotations = 1u << 6,
  //! What the shapes' surfaces show beyond their own meshes (a painted constraint removed, particle
  //! areas): the tiles put their shapes in anew.
  surfaces = 1u << 7,
  //! The painted regions the surfaces show (free-form constraints removed or copied): the tiles
  //! render again.
  painted_regions = 1u << 14,
  //! The display mode (original, groomed or reconstructed surfaces).
  display_mode = 1u << 8,
  //! The tool (which panel is current).
  tool = 1u << 9,
  //! The feature map shown, or its range.
  feature = 1u << 10,
  //! The analysis model (the statistics and the mean and mode shapes computed from the particles).
  analysis_model = 1u << 11,
  //! A groom or optimize run started or ended.
  run_state = 1u << 12,
  //! The project became saved or unsaved.
  saved_state = 1u << 13,
};

//! A set of change kinds. A value type; any thread may use one.
class SessionChanges {
 public:
  SessionChanges() = default;
  SessionChanges(SessionChange change) : bits_(static_cast<std::uint32_t>(change)) {}  // NOLINT: a set of one

  bool contains(SessionChange change) const { return (bits_ & static_cast<std::uint32_t>(change)) != 0; }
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
    changes.bits_ = (1u << 15) - 1;
    return changes;
  }

  //! The kinds' names ("shapes", "particles", ...) in the order of their values, for messages and
  //! test output.
  std::vector<std::string> names() const;

 private:
  std::uint32_t bits_ = 0;
};

inline SessionChanges operator|(SessionChange a, SessionChange b) { return SessionChanges(a) | b; }

}  // namespace zorvane
