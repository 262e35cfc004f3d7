#pragma once

// Entries of colour tables (VTK lookup tables and the model's plain ones), compared component by
// component.

#include <gtest/gtest.h>

#include <vtkLookupTable.h>

#include <array>
#include <string>

#include "Model/ColorTable.h"

namespace zorvane {
namespace test {

using Rgba = std::array<double, 4>;

inline Rgba entry(vtkLookupTable* lut, int i) {
  Rgba c;
  lut->GetTableValue(i, c.data());
  return c;
}

inline Rgba entry(const ColorTable& table, int i) { return table.colors.at(static_cast<size_t>(i)); }

inline void expect_colour(const Rgba& actual, const Rgba& expected, const std::string& what) {
  for (int k = 0; k < 4; k++) {
    EXPECT_NEAR(actual[k], expected[k], 1e-6) << what << " component " << k;
  }
}

}  // namespace test
}  // namespace zorvane
