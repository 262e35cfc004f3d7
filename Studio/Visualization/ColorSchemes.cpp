#include "Visualization/ColorSchemes.h"

namespace zorvane {

namespace {

//! A scheme from 8-bit components; each is stored as a float of value / 255.
ColorScheme make_scheme(const int (&values)[9]) {
  ColorScheme scheme;
  for (int i = 0; i < 3; i++) {
    scheme.foreground[i] = values[i] / 255.0f;
    scheme.background[i] = values[3 + i] / 255.0f;
    scheme.alternate[i] = values[6 + i] / 255.0f;
  }
  return scheme;
}

}  // namespace

ColorSchemes::ColorSchemes() {
  // foreground, background, alternate
  const int table[10][9] = {
      {255, 191, 0, 25, 25, 25, 245, 245, 220},     // Orange on Grey
      {128, 0, 32, 25, 25, 25, 245, 245, 220},      // Purple on Grey
      {0, 71, 171, 245, 245, 245, 175, 64, 53},     // Blue on White
      {255, 191, 0, 255, 255, 255, 0, 223, 22},     // Orange on White
      {200, 200, 200, 255, 255, 255, 80, 80, 80},   // Grey on White
      {255, 219, 88, 0, 0, 128, 173, 255, 47},      // Orange on Blue
      {240, 220, 130, 25, 25, 25, 0, 223, 22},      // Yellow on Grey
      {200, 200, 200, 0, 0, 0, 100, 100, 100},      // Grey on Black
      {0, 191, 255, 0, 0, 0, 175, 64, 53},          // Blue on Black
      {137, 232, 148, 0, 0, 0, 175, 64, 53},        // Green on Black
  };
  for (const auto& row : table) {
    schemes.push_back(make_scheme(row));
  }
}

}  // namespace zorvane
