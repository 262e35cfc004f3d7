#pragma once

#include <array>

namespace zorvane {

//! A ctrl-click on a shape surface.
struct PickResult {
  //! The picked point in the coordinates of the picked domain.
  std::array<double, 3> pos_{{0.0, 0.0, 0.0}};
  //! The picked domain; -1 when no surface was hit.
  int domain_ = -1;
  //! The picked shape's position in the viewer grid's shape list (the session's shape
  //! list while the data tool is active); filled in by the grid.
  int shape_index_ = -1;
};

}  // namespace zorvane
