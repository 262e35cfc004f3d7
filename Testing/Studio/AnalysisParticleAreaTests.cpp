// The analysis panel's mean shape and displayed feature with the particle-area section
// next to the group p-values.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColor>
#include <QImage>
#include <QComboBox>
#include <QLayout>
#include <QSpacerItem>
#include <QRadioButton>
#include <QTabWidget>

#include <map>

#include "Analysis/ParticleAreaPanel.h"
#include "Analyze/DisplayMode.h"
#include "Analyze/Shape.h"
#include "Studio/AnalysisPanelFixture.h"
#include "Studio/ExportHarness.h"
#include "Studio/WindowHarness.h"
#include "Support/ShapePopulations.h"

namespace zorvane {
namespace {

class AnalysisParticleArea : public test::AnalysisPanel {
 protected:
  //! Groups A and B of 3 shapes of 16 particles, the group set chosen, fake p-values.
  void load_groups() {
    auto factory = threaded_factory();
    factory.make_group_pvalue = [](const ParticleShapeStatistics& stats) {
      return QSharedPointer<GroupPvalueJob>(new test::FakePvalueJob(stats));
    };
    factory.make_network_analysis = [this](std::shared_ptr<Project> project, std::string group, std::string feature) {
      return QSharedPointer<NetworkAnalysisJob>(
          new test::FakeNetworkJob(std::move(project), std::move(group), std::move(feature), &gate_));
    };
    tool_->set_job_factory(factory);
    test::AnalysisSessionSpec spec;
    spec.shapes = test::twoModePopulation(6, 16).shapes;
    spec.groups = {"A", "A", "A", "B", "B", "B"};
    spec.features = {"thickness"};
    load(spec);
    tool_->set_active(true);  // fills the feature list, as opening the panel does
    // No meshes to wait for: every shape counts zero area.
    session_->set_display_mode(DisplayMode::Groomed);
    auto* box = child<QComboBox>("group_box");
    box->setCurrentIndex(box->findText("group"));
  }

  //! Runs the particle-area section to its end: it then displays the areas.
  bool display_particle_area() {
    auto* section = tool_->findChild<ParticleAreaPanel*>();
    if (!section) {
      return false;
    }
    section->run_clicked();
    return QTest::qWaitFor([&] { return section->get_display_particle_area(); }, 60000);
  }

  void show_pvalues() {
    child<QComboBox>("group_analysis_combo")->setCurrentIndex(1);
    child<QCheckBox>("group_p_values_checkbox")->setChecked(true);
    tool_->group_p_values_clicked();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tool_->group_pvalues_valid(); }, 10000));
  }

  void set_mode(const char* tab, QRadioButton* radio = nullptr) {
    child<QTabWidget>("tabWidget")->setCurrentWidget(child<QWidget>(tab));
    if (radio) {
      radio->setChecked(true);
    }
  }

  test::JobGate gate_;
};

TEST_F(AnalysisParticleArea, TheSectionSitsAtTheBottomOfThePanel) {
  auto* section = tool_->findChild<ParticleAreaPanel*>();
  ASSERT_NE(section, nullptr);
  QLayout* layout = tool_->layout();
  const int at = layout->indexOf(section);
  ASSERT_EQ(at, layout->count() - 2);
  QSpacerItem* spacer = layout->itemAt(at + 1)->spacerItem();
  ASSERT_NE(spacer, nullptr);
  EXPECT_EQ(spacer->sizeHint(), QSize(20, 40));
}

TEST_F(AnalysisParticleArea, PvaluesAndParticleAreaTogether) {
  load_groups();
  show_pvalues();
  ASSERT_TRUE(display_particle_area());

  const auto shape = tool_->get_mean_shape();
  EXPECT_EQ(shape->get_point_features("p_values").size(), 16);
  EXPECT_EQ(shape->get_point_features("Mean area"), Eigen::VectorXf::Zero(16));
  EXPECT_EQ(shape->get_override_feature(), "Mean area");
  EXPECT_EQ(tool_->get_display_feature_map(), "p_values");

  // The area alone: the shapes' own arrays in the sample modes, the section's values in mean.
  child<QCheckBox>("group_p_values_checkbox")->setChecked(false);
  set_mode("samples_tab", child<QRadioButton>("allSamplesRadio"));
  EXPECT_EQ(tool_->get_display_feature_map(), "particle_area");
  set_mode("samples_tab", child<QRadioButton>("singleSamplesRadio"));
  EXPECT_EQ(tool_->get_display_feature_map(), "particle_area");
  set_mode("mean_tab");
  EXPECT_EQ(tool_->get_display_feature_map(), "Mean area");

  // Resetting the statistics resets the section.
  tool_->reset_stats();
  EXPECT_FALSE(tool_->findChild<ParticleAreaPanel*>()->get_display_particle_area());
  EXPECT_EQ(tool_->get_mean_shape()->get_override_feature(), "");
}

TEST_F(AnalysisParticleArea, NetworkValuesOnTheMeanShape) {
  load_groups();
  child<QComboBox>("group_analysis_combo")->setCurrentIndex(2);
  tool_->network_analysis_clicked();
  auto* display = child<QCheckBox>("network_analysis_display");
  ASSERT_TRUE(QTest::qWaitFor([&] { return display->isEnabled(); }, 10000));
  display->setChecked(true);

  child<QRadioButton>("network_analysis_option")->setChecked(true);
  auto shape = tool_->get_mean_shape();
  EXPECT_EQ(shape->get_override_feature(), "t_values");
  EXPECT_EQ(shape->get_point_features("t_values"), Eigen::VectorXf::Ones(4));
  EXPECT_EQ(tool_->get_display_feature_map(), "t_values");

  child<QRadioButton>("network_spm1d_option")->setChecked(true);
  shape = tool_->get_mean_shape();
  EXPECT_EQ(shape->get_override_feature(), "spm_values");
  EXPECT_EQ(shape->get_point_features("spm_values"), Eigen::VectorXf::Constant(4, 2.0f));
  EXPECT_EQ(tool_->get_display_feature_map(), "spm_values");
}

// In the real window: the section runs with the display controller's own colour table and
// the mean shape shows the areas it found.
class ParticleAreaInTheWindow : public test::ExportWindowTest {};

TEST_F(ParticleAreaInTheWindow, TheMeanShapeIsColouredByTheParticleAreas) {
  test::AnalysisStudy study;
  study.subjects = 3;
  study.particles = 32;
  load_study(study);
  window().on_action_analysis_mode_triggered();
  analysis().set_analysis_mode(AnalysisTool::MODE_MEAN_C);

  auto* section = analysis().findChild<ParticleAreaPanel*>();
  ASSERT_NE(section, nullptr);
  section->run_clicked();
  ASSERT_TRUE(QTest::qWaitFor([&] { return section->get_display_particle_area(); }, 120000));
  const Eigen::VectorXf areas = section->get_computed_values();
  ASSERT_EQ(areas.size(), 32);
  // Percent of the average particle's share: they average 100 and differ between particles.
  EXPECT_NEAR(areas.mean(), 100.0f, 0.5f);
  EXPECT_GT(areas.maxCoeff() - areas.minCoeff(), 10.0f);
  EXPECT_EQ(analysis().get_display_feature_map(), "Mean area");

  // The mean's surface, once built, shows the areas in the colour map: many hues, where a
  // constant field paints it in one.
  const auto hues = [&]() {
    lightbox().redraw();
    const QImage image = test::save_screenshot(lightbox().get_render_window(), "mean_area");
    std::map<int, int> buckets;
    for (int y = 0; y < image.height(); y += 2) {
      for (int x = 0; x < image.width() * 3 / 4; x += 2) {
        const QColor c = image.pixelColor(x, y);
        if (c.hsvSaturationF() > 0.5 && c.valueF() > 0.3) {
          buckets[c.hsvHue() / 30]++;
        }
      }
    }
    int shown = 0;
    for (const auto& [hue, count] : buckets) {
      shown += count > 40 ? 1 : 0;
    }
    return shown;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return hues() >= 4; }, 60000)) << hues() << " hues";
}

}  // namespace
}  // namespace zorvane
