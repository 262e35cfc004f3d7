/*
 * Checks the display controller without a grid or a window: its starting values, the feature range
 * it gathers, the transform it picks for a shape and the state it hands back unchanged. The
 * fixture builds new preferences, session and controller for each test, so nothing carries over
 * between them. The controller starts without a session; tests that depend on the session's colour
 * table, manual range or display mode pass it in with set_session first. Transforms are judged by
 * where they move the origin.
 */
#include <gtest/gtest.h>

#include <vtkLookupTable.h>
#include <vtkTransform.h>

#include <QSharedPointer>

#include <array>
#include <memory>

#include "Analyze/Shape.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Subject.h"
#include "Visualization/Visualizer.h"

namespace zorvane {
namespace {

// Gives the translation alone: rotation or scaling about the origin leaves the point (0, 0, 0) in
// place and would go unnoticed here.
std::array<double, 3> moved(vtkTransform* transform) {
  std::array<double, 3> p{0, 0, 0};
  transform->TransformPoint(p.data(), p.data());
  return p;
}

class VisualizerTest : public ::testing::Test {
 protected:
  // Declared first because the session and the visualizer are both constructed from it; members
  // are built in this order and destroyed in reverse.
  Preferences prefs_;
  QSharedPointer<Session> session_ = QSharedPointer<Session>::create(prefs_);
  Visualizer visualizer_{prefs_};
};

TEST_F(VisualizerTest, DecidedStartingState) {
  EXPECT_TRUE(visualizer_.get_center());
  EXPECT_EQ(visualizer_.get_alignment_domain(), -1);
  EXPECT_TRUE(visualizer_.get_uniform_feature_range());
  EXPECT_FALSE(visualizer_.get_feature_range_valid());
  EXPECT_EQ(visualizer_.get_selected_point_one(), -1);
  // The particle colour table belongs to the session: none without one, and the VTK table of
  // the session's colours as soon as one is shown.
  EXPECT_EQ(visualizer_.get_glyph_lut(), nullptr);
  visualizer_.set_session(session_);
  ASSERT_NE(visualizer_.get_glyph_lut(), nullptr);
  EXPECT_EQ(visualizer_.get_glyph_lut()->GetNumberOfTableValues(), session_->get_glyph_lut().size());
}

TEST_F(VisualizerTest, FeatureRangeWidensUntilReset) {
  visualizer_.update_feature_range(2, 5);
  // Overlaps the range 2 to 5 on one side only: the minimum drops to -1, while the maximum stays 5
  // because 3 lies inside.
  double report[2] = {-1, 3};
  visualizer_.update_feature_range(report);
  EXPECT_TRUE(visualizer_.get_feature_range_valid());
  EXPECT_EQ(visualizer_.get_feature_raw_range()[0], -1);
  EXPECT_EQ(visualizer_.get_feature_raw_range()[1], 5);

  visualizer_.set_feature_map("thickness");
  EXPECT_FALSE(visualizer_.get_feature_range_valid());
  // A range of zero width counts as a range. Had the old -1 to 5 survived the change of map, it
  // would have swallowed the 4.
  visualizer_.update_feature_range(4, 4);
  EXPECT_EQ(visualizer_.get_feature_raw_range()[0], 4);
  EXPECT_EQ(visualizer_.get_feature_raw_range()[1], 4);

  // Without the reset the minimum would stay at 4, since 7 to 9 only widens upwards.
  visualizer_.reset_feature_range();
  visualizer_.update_feature_range(7, 9);
  EXPECT_EQ(visualizer_.get_feature_raw_range()[0], 7);
}

TEST_F(VisualizerTest, ManualRangeFollowsTheSessionAndNeverInverts) {
  visualizer_.set_session(session_);
  visualizer_.update_feature_range(1, 2);
  session_->set_feature_auto_scale(false);
  // The maximum lies below the minimum; the minimum wins and the maximum is raised to it, giving
  // 10 to 10.
  session_->set_feature_range(10, 4);
  visualizer_.handle_feature_range_changed();
  EXPECT_EQ(visualizer_.get_feature_range()[0], 10);
  EXPECT_EQ(visualizer_.get_feature_range()[1], 10);

  // The gathered range 1 to 2 outlives the manual one and is back without being reported again.
  session_->set_feature_auto_scale(true);
  EXPECT_EQ(visualizer_.get_feature_range()[0], 1);
  EXPECT_EQ(visualizer_.get_feature_range()[1], 2);
}

TEST_F(VisualizerTest, DisplayTransformPerModeAndCentring) {
  auto subject = std::make_shared<Subject>();
  subject->set_number_of_domains(1);
  // The matrix is stored row by row, so the fourth number is the shift along x: the origin moves
  // to (3, 0, 0).
  subject->set_groomed_transforms({{1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});
  auto shape = std::make_shared<Shape>();
  shape->set_subject(subject);

  // Only an original transform: the original display uses it, the groomed one has no
  // alignment to apply.
  auto unaligned = std::make_shared<Shape>();
  unaligned->set_subject(std::make_shared<Subject>());
  auto original = vtkSmartPointer<vtkTransform>::New();
  original->Translate(0, 4, 0);
  unaligned->set_transform(original);

  // Has no subject, so its placement can only come from the reconstruction transforms.
  auto mean = std::make_shared<Shape>();
  auto reconstruction = vtkSmartPointer<vtkTransform>::New();
  reconstruction->Translate(0, 0, 7);
  mean->set_reconstruction_transforms({reconstruction});

  struct Case {
    std::shared_ptr<Shape> shape;
    DisplayMode mode;
    bool center;
    std::array<double, 3> origin;
  };
  // The shape with groomed transforms has no original transform set, and its Original rows expect
  // the groomed alignment too: (3, 0, 0) when centred, the origin otherwise.
  const Case cases[] = {
      {unaligned, DisplayMode::Original, true, {0, 4, 0}},
      {unaligned, DisplayMode::Groomed, true, {0, 0, 0}},
      {shape, DisplayMode::Groomed, true, {3, 0, 0}},
      {shape, DisplayMode::Groomed, false, {0, 0, 0}},
      {shape, DisplayMode::Original, true, {3, 0, 0}},
      {shape, DisplayMode::Original, false, {0, 0, 0}},
      {shape, DisplayMode::Reconstructed, true, {3, 0, 0}},
      {shape, DisplayMode::Reconstructed, false, {0, 0, 0}},
      // A computed shape keeps its reconstruction placement even without centring.
      {mean, DisplayMode::Reconstructed, false, {0, 0, 7}},
  };
  for (const auto& c : cases) {
    visualizer_.set_center(c.center);
    auto transform = visualizer_.get_transform(c.shape, c.mode, 0, 0);
    ASSERT_NE(transform, nullptr);
    // Exact comparison of doubles works because the shifts are small whole numbers.
    EXPECT_EQ(moved(transform), c.origin) << static_cast<int>(c.mode) << " centre " << c.center;
  }

  // Alignment domain -1 is the global alignment, the last stored transform.
  subject->set_groomed_transforms({{1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                                   {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 9, 0, 0, 0, 1}});
  visualizer_.set_center(true);
  // The third argument selects the alignment: -1 takes the second matrix, whose twelfth number
  // shifts z by 9, and 0 takes the first, with x shifted by 3.
  EXPECT_EQ(moved(visualizer_.get_transform(shape, DisplayMode::Groomed, -1, 0)), (std::array<double, 3>{0, 0, 9}));
  EXPECT_EQ(moved(visualizer_.get_transform(shape, DisplayMode::Groomed, 0, 0)), (std::array<double, 3>{3, 0, 0}));
  subject->set_groomed_transforms({{1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}});

  // The display transform is a copy: changing it leaves the shape's own alone.
  visualizer_.set_center(true);
  // On a shared transform this shift would add up, and the next call would give 103 instead of 3.
  visualizer_.get_transform(shape, DisplayMode::Groomed, 0, 0)->Translate(100, 0, 0);
  EXPECT_EQ(moved(visualizer_.get_transform(shape, DisplayMode::Groomed, 0, 0)), (std::array<double, 3>{3, 0, 0}));

  // The short form follows the session's display mode.
  visualizer_.set_session(session_);
  // The mode must be set on the session before the call, which no longer names one; the expected
  // result matches the table's last row.
  session_->set_display_mode(DisplayMode::Reconstructed);
  visualizer_.set_center(false);
  EXPECT_EQ(moved(visualizer_.get_transform(mean, 0, 0)), (std::array<double, 3>{0, 0, 7}));
}

TEST_F(VisualizerTest, StoredDisplayState) {
  visualizer_.set_opacities({0.5f, 1.0f});
  visualizer_.set_domain_particle_visibilities({true, false});
  EXPECT_EQ(visualizer_.get_opacities(), (std::vector<float>{0.5f, 1.0f}));
  EXPECT_EQ(visualizer_.get_domain_particle_visibilities(), (std::vector<bool>{true, false}));
  auto mean = std::make_shared<Shape>();
  visualizer_.set_mean_shape(mean);
  EXPECT_EQ(visualizer_.get_mean_shape(), mean);

  prefs_.set_glyph_auto_size(false);
  prefs_.set_glyph_size(2.5f);
  // No session is set here: the size arrives through the preferences the visualizer was
  // constructed with. 2.5 is exact as a float, so it compares equal as a double.
  emit prefs_.glyph_properties_changed();
  EXPECT_DOUBLE_EQ(visualizer_.get_current_glyph_size(), 2.5);
}

}  // namespace
}  // namespace zorvane
