/*
 * Pins the colours the application offers: the list of colour maps, the VTK lookup tables built
 * from them, the colour schemes and the table of distinct particle colours. Maps are fetched by
 * position, so the order of the list is itself under test. A map becomes a table through build,
 * and expectEntry then compares single entries.
 */
#include <gtest/gtest.h>

#include <vtkColorSeries.h>
#include <vtkLookupTable.h>

#include <QMetaEnum>

#include "Model/ParticleColors.h"
#include "Visualization/ColorMap.h"
#include "Visualization/ColorSchemes.h"

namespace zorvane {
namespace {

// A lookup table keeps 8 bits per component: a value comes back rounded to the nearest k / 255.
constexpr double stored_tolerance = 0.5 / 255.0 + 1e-9;

void expectEntry(vtkLookupTable* lut, int index, double r, double g, double b) {
  double rgba[4];
  lut->GetTableValue(index, rgba);
  EXPECT_NEAR(rgba[0], r, stored_tolerance) << "entry " << index;
  EXPECT_NEAR(rgba[1], g, stored_tolerance) << "entry " << index;
  EXPECT_NEAR(rgba[2], b, stored_tolerance) << "entry " << index;
  EXPECT_DOUBLE_EQ(rgba[3], 1.0) << "entry " << index;
}

vtkSmartPointer<vtkLookupTable> build(const ColorMap& map) {
  auto lut = vtkSmartPointer<vtkLookupTable>::New();
  map.construct_lookup_table(lut);
  return lut;
}

// The six own maps come first, so VTK's scheme 0 is expected at index 6, and a size of 68 leaves
// 62 places from there on.
TEST(ColorMaps, ListHoldsOwnMapsThenVtkSchemes) {
  ColorMaps maps;
  ASSERT_EQ(maps.size(), 68u);
  const char* own[] = {"Rainbow", "Grayscale", "Blue to Red", "Magenta to Green", "Black-Body Radiation",
                       "Blue to Yellow"};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(maps[i].name, own[i]);
  }
  auto scheme0 = vtkSmartPointer<vtkColorSeries>::New();
  scheme0->SetColorScheme(0);
  EXPECT_EQ(maps[6].name.toStdString(), std::string(scheme0->GetColorSchemeName()));
  EXPECT_EQ(maps[6].color_series->GetNumberOfColors(), scheme0->GetNumberOfColors());
  for (const auto& map : maps) {
    EXPECT_FALSE(map.discrete || map.reverse) << map.name.toStdString();
  }
  // Magenta to Green's own colours.
  EXPECT_EQ(maps[3].color_series->GetColor(1), vtkColor3ub(208, 121, 178));
  EXPECT_EQ(maps[1].color_series->GetColor(1), vtkColor3ub(128, 128, 128));
}

TEST(ColorMaps, ContinuousTableInterpolatesInRgb) {
  ColorMaps maps;
  auto lut = build(maps[5]);  // Blue to Yellow
  ASSERT_EQ(lut->GetNumberOfTableValues(), 250);
  // With 250 entries the last index is 249, which is why that is the divisor: entry 0 is pure blue
  // and entry 249 pure yellow. Entry 100 asks for 100 / 249 = 0.4016 and is stored as 102 / 255 =
  // 0.4, within the tolerance.
  for (int i : {0, 1, 100, 124, 248, 249}) {
    expectEntry(lut, i, i / 249.0, i / 249.0, 1.0 - i / 249.0);
  }
}

TEST(ColorMaps, ReverseLeavesTheMapsOwnSeries) {
  // Copied by value, because the temporary list is gone at the end of this statement.
  ColorMap rainbow = ColorMaps()[0];
  rainbow.reverse = true;
  auto reversed = build(rainbow);
  ASSERT_EQ(reversed->GetNumberOfTableValues(), 250);
  expectEntry(reversed, 0, 1, 0, 0);
  expectEntry(reversed, 249, 0, 0, 1);

  // The same map is built again with the flag off. Had the first build turned the series itself
  // round, this table would start with red.
  rainbow.reverse = false;
  auto plain = build(rainbow);
  expectEntry(plain, 0, 0, 0, 1);
  expectEntry(plain, 249, 1, 0, 0);
}

// A discrete table holds the series' own colours without steps between them: five entries for
// Rainbow instead of 250, with the same colours at the ends.
TEST(ColorMaps, DiscreteTableHasOneEntryPerColour) {
  ColorMap rainbow = ColorMaps()[0];
  rainbow.discrete = true;
  auto lut = build(rainbow);
  ASSERT_EQ(lut->GetNumberOfTableValues(), 5);
  expectEntry(lut, 0, 0, 0, 1);
  expectEntry(lut, 4, 1, 0, 0);

  rainbow.reverse = true;
  auto reversed = build(rainbow);
  ASSERT_EQ(reversed->GetNumberOfTableValues(), 5);
  expectEntry(reversed, 0, 1, 0, 0);
}

TEST(ColorSchemes, TableOfTenSchemes) {
  ColorSchemes schemes;
  ASSERT_EQ(schemes.schemes.size(), 10u);
  // The comparison is exact, so the expected value is divided in float too; the double quotient
  // 200 / 255.0 differs in its last bits.
  EXPECT_EQ(schemes.schemes[4].foreground[0], 200.0f / 255.0f);
  EXPECT_EQ(schemes.schemes[0].foreground[1], 191.0f / 255.0f);
  EXPECT_EQ(schemes.schemes[0].background[2], 25.0f / 255.0f);
  EXPECT_EQ(schemes.schemes[5].background[2], 128.0f / 255.0f);
  EXPECT_EQ(schemes.schemes[9].alternate[0], 175.0f / 255.0f);
}

TEST(ParticleColors, DistinctTableAndEnumerationKeys) {
  const ColorTable table = ParticleColors::construct_distinct();
  ASSERT_EQ(table.size(), 21);
  const auto expect = [&table](int index, double r, double g, double b) {
    EXPECT_EQ(table.colors[static_cast<size_t>(index)], (ColorTable::Rgba{r, g, b, 1.0})) << index;
  };
  expect(0, 230 / 255.0, 25 / 255.0, 75 / 255.0);
  expect(13, 255 / 255.0, 250 / 255.0, 200 / 255.0);
  expect(20, 1, 1, 1);

  // QMetaEnum lists the keys in the order of declaration, so both the spelling and the order of
  // the enumerators are fixed here.
  const QMetaEnum keys = QMetaEnum::fromType<ParticleColors::ParticleColorsType>();
  ASSERT_EQ(keys.keyCount(), 2);
  EXPECT_STREQ(keys.key(0), "Distinct");
  EXPECT_STREQ(keys.key(1), "Original");
}

}  // namespace
}  // namespace zorvane
