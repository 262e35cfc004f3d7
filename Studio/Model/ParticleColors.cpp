/*
 * Turns 21 fixed 8-bit triples into opaque table entries by dividing by 255.0, so 230 becomes
 * about 0.902; an integer divisor would leave 0 for any component below 255.
 */
#include "Model/ParticleColors.h"

namespace zorvane {

ColorTable ParticleColors::construct_distinct() {
  static const int distinct[21][3] = {
      {230, 25, 75},   {60, 180, 75},   {255, 225, 25},  {0, 130, 200},   {245, 130, 48},  {145, 30, 180},
      {70, 240, 240},  {240, 50, 230},  {210, 245, 60},  {250, 190, 212}, {0, 128, 128},   {220, 190, 255},
      {170, 110, 40},  {255, 250, 200}, {128, 0, 0},     {170, 255, 195}, {128, 128, 0},   {255, 215, 180},
      {0, 0, 128},     {128, 128, 128}, {255, 255, 255},
  };
  ColorTable table;
  table.range_max = 1.0;
  for (const auto& color : distinct) {
    table.colors.push_back({color[0] / 255.0, color[1] / 255.0, color[2] / 255.0, 1.0});
  }
  return table;
}

}  // namespace zorvane
