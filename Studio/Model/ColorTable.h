#pragma once

#include <array>
#include <vector>

namespace zorvane {

//! A table of colours by index, as the particles are drawn with: entry i is red, green, blue and
//! opacity (each 0 .. 1), and the table maps the index scalars of the range [range_min,
//! range_max] onto its entries. A plain value, made without VTK: the views make a VTK lookup
//! table of it (Visualization/ColorTableLut.h). Any thread may use one.
struct ColorTable {
  using Rgba = std::array<double, 4>;

  std::vector<Rgba> colors;
  double range_min = 0.0;
  double range_max = 0.0;

  int size() const { return static_cast<int>(colors.size()); }
  bool operator==(const ColorTable& other) const {
    return colors == other.colors && range_min == other.range_min && range_max == other.range_max;
  }
  bool operator!=(const ColorTable& other) const { return !(*this == other); }

  //! The colour of a value of the hue ramp of a colour table of `count` entries whose hue runs
  //! from `first_hue` to `last_hue` (full saturation and value, opaque) over the range [0, range]:
  //! the ramp as a colour table builds it by default (an S-curve of each component, 8 bits), its
  //! entry by the value's position in the range.
  static Rgba hue_ramp_color(double value, double range, int count, double first_hue, double last_hue);
  //! Entry `index` of that ramp.
  static Rgba hue_ramp_entry(int index, int count, double first_hue, double last_hue);
};

}  // namespace zorvane
