// The particle colour table of each colouring, and when a new one is made. The model makes plain
// tables without VTK; their colours are those VTK's lookup tables give for the same ramps.
#include <gtest/gtest.h>

#include <vtkLookupTable.h>

#include <Eigen/Core>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Analyze/ShapeModel.h"
#include "Model/ParticleColorTable.h"
#include "Model/ParticleColors.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Studio/AnalysisSessions.h"
#include "Studio/ColourChecks.h"
#include "Support/ShapePopulations.h"
#include "Visualization/ColorTableLut.h"

namespace zorvane {
namespace {

using test::entry;
using test::expect_colour;
using test::Rgba;

vtkSmartPointer<vtkLookupTable> ramp(int n) {
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  table->SetNumberOfTableValues(n + 1);
  table->SetTableRange(0, n + 1);
  table->ForceBuild();
  return table;
}

TEST(ParticleColorTable, EachColouring) {
  const int n = 25;
  ParticleColorTable::Inputs inputs;
  inputs.particles = n;
  const ColorTable distinct = ParticleColors::construct_distinct();
  // Every colouring gives an opaque table: a table with one transparent entry sends all
  // particles through the translucent pass.
  ColorTable lut = ParticleColorTable::make(inputs);
  EXPECT_TRUE(make_lookup_table(lut)->IsOpaque()) << "distinct";
  EXPECT_EQ(lut.size(), n + 1);
  EXPECT_EQ(lut.range_min, 0);
  EXPECT_EQ(lut.range_max, n + 1);
  expect_colour(entry(lut, 21), entry(distinct, 0), "distinct 21");
  expect_colour(entry(lut, 24), entry(distinct, 3), "distinct 24");

  inputs.plain = ParticleColors::Original;
  lut = ParticleColorTable::make(inputs);
  for (int i = 0; i <= n; i += 5) expect_colour(entry(lut, i), entry(ramp(n), i), "ramp " + std::to_string(i));
  expect_colour(entry(lut, n), entry(ramp(n), n), "ramp's last entry");
  EXPECT_TRUE(make_lookup_table(lut)->IsOpaque()) << "original";

  // Good and bad particles in analysis mode.
  inputs.plain = ParticleColors::Distinct;
  for (int i = 0; i < n; i++) inputs.good_bad.push_back(i % 2 == 0);
  inputs.show_good_bad = true;
  inputs.analysis = true;
  lut = ParticleColorTable::make(inputs);
  expect_colour(entry(lut, 0), {0, 1, 0, 1}, "good");
  expect_colour(entry(lut, 1), {1, 0, 0, 1}, "bad");
  EXPECT_TRUE(make_lookup_table(lut)->IsOpaque()) << "good and bad";

  // A selection wins over the good/bad colouring. One point without a mean to measure against
  // leaves the particles black.
  inputs.selected_one = 3;
  lut = ParticleColorTable::make(inputs);
  expect_colour(entry(lut, 0), {0, 0, 0, 1}, "no mean");
  EXPECT_TRUE(make_lookup_table(lut)->IsOpaque()) << "one selected point without a mean";
  inputs.selected_two = 7;
  lut = ParticleColorTable::make(inputs);
  expect_colour(entry(lut, 0), {0, 0, 0, 1}, "unselected");
  expect_colour(entry(lut, 3), {1, 1, 1, 1}, "point one");
  expect_colour(entry(lut, 7), {1, 1, 0, 1}, "point two");
  EXPECT_TRUE(make_lookup_table(lut)->IsOpaque()) << "two selected points";
  inputs.selected_two = 3;
  expect_colour(entry(ParticleColorTable::make(inputs), 3), {1, 1, 0, 1}, "same particle twice");

  // Flags of another length give the plain colouring.
  inputs.selected_one = -1;
  inputs.selected_two = -1;
  inputs.good_bad.assign(n - 1, true);
  expect_colour(entry(ParticleColorTable::make(inputs), 1), entry(distinct, 1), "plain with short flags");
}

TEST(ParticleColorTable, SinglePointColoursByDistanceInTheMean) {
  const int n = 25;
  // A 10-particle mean on the x axis: particle 0 at 0, particle 9 farthest at 9.
  Eigen::VectorXd mean = Eigen::VectorXd::Zero(30);
  for (int j = 0; j < 10; j++) mean[3 * j] = j;
  mean[3 * 5] = 0;  // particle 5 coincides with particle 0
  ParticleColorTable::Inputs inputs;
  inputs.particles = n;
  inputs.selected_one = 0;
  inputs.mean = std::make_shared<const Eigen::VectorXd>(mean);

  auto distances = vtkSmartPointer<vtkLookupTable>::New();
  distances->SetTableRange(0, 9);
  distances->SetHueRange(0, 1);
  distances->SetSaturationRange(1, 1);
  distances->SetValueRange(1, 1);
  distances->Build();
  auto expected = [&](double value) {
    const unsigned char* rgba = distances->MapValue(value);
    return Rgba{rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, 1.0};
  };
  ColorTable lut = ParticleColorTable::make(inputs);
  expect_colour(entry(lut, 0), {1, 1, 1, 1}, "point one");
  expect_colour(entry(lut, 5), expected(9), "coinciding particle at hue 1");
  expect_colour(entry(lut, 9), expected(0), "farthest particle at hue 0");
  // Particles the mean does not hold keep the plain colouring.
  const ColorTable distinct = ParticleColors::construct_distinct();
  expect_colour(entry(lut, 12), entry(distinct, 12), "beyond the mean");
  expect_colour(entry(lut, 24), entry(distinct, 3), "beyond the mean");

  // The same under the hue ramp, leaving the distance colours alone.
  inputs.plain = ParticleColors::Original;
  lut = ParticleColorTable::make(inputs);
  expect_colour(entry(lut, 12), entry(ramp(n), 12), "beyond the mean, ramp");
  expect_colour(entry(lut, 9), expected(0), "farthest particle at hue 0, ramp");
  expect_colour(entry(lut, 0), {1, 1, 1, 1}, "point one, ramp");
}

// The table is kept for the same inputs and follows each one that changes; the mean counts only
// while it is measured in.
TEST(ParticleColorTable, TheSameInputsGiveTheSameTable) {
  ParticleColorTable colors;
  ParticleColorTable::Inputs inputs;
  inputs.particles = 10;
  inputs.mean = std::make_shared<const Eigen::VectorXd>(Eigen::VectorXd::LinSpaced(30, 0, 29));
  const ColorTable* kept = &colors.table(inputs);
  const ColorTable first = *kept;
  // Another mean, not measured in: the same table, not made again.
  inputs.mean = std::make_shared<const Eigen::VectorXd>(Eigen::VectorXd::Zero(30));
  EXPECT_EQ(&colors.table(inputs), kept);
  EXPECT_EQ(colors.table(inputs), first);

  struct Change {
    const char* name;
    void (*change)(ParticleColorTable::Inputs&);
  };
  const std::vector<Change> changes = {
      {"particle count", [](ParticleColorTable::Inputs& in) { in.particles = 11; }},
      {"analysis", [](ParticleColorTable::Inputs& in) { in.analysis = true; }},
      {"good/bad flags", [](ParticleColorTable::Inputs& in) { in.good_bad.assign(11, true); }},
      {"good/bad shown", [](ParticleColorTable::Inputs& in) { in.show_good_bad = true; }},
      {"plain colouring", [](ParticleColorTable::Inputs& in) { in.plain = ParticleColors::Original; }},
      {"selected point", [](ParticleColorTable::Inputs& in) { in.selected_one = 3; }},
      {"mean measured in",
       [](ParticleColorTable::Inputs& in) {
         in.mean = std::make_shared<const Eigen::VectorXd>(Eigen::VectorXd::LinSpaced(33, 0, 32));
       }},
      {"second point", [](ParticleColorTable::Inputs& in) { in.selected_two = 4; }},
  };
  // The kept table follows every input.
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    c.change(inputs);
    EXPECT_EQ(colors.table(inputs), ParticleColorTable::make(inputs));
  }
  EXPECT_NE(colors.table(inputs), first);
}

// The VTK table the tiles draw with holds the plain table's colours, and is made again only for
// other colours.
TEST(ParticleColorTable, TheTilesTableIsMadeOnceForTheSameColours) {
  ParticleColorTable::Inputs inputs;
  inputs.particles = 6;
  inputs.plain = ParticleColors::Original;
  const ColorTable colors = ParticleColorTable::make(inputs);
  LookupTableCache cache;
  const vtkSmartPointer<vtkLookupTable> lut = cache.table(colors);
  ASSERT_EQ(lut->GetNumberOfTableValues(), 7);
  EXPECT_EQ(lut->GetTableRange()[1], 7);
  for (int i = 0; i < 7; i++) expect_colour(entry(lut, i), entry(colors, i), "entry " + std::to_string(i));
  // Drawing builds the table when it is out of date: the colours set stay.
  lut->Build();
  for (int i = 0; i < 7; i++) expect_colour(entry(lut, i), entry(colors, i), "built " + std::to_string(i));
  EXPECT_EQ(cache.table(ParticleColorTable::make(inputs)), lut);
  inputs.selected_one = 2;
  inputs.selected_two = 4;
  EXPECT_NE(cache.table(ParticleColorTable::make(inputs)), lut);
}

// The hue ramps of the model's tables are VTK's, entry by entry and value by value, for the sizes
// the particle counts give.
TEST(ParticleColorTable, HueRampsAreThoseOfVtksTables) {
  for (const int count : {1, 2, 3, 7, 33, 129, 1025, 4097}) {
    const auto vtk_ramp = ramp(count - 1);
    for (int i = 0; i < count; i++) {
      const ColorTable::Rgba mine = ColorTable::hue_ramp_entry(i, count, 0.0, 0.66667);
      expect_colour(mine, entry(vtk_ramp, i), "ramp of " + std::to_string(count) + " entry " + std::to_string(i));
    }
  }
  for (const double range : {0.0, 1.0, 9.0, 123.456}) {
    auto distances = vtkSmartPointer<vtkLookupTable>::New();
    distances->SetTableRange(0, range);
    distances->SetHueRange(0, 1);
    distances->SetSaturationRange(1, 1);
    distances->SetValueRange(1, 1);
    distances->Build();
    for (int k = 0; k <= 1000; k++) {
      const double value = range * k / 1000.0;
      const unsigned char* rgba = distances->MapValue(value);
      const ColorTable::Rgba mine = ColorTable::hue_ramp_color(value, range, 256, 0.0, 1.0);
      expect_colour(mine, {rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0, 1.0},
                    "distance " + std::to_string(value) + " of " + std::to_string(range));
    }
  }
}

// The session computes its table when read, from what it holds: one selected particle is measured
// against the mean the analysis view shows (here the left group's), and the same table comes back
// until an input changes.
TEST(ParticleColorTable, TheSessionsTableMeasuresInTheMeanTheAnalysisViewShows) {
  Preferences prefs;
  prefs.set_particle_colors(ParticleColors::Distinct);
  test::AnalysisSessionSpec spec;
  spec.shapes = test::twoModePopulation(4, 8).shapes;
  spec.groups = {"A", "B", "A", "B"};
  const auto session = test::makeAnalysisSession(prefs, spec);
  session->set_group_set("group");
  session->set_analysis_group_button(AnalysisGroupButton::first_group);
  session->set_selected_point_one(2);

  ParticleColorTable::Inputs inputs;
  inputs.particles = 8;
  inputs.selected_one = 2;
  inputs.mean = std::make_shared<const Eigen::VectorXd>(
      session->get_shape_model().get_group1_mean_points().get_combined_global_particles());
  ASSERT_EQ(inputs.mean->size(), 24);
  const ColorTable expected = ParticleColorTable::make(inputs);
  const ColorTable table = session->get_glyph_lut();
  EXPECT_EQ(table, expected);
  EXPECT_EQ(session->get_glyph_lut(), table);
  session->set_analysis_group_button(AnalysisGroupButton::second_group);
  EXPECT_NE(session->get_glyph_lut(), table);
}

}  // namespace
}  // namespace zorvane
