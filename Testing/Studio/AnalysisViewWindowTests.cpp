// The analysis panel's view in the real window, as a user drives it: each control takes effect
// where it is shown, and the cameras stay as the user left them inside the analysis tool.
#include <gtest/gtest.h>

#include <Eigen/Core>
#include <vtkCamera.h>
#include <vtkRenderer.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest/QtTest>

#include <functional>
#include <string>
#include <vector>

#include "Analysis/AnalysisTool.h"
#include "Analysis/ParticleAreaPanel.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/ShapeModel.h"
#include "Model/Session.h"
#include "Studio/EventLoopWait.h"
#include "Studio/ProjectWindowFixture.h"
#include "Studio/ViewerWindow.h"
#include "Studio/WindowHarness.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Viewer.h"

namespace zorvane {
namespace {

class AnalysisViewWindow : public test::ShownProjectWindowTest {
 protected:
  //! Opens a project of four subjects in two groups and shows the analysis tool.
  void open_analysis(int domains = 1) {
    test::AnalysisStudy study;
    study.domains = domains;
    study.subjects = 4;
    study.particles = 32;
    study.resolution = 12;
    study.groups = {"A", "A", "B", "B"};
    open_by_menu(save_study(study, "view.zvproj"));
    ASSERT_EQ(window().session()->get_num_shapes(), 4);
    action("action_analysis_mode")->trigger();
    ASSERT_EQ(window().session()->get_tool_state(), Session::ANALYSIS_C);
    wait_for_tiles();
  }

  AnalysisTool& analysis() { return DisplayTestAccess::analysis_tool(window()); }
  Lightbox& lightbox() { return DisplayTestAccess::lightbox(window()); }
  Viewer& first_tile() { return *lightbox().get_viewers().at(0); }
  vtkCamera* camera() { return first_tile().get_renderer()->GetActiveCamera(); }
  ParticleAreaPanel& particle_area() { return *analysis().findChild<ParticleAreaPanel*>(); }

  void show_tab(const char* name) {
    auto* tabs = analysis().findChild<QTabWidget*>("tabWidget");
    tabs->setCurrentWidget(analysis().findChild<QWidget*>(name));
    wait_for_tiles();
  }

  void wait_for_tiles() {
    ASSERT_TRUE(test::waitFor([&] { return test::tilesShowCompleteMeshes(lightbox()); }, 30000));
  }

  //! Presses the particle area's Run and waits until its areas are shown.
  void run_particle_area() {
    particle_area().findChild<QPushButton*>("run_button")->click();
    ASSERT_TRUE(test::waitFor([&] { return particle_area().get_display_particle_area(); }, 120000));
    wait_for_tiles();
  }
};

// The group tab's "Diff -->" draws the first group's mean with arrows to the second's. In the
// principal-mode view that followed, ticking "Show Particle Area" changed nothing until
// "Overall Mean" was clicked: the group difference still claimed the view's colours.
TEST_F(AnalysisViewWindow, ShowParticleAreaTakesEffectInThePrincipalModesAfterAGroupDifference) {
  open_analysis();
  show_tab("pca_tab");
  run_particle_area();
  auto* show_area = particle_area().findChild<QCheckBox*>("show_particle_area");
  show_area->click();
  ASSERT_FALSE(particle_area().get_display_particle_area());

  show_tab("mean_tab");
  auto* groups = analysis().findChild<QComboBox*>("group_box");
  groups->setCurrentIndex(groups->findText("group"));
  analysis().findChild<QPushButton*>("difference_button")->click();
  wait_for_tiles();
  ASSERT_TRUE(first_tile().get_arrows_visible());

  show_tab("pca_tab");
  EXPECT_FALSE(first_tile().get_arrows_visible());
  show_area->click();
  wait_for_tiles();
  test::save_screenshot(lightbox().get_render_window(), "particle_area_after_difference");
  EXPECT_EQ(analysis().get_display_feature_map(), "Mean area");
  EXPECT_EQ(first_tile().get_displayed_feature_map(), "Mean area");

  // Back on the group tab the difference the user chose is shown again.
  show_tab("mean_tab");
  EXPECT_TRUE(first_tile().get_arrows_visible());
}

// The user zooms in; going from the samples to the principal modes, running the particle area
// there, or going from one sample to the next fitted the cameras anew and lost the zoom. Inside
// one tool the view stays.
TEST_F(AnalysisViewWindow, TheCamerasStayAsTheUserLeftThemInsideTheAnalysisTool) {
  open_analysis();
  show_tab("samples_tab");
  struct Step {
    const char* name;
    std::function<void()> action;
  };
  const std::vector<Step> steps = {
      {"principal modes after the samples", [&] { show_tab("pca_tab"); }},
      {"particle area run", [&] { run_particle_area(); }},
      {"samples after the principal modes", [&] { show_tab("samples_tab"); }},
      {"one sample", [&] { analysis().findChild<QRadioButton*>("singleSamplesRadio")->click(); }},
      {"the next sample", [&] { analysis().findChild<QSpinBox*>("sampleSpinBox")->setValue(1); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    camera()->Dolly(2.0);
    const double zoomed = camera()->GetDistance();
    step.action();
    wait_for_tiles();
    EXPECT_DOUBLE_EQ(camera()->GetDistance(), zoomed);
  }
}

// A project of two domains offers the levels of its principal modes: "Both", "Shape Only" and
// "Relative Pose Only". The buttons sent their notice and nothing redrew the mode shape; the
// view kept the old shape until the slider or the mode moved.
TEST_F(AnalysisViewWindow, TheLevelButtonsRedrawTheModeShape) {
  open_analysis(2);
  show_tab("pca_tab");
  analysis().findChild<QSlider*>("pcaSlider")->setValue(15);
  wait_for_tiles();
  auto drawn = [&] {
    const auto shapes = lightbox().get_shapes();
    return shapes.empty() ? Eigen::VectorXd() : shapes[0]->get_particles().get_combined_global_particles();
  };
  const Eigen::VectorXd both = drawn();
  ASSERT_GT(both.size(), 0);

  struct Step {
    const char* button;
    AnalysisTool::McaMode level;
  };
  const std::vector<Step> steps = {
      {"mcaLevelWithinButton", AnalysisTool::Within},
      {"mcaLevelBetweenButton", AnalysisTool::Between},
      {"vanillaPCAButton", AnalysisTool::Vanilla},
  };
  Eigen::VectorXd before = both;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.button);
    auto* button = analysis().findChild<QRadioButton*>(step.button);
    ASSERT_TRUE(button->isEnabled());
    ASSERT_TRUE(button->isVisible());
    // On its indicator: a radio button takes clicks on its indicator and its text only.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, button->height() / 2));
    wait_for_tiles();
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(analysis().get_mca_level(), step.level);
    const Eigen::VectorXd now = drawn();
    ASSERT_EQ(now.size(), both.size());
    EXPECT_GT((now - before).norm(), 1e-6) << "the drawn shape did not change";
    // The shape drawn is the level's own mode shape.
    const Eigen::VectorXd expected =
        step.level == AnalysisTool::Vanilla
            ? window().session()->get_shape_model().get_shape_points(0, analysis().get_pca_value())
                  .get_combined_global_particles()
            : window().session()->get_shape_model()
                  .get_multi_level_shape_points(0, analysis().get_pca_value(),
                                                static_cast<ShapeModel::Level>(step.level))
                  .get_combined_global_particles();
    EXPECT_TRUE(now.isApprox(expected, 1e-9));
    before = now;
  }
  test::save_screenshot(lightbox().get_render_window(), "level_both_again");
  EXPECT_TRUE(before.isApprox(both, 1e-9));
}

// The level of the modes was the PCA tab's buttons': every visit of the tab checked "Both" again,
// so a user who chose "Shape Only", looked at the group tab and came back saw the plain modes
// again. The level is the session's; the tab shows it, and the view draws its mode shape.
TEST_F(AnalysisViewWindow, TheLevelChosenStaysAcrossVisitsOfThePrincipalModes) {
  open_analysis(2);
  show_tab("pca_tab");
  analysis().findChild<QSlider*>("pcaSlider")->setValue(15);
  wait_for_tiles();
  auto* within = analysis().findChild<QRadioButton*>("mcaLevelWithinButton");
  QTest::mouseClick(within, Qt::LeftButton, Qt::NoModifier, QPoint(8, within->height() / 2));
  wait_for_tiles();
  ASSERT_EQ(window().session()->get_pca_level(), PcaLevel::within);

  show_tab("mean_tab");
  show_tab("samples_tab");
  show_tab("pca_tab");
  test::save_screenshot(lightbox().get_render_window(), "level_within_after_visits");
  EXPECT_TRUE(within->isChecked());
  EXPECT_FALSE(analysis().findChild<QRadioButton*>("vanillaPCAButton")->isChecked());
  EXPECT_EQ(window().session()->get_pca_level(), PcaLevel::within);
  const auto shapes = lightbox().get_shapes();
  ASSERT_FALSE(shapes.empty());
  const Eigen::VectorXd drawn = shapes[0]->get_particles().get_combined_global_particles();
  const Eigen::VectorXd expected =
      window()
          .session()
          ->get_shape_model()
          .get_multi_level_shape_points(0, analysis().get_pca_value(), ShapeModel::Within)
          .get_combined_global_particles();
  EXPECT_TRUE(drawn.isApprox(expected, 1e-9));
}

}  // namespace
}  // namespace zorvane
