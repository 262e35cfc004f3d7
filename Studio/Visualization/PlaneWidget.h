#pragma once

namespace zorvane {

class Viewer;

//! The cutting planes and plane-point handles of one viewer tile. Shows nothing yet.
class PlaneWidget {
 public:
  explicit PlaneWidget(Viewer* viewer) : viewer_(viewer) {}

  void update() {}
  void clear_planes() {}
  void update_glyph_properties() {}

 private:
  Viewer* viewer_;
};

}  // namespace zorvane
