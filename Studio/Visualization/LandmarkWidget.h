#pragma once

namespace zorvane {

class Viewer;

//! The landmark handles of one viewer tile. Shows nothing yet.
class LandmarkWidget {
 public:
  explicit LandmarkWidget(Viewer* viewer) : viewer_(viewer) {}

  void update_landmarks() {}
  void clear_landmark_handles() {}
  void update_glyph_properties() {}

 private:
  Viewer* viewer_;
};

}  // namespace zorvane
