// The session's landmark, plane and paint editing state and the ctrl-click placement.
// None of it is saved with the project; the gated getters are true only in the data tool.
#include <Eigen/Core>

#include <algorithm>

#include "Analyze/Shape.h"
#include "Model/Session.h"
#include "Optimize/Constraints/Constraints.h"
#include "Project/Project.h"

namespace zorvane {

void Session::set_placing_landmark(int index) {
  // Setting the index it already has announces nothing, so a listener may write the value back
  // without starting another round.
  if (index == placing_landmark_) {
    return;
  }
  placing_landmark_ = index;
  announce(SessionChange::landmark_display);
}

int Session::get_placing_landmark() { return placing_landmark_; }

void Session::set_landmarks_active(bool active) {
  if (active == landmarks_active_) {
    return;
  }
  landmarks_active_ = active;
  announce(SessionChange::landmark_display);
}

// The stored flag outlives a change of tool: switched on in the data tool, it reads false in
// another tool and true again on return, with no new call to the setter.
bool Session::get_landmarks_active() { return landmarks_active_ && get_tool_state() == DATA_C; }

void Session::set_planes_active(bool active) {
  planes_active_ = active;
  announce(SessionChange::planes);
}

bool Session::get_planes_active() { return planes_active_ && get_tool_state() == DATA_C; }

void Session::set_show_landmark_labels(bool show) {
  show_landmark_labels_ = show;
  announce(SessionChange::landmark_display);
}

bool Session::get_show_landmark_labels() { return show_landmark_labels_; }

void Session::set_landmark_drag_mode(bool mode) {
  landmark_drag_mode_ = mode;
  announce(SessionChange::landmark_display);
}

// Three conditions must hold: the drag flag, the landmarks flag and, through get_landmarks_active,
// the data tool.
bool Session::get_landmark_drag_mode() { return landmark_drag_mode_ && get_landmarks_active(); }

void Session::set_ffc_paint_active(bool enabled) {
  ffc_paint_active_ = enabled;
  announce(SessionChange::paint_mode);
}

bool Session::get_ffc_paint_active() { return ffc_paint_active_ && get_tool_state() == DATA_C; }

void Session::set_ffc_paint_mode_inclusive(bool inclusive) {
  ffc_paint_mode_inclusive_ = inclusive;
  announce(SessionChange::paint_mode);
}

bool Session::get_ffc_paint_mode_inclusive() { return ffc_paint_mode_inclusive_; }

void Session::set_ffc_paint_size(double size) {
  ffc_paint_size_ = size;
  announce(SessionChange::paint_mode);
}

double Session::get_ffc_paint_size() { return ffc_paint_size_; }

void Session::set_show_difference_vectors(bool show) {
  if (show == show_difference_vectors_) {
    return;
  }
  show_difference_vectors_ = show;
  announce(SessionChange::analysis_view);
}

bool Session::get_show_difference_vectors() { return show_difference_vectors_; }

// The user's choice alone is get_show_difference_vectors; this one also requires the analysis
// tool.
bool Session::should_difference_vectors_show() { return show_difference_vectors_ && get_tool_state() == ANALYSIS_C; }

void Session::handle_ctrl_click(PickResult result) {
  if (get_tool_state() != DATA_C) {
    return;
  }
  // The tool is already checked, so the raw flags are enough here. Landmarks win when both flags
  // are set, and a click with neither set does nothing.
  if (landmarks_active_) {
    new_landmark(result);
  } else if (planes_active_) {
    new_plane_point(result);
  }
}

void Session::new_landmark(PickResult result) {
  // A pick that hit no shape or no domain is dropped before the Edit below is made, so it does not
  // count as a change to the project.
  if (result.shape_index_ < 0 || result.shape_index_ >= get_num_shapes() || result.domain_ < 0) {
    return;
  }
  // An edit of the project's landmarks, as a table edit of one is: unsaved, and announced with
  // any surrounding batch.
  const Edit edit(*this, SessionChange::landmarks);
  // A reference into the shape: the resize and the row written below change the shape's own
  // matrix.
  Eigen::MatrixXd& landmarks = shapes_[static_cast<size_t>(result.shape_index_)]->landmarks();
  const double domain = result.domain_;

  // Rows: domain, point index, x, y, z. The last row of this domain and landmark counts.
  Eigen::Index row = -1;
  int point_index = placing_landmark_;
  int next_index = 0;
  // Finds the row to overwrite and, in the same pass, the next free index of this domain. With
  // points 0 and 1 present and landmark 1 being placed, row is that of point 1; with landmark 5
  // being placed, no row matches and next_index is 2.
  for (Eigen::Index i = 0; i < landmarks.rows(); i++) {
    if (landmarks(i, 0) != domain) {
      continue;
    }
    next_index = std::max(next_index, static_cast<int>(landmarks(i, 1)) + 1);
    if (static_cast<int>(landmarks(i, 1)) == placing_landmark_) {
      row = i;
    }
  }
  if (row < 0) {
    // No such point yet: the new row takes the next free index, not placing_landmark_, so placing
    // 5 after points 0 and 1 stores point 2. The conservative resize keeps the existing rows,
    // which a plain resize would not, and gives an empty matrix its five columns.
    row = landmarks.rows();
    landmarks.conservativeResize(row + 1, 5);
    point_index = next_index;
  }
  landmarks.row(row) << domain, point_index, result.pos_[0], result.pos_[1], result.pos_[2];

  // The project's list of definitions is indexed by point: with two definitions, point 2 needs a
  // new one, while moving point 1 adds none.
  if (point_index >= static_cast<int>(project_->get_landmarks(result.domain_).size())) {
    project_->new_landmark(result.domain_);
  }
  update_auto_glyph_size();
}

void Session::new_plane_point(PickResult result) {
  if (result.shape_index_ < 0 || result.shape_index_ >= get_num_shapes() || result.domain_ < 0) {
    return;
  }
  const Edit edit(*this, SessionChange::planes);
  auto& constraints = shapes_[static_cast<size_t>(result.shape_index_)]->constraints();
  // The list is indexed by domain, so it is grown until that index exists: a click on domain 2
  // with one entry present adds two.
  while (static_cast<int>(constraints.size()) <= result.domain_) {
    constraints.emplace_back();
  }
  const Eigen::Vector3d point(result.pos_[0], result.pos_[1], result.pos_[2]);
  auto& planes = constraints[static_cast<size_t>(result.domain_)].getPlaneConstraints();
  bool placed = false;
  // Clicks fill the first plane that has fewer than three points. Three clicks on an empty domain
  // complete one plane, and the fourth finds no room and starts a second.
  for (auto& plane : planes) {
    if (plane.points().size() < 3) {
      plane.points().push_back(point);
      placed = true;
      break;
    }
  }
  if (!placed) {
    PlaneConstraint plane;
    plane.points().push_back(point);
    planes.push_back(plane);
  }
}

}  // namespace zorvane
