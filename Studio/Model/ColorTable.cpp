#include "Model/ColorTable.h"

#include <algorithm>
#include <cmath>

namespace zorvane {

namespace {

//! The red, green and blue of a hue (0 .. 1) at full saturation and value: the six sectors of
//! the colour wheel, red at 0 and at 1.
std::array<double, 3> hue_to_rgb(double h) {
  constexpr double one_third = 1.0 / 3.0;
  constexpr double one_sixth = 1.0 / 6.0;
  constexpr double two_thirds = 2.0 / 3.0;
  constexpr double five_sixths = 5.0 / 6.0;
  if (h > one_sixth && h <= one_third) {
    return {(one_third - h) / one_sixth, 1.0, 0.0};
  }
  if (h > one_third && h <= 0.5) {
    return {0.0, 1.0, (h - one_third) / one_sixth};
  }
  if (h > 0.5 && h <= two_thirds) {
    return {0.0, (two_thirds - h) / one_sixth, 1.0};
  }
  if (h > two_thirds && h <= five_sixths) {
    return {(h - two_thirds) / one_sixth, 0.0, 1.0};
  }
  if (h > five_sixths && h <= 1.0) {
    return {1.0, 0.0, (1.0 - h) / one_sixth};
  }
  return {1.0, h / one_sixth, 0.0};
}

//! A component on the S-curve, kept in 8 bits as a colour table keeps it.
double s_curve(double component) {
  const auto byte = static_cast<unsigned char>(127.5 * (1.0 + std::cos((1.0 - component) * M_PI)));
  return byte / 255.0;
}

}  // namespace

ColorTable::Rgba ColorTable::hue_ramp_entry(int index, int count, double first_hue, double last_hue) {
  const int last = count - 1;
  const double step = last > 0 ? (last_hue - first_hue) / last : 0.0;
  const std::array<double, 3> rgb = hue_to_rgb(first_hue + index * step);
  return {s_curve(rgb[0]), s_curve(rgb[1]), s_curve(rgb[2]), 1.0};
}

ColorTable::Rgba ColorTable::hue_ramp_color(double value, double range, int count, double first_hue,
                                            double last_hue) {
  // The entry whose share of the range holds the value; the range's end belongs to the last.
  double position = 0.0;
  if (range > 0.0) {
    position = std::min(value * (count / range), static_cast<double>(count - 1));
  }
  const int index = std::clamp(static_cast<int>(position), 0, count - 1);
  return hue_ramp_entry(index, count, first_hue, last_hue);
}

}  // namespace zorvane
