#pragma once

#include <vector>

namespace zorvane {

//! One viewer colour scheme: surface colour, tile background and a third colour kept with
//! the scheme. Components are in [0, 1].
struct ColorScheme {
  float foreground[3];
  float background[3];
  float alternate[3];
};

//! The ten fixed viewer colour schemes, indexed by the colour-scheme preference (0 to 9).
class ColorSchemes {
 public:
  ColorSchemes();

  std::vector<ColorScheme> schemes;
};

}  // namespace zorvane
