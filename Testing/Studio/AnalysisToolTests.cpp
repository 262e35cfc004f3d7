/*
 * Checks the analysis panel's widgets against the session behind them: the modes and sections it
 * shows, how settings are read and stored, what the data enables, and the shapes and numbers of
 * the statistics. Apart from the new-panel test, a test fills an AnalysisSessionSpec, hands it to
 * load(), which makes a new session and resets the panel's statistics, then drives widgets by name
 * and compares them with the panel, the project or the ShapeModel. Tests that click or ask
 * isVisible() need an X server and a shown panel; the others set values directly on a panel that
 * stays unshown. Within a test the panel outlives its sessions, so steps build on what earlier
 * ones left.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSlider>

#include <vtkMatrix4x4.h>
#include <vtkTransform.h>

#include <cmath>

#include "Analyze/Shape.h"
#include "Analyze/ShapeModel.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Project/Project.h"
#include "Studio/AnalysisPanelFixture.h"
#include "Studio/WindowHarness.h"
#include "Support/LogCapture.h"
#include "Support/ShapePopulations.h"

namespace zorvane {
namespace {

using test::AnalysisSessionSpec;

// Adds nothing to the fixture but a suite name. GoogleTest builds a new fixture for each test, so
// preferences, panel and session never carry over between tests.
class AnalysisForm : public test::AnalysisPanel {};

//! How many pixels of the image have this colour (within 3 per channel).
int count_colour(const QImage& image, QColor colour) {
  int count = 0;
  for (int y = 0; y < image.height(); y++) {
    for (int x = 0; x < image.width(); x++) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) <= 3 && std::abs(c.green() - colour.green()) <= 3 &&
          std::abs(c.blue() - colour.blue()) <= 3) {
        count++;
      }
    }
  }
  return count;
}

// Loads no session, so it sees the panel's own initial state. The panel has to be on screen first,
// because isVisible() is false for a child whose window is not shown.
TEST_F(AnalysisForm, NewPanelShowsTheAnalysisSectionOnly) {
  REQUIRE_X_SERVER();
  ASSERT_TRUE(show());
  auto* tabs = child<QTabWidget>("tabWidget");
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0), "Group");
  EXPECT_EQ(tabs->tabText(1), "Samples");
  EXPECT_EQ(tabs->tabText(2), "PCA");
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_TRUE(child<QPushButton>("mean_button")->isChecked());
  // The mode is a session's: a panel without one shows none.
  EXPECT_EQ(tool_->get_analysis_mode(), "");

  EXPECT_TRUE(child<QWidget>("view_content")->isVisible());
  for (const char* name : {"metrics_content", "surface_content", "particles_content", "lda_graph", "lda_hint_label",
                           "reconstruction_options"}) {
    EXPECT_FALSE(child<QWidget>(name)->isVisible()) << name;
  }
  EXPECT_EQ(child<QLabel>("view_label")->text(), "Analysis");
  EXPECT_EQ(child<QLabel>("particles_label")->text(), "Good/Bad Particles");

  test::save_screenshot(tool_.get(), "new_panel");
  const QImage bar = test::save_screenshot(tabs->tabBar(), "new_panel_tabs");
  // A lower bound rather than an exact count, as the number of pixels painted in this blue varies
  // with font and style.
  EXPECT_GT(count_colour(bar, QColor("#3784f7")), 100);

  // A click on a collapsed header opens its section.
  click("surface_header");
  EXPECT_TRUE(child<QWidget>("surface_content")->isVisible());
}

// Drives the panel with real mouse clicks, so tabs and buttons must be laid out and exposed before
// the first step.
TEST_F(AnalysisForm, ModesFollowTheTabsAndRadioButtons) {
  REQUIRE_X_SERVER();
  AnalysisSessionSpec spec;
  spec.shapes = test::twoDomainSpheres(3, 8, 8);
  spec.domains = 2;
  load(spec);
  ASSERT_TRUE(show());
  // The spies are made after load() and show(), so notices sent while the session was being set up
  // are not counted.
  QSignalSpy views(tool_.get(), &AnalysisTool::update_view);
  QSignalSpy modes(tool_.get(), &AnalysisTool::analysis_mode_changed);

  struct Case {
    std::string step;
    std::function<void()> act;
    std::string mode;
    // sampleSpinBox, medianButton, pcaSlider, pcaAnimateCheckBox, pcaModeSpinBox enabled
    std::vector<bool> enabled;
  };
  // The order of the rows matters, since a row starts from the mode the previous one left. The
  // panel begins on the group tab, so the first click is a real change, and the last row returns
  // to "mean", which the check after the loop relies on.
  const std::vector<Case> cases = {
      {"samples tab", [&] { click_tab(1); }, "all samples", {false, false, false, false, false}},
      {"single sample", [&] { click("singleSamplesRadio"); }, "single sample", {true, true, false, false, false}},
      {"pca tab", [&] { click_tab(2); }, "pca", {false, false, true, true, true}},
      {"group tab", [&] { click_tab(0); }, "mean", {false, false, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    // Counts are taken per step because the spies keep adding up over the loop. Mode notices must
    // grow by exactly one, while view updates may come several times for one click.
    const int before = views.count();
    const int mode_changes = modes.count();
    c.act();
    EXPECT_EQ(tool_->get_analysis_mode(), c.mode);
    EXPECT_EQ(modes.count(), mode_changes + 1) << "one notice per change of mode";
    const char* names[] = {"sampleSpinBox", "medianButton", "pcaSlider", "pcaAnimateCheckBox", "pcaModeSpinBox"};
    for (size_t i = 0; i < 5; i++) {
      EXPECT_EQ(child<QWidget>(names[i])->isEnabled(), c.enabled[i]) << names[i];
    }
    EXPECT_GT(views.count(), before);
  }

  // Choosing the mode the panel shows already changes nothing.
  modes.clear();
  tool_->set_analysis_mode("mean");
  EXPECT_EQ(modes.count(), 0);

  // Two domains: the PCA tab offers the levels and starts from "Both"; the level chosen is the
  // session's and stays on the next visit.
  click_tab(2);
  EXPECT_TRUE(child<QRadioButton>("vanillaPCAButton")->isChecked());
  modes.clear();
  // Changing the level keeps the mode at "pca" but is still announced through
  // analysis_mode_changed, once.
  click("mcaLevelWithinButton");
  EXPECT_EQ(tool_->get_mca_level(), AnalysisTool::Within);
  EXPECT_EQ(modes.count(), 1);
  click_tab(0);
  click_tab(2);
  EXPECT_TRUE(child<QRadioButton>("mcaLevelWithinButton")->isChecked());
  EXPECT_EQ(tool_->get_mca_level(), AnalysisTool::Within);
  EXPECT_TRUE(child<QRadioButton>("mcaLevelBetweenButton")->isEnabled());
  // Visible only while the PCA tab is the open one, so this check has to follow the second visit
  // to it.
  EXPECT_TRUE(child<QWidget>("reference_domain_widget")->isVisible());
}

// Round trip between the widgets and the project's "analysis" parameters. Nothing here needs the
// panel to be shown, and load() is told to skip enable_actions().
TEST_F(AnalysisForm, SettingsOfTheAnalysisGroup) {
  AnalysisSessionSpec spec;
  spec.shapes = test::randomShapes(3, 12, 1);
  spec.groups = {"a", "b", "b"};
  load(spec, false);
  auto project = session_->get_project();

  // No group: the defaults, stored back in their formats.
  tool_->load_settings();
  EXPECT_EQ(child<QSpinBox>("numClusters")->value(), 3);
  EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("meshDecimation")->value(), 0.3);
  EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("maxAngle")->value(), 60.0);
  EXPECT_EQ(child<QLineEdit>("network_iterations")->text(), "10000");
  EXPECT_EQ(child<QLineEdit>("network_pvalue_of_interest")->text(), "0.05");
  EXPECT_EQ(child<QLineEdit>("network_pvalue_threshold")->text(), "0.05");
  tool_->store_settings();
  const Parameters stored = project->get_parameters("analysis");
  // Two text formats meet here: the spin boxes' decimals are stored with six places (0.3 becomes
  // "0.300000"), while the network values keep the text of their line edits.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"reconstruction_clusters", "3"},   {"reconstruction_decimation", "0.300000"},
      {"reconstruction_max_angle", "60.000000"}, {"network_iterations", "10000"},
      {"network_pvalue_of_interest", "0.05"},    {"network_pvalue_threshold", "0.05"}};
  for (const auto& [key, text] : expected) {
    EXPECT_EQ(static_cast<std::string>(stored.get(key, "missing")), text) << key;
  }

  // Stored values: general format; the current group is selected, never written.
  Parameters params = stored;
  // Seven digits are needed to show the general format: with six significant digits 1000000 turns
  // into "1e+06", whereas the default 10000 still fits and stays plain.
  params.set("network_iterations", "1000000");
  params.set("current_group", "group");
  project->set_parameters("analysis", params);
  tool_->load_settings();
  EXPECT_EQ(child<QLineEdit>("network_iterations")->text(), "1e+06");
  EXPECT_EQ(child<QComboBox>("group_box")->currentText(), "group");
  // Moves the box away from the stored choice before storing. If store_settings() wrote the box's
  // text, current_group would no longer read "group" below.
  child<QComboBox>("group_box")->setCurrentIndex(0);
  tool_->store_settings();
  EXPECT_EQ(static_cast<std::string>(project->get_parameters("analysis").get("current_group", "")), "group");
}

// Loads several sessions into one panel, so a row also proves that the states of the row before
// are replaced, such as the legacy button checked by the first and unchecked by the second.
TEST_F(AnalysisForm, EnabledStatesFollowTheData) {
  // No shapes: nothing changes.
  load(AnalysisSessionSpec(), false);
  auto* samples = child<QSpinBox>("sampleSpinBox");
  const int maximum = samples->maximum();
  tool_->enable_actions(true);
  EXPECT_EQ(samples->maximum(), maximum);
  EXPECT_TRUE(child<QRadioButton>("mesh_warping_radio_button")->isEnabled());

  struct Case {
    std::string name;
    int shapes;
    std::string groomed;
    bool distance_transform, mesh_warping, legacy_checked;
  };
  const std::vector<Case> cases = {
      {"particles only", 1, "", false, false, true},
      {"groomed meshes", 2, "vtk", false, true, false},
      {"groomed images", 2, "nrrd", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnalysisSessionSpec spec;
    spec.shapes = test::randomShapes(c.shapes, 12, 2);
    spec.groomed_extension = c.groomed;
    load(spec);
    EXPECT_EQ(child<QRadioButton>("distance_transform_radio_button")->isEnabled(), c.distance_transform);
    EXPECT_EQ(child<QRadioButton>("mesh_warping_radio_button")->isEnabled(), c.mesh_warping);
    EXPECT_EQ(child<QRadioButton>("legacy_radio_button")->isChecked(), c.legacy_checked);
    // Sample numbers count from zero: two shapes give a maximum of 1, a single shape gives 0.
    EXPECT_EQ(samples->maximum(), c.shapes - 1);
    // Network display options only with t-values.
    EXPECT_FALSE(child<QWidget>("network_analysis_display")->isEnabled());
  }

  // The good/bad check box wants exactly one flag per particle (4 here).
  tool_->update_interface();
  EXPECT_FALSE(child<QWidget>("show_good_bad")->isEnabled());
  // Three flags for four particles (12 values, three per particle) must leave the box disabled.
  // The panel looks at the flags again in update_interface(), so that call follows every change
  // here.
  session_->set_good_bad_particles({true, false, true});
  tool_->update_interface();
  EXPECT_FALSE(child<QWidget>("show_good_bad")->isEnabled());
  session_->set_good_bad_particles({true, false, true, true});
  session_->set_show_good_bad_particles(true);
  tool_->update_interface();
  EXPECT_TRUE(child<QCheckBox>("show_good_bad")->isEnabled());
  EXPECT_TRUE(child<QCheckBox>("show_good_bad")->isChecked());
}

// Compares the displayed shape with one worked out from the model's own eigenvalues and
// eigenvectors. Eigenvalues are in ascending order, so the strongest mode is the last column.
// Three shapes around their mean have at most two independent directions, hence a mode maximum of
// 2 although there are three eigenvalues.
TEST_F(AnalysisForm, StatisticsOfThreeShapes) {
  const auto population = test::twoModePopulation(3);
  AnalysisSessionSpec spec;
  spec.shapes = population.shapes;
  load(spec);
  ShapeModel& model = session_->get_shape_model();
  ASSERT_EQ(model.compute_stats(), ShapeModel::Result::Ready);
  const ParticleShapeStatistics& stats = model.get_stats();
  const auto& values = stats.Eigenvalues();
  const Eigen::MatrixXd& vectors = stats.Eigenvectors();
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(child<QSpinBox>("pcaModeSpinBox")->maximum(), 2);
  auto* slider = child<QSlider>("pcaSlider");
  auto* mode = child<QSpinBox>("pcaModeSpinBox");
  // Asks the panel for its current shape anew at each call, so it reflects the slider and mode set
  // just before.
  const auto shown = [&] { return test::combined(tool_->get_current_shape()->get_particles()); };

  // The slider at 0: the mean, with "0", the eigenvalue and "0".
  ASSERT_EQ(slider->value(), 0);
  EXPECT_TRUE(shown().isApprox(stats.Mean(), 1e-12));
  EXPECT_EQ(child<QLabel>("pcaValueLabel")->text(), "0");
  EXPECT_EQ(child<QLabel>("pcaEigenValueLabel")->text(), QString::number(values[2], 'g', 6));
  EXPECT_EQ(child<QLabel>("pcaLambdaLabel")->text(), "0");

  // Mode 0 is the last column; 10 of 20 at range 2 is one deviation: sqrt(lambda) e.
  slider->setValue(10);
  EXPECT_DOUBLE_EQ(tool_->get_pca_value(), 1.0);
  const Eigen::VectorXd moved = shown();
  EXPECT_NEAR((moved - stats.Mean() - std::sqrt(values[2]) * vectors.col(2)).norm(), 0.0, 1e-9);
  EXPECT_EQ(child<QLabel>("pcaValueLabel")->text(), "1");

  // The second mode is the last usable one, which completes the variance; the model
  // shows it for any mode past it too.
  mode->setValue(2);
  const Eigen::VectorXd second = shown();
  EXPECT_NEAR((second - stats.Mean() - std::sqrt(values[1]) * vectors.col(1)).norm(), 0.0, 1e-9);
  EXPECT_EQ(child<QLabel>("cumulative_explained_variance")->text(), "100.0%");
  EXPECT_TRUE(child<QLabel>("explained_variance")->text().endsWith("%"));
  // Mode 5 is past the end and falls back to mode 1. Equality is exact because both sides should
  // come from the same calculation.
  EXPECT_EQ(test::combined(model.get_shape_points(5, 1.0)), second);
}

// Puts three awkward populations through one panel in turn: no variance, a single shape, and
// shapes of unequal length.
TEST_F(AnalysisForm, StatisticsEdgeCases) {
  // Captures from the start, so the check for no errors after the single shape covers the
  // identical shapes as well.
  test::LogCapture log;
  const auto population = test::twoModePopulation(3);

  // Identical shapes: no variance to share out.
  AnalysisSessionSpec same;
  // Exact values: the mean of three equal shapes is that shape, without rounding.
  const Eigen::VectorXd flat = Eigen::VectorXd::Constant(12, 2.0);
  same.shapes = {flat, flat, flat};
  load(same);
  child<QSlider>("pcaSlider")->setValue(10);
  tool_->get_current_shape();
  EXPECT_EQ(child<QLabel>("explained_variance")->text(), "");
  EXPECT_EQ(child<QLabel>("cumulative_explained_variance")->text(), "");
  // isHidden() is used because the panel is never shown here: isVisible() would be false for the
  // label whether or not the panel had hidden it.
  EXPECT_FALSE(child<QLabel>("pca_no_variation_label")->isHidden());

  // One shape: its own mean, no modes, and no error. The mode's view shows the mean and says
  // that a model needs two or more shapes (it showed nothing and said nothing).
  tool_->reset_stats();
  AnalysisSessionSpec one;
  one.shapes = {population.shapes[0]};
  load(one);
  EXPECT_EQ(test::combined(tool_->get_mean_shape_points()), population.shapes[0]);
  // The model itself yields no particles for a mode of a single shape; falling back to the mean is
  // the panel's doing, as the next check shows.
  EXPECT_TRUE(session_->get_shape_model().get_shape_points(0, 1.0).get_world_particles().empty());
  EXPECT_EQ(test::combined(tool_->get_current_shape()->get_particles()), population.shapes[0]);
  EXPECT_EQ(child<QLabel>("pcaEigenValueLabel")->text(), "0");
  EXPECT_FALSE(child<QLabel>("pca_no_variation_label")->isHidden());
  EXPECT_TRUE(child<QLabel>("pca_no_variation_label")->text().startsWith("A model needs two or more shapes"));
  EXPECT_EQ(child<QSpinBox>("pcaModeSpinBox")->maximum(), 1);
  EXPECT_TRUE(log.errors().empty());

  // Unequal lengths: the error, and no statistics.
  tool_->reset_stats();
  AnalysisSessionSpec unequal;
  unequal.shapes = population.shapes;
  // Cuts the last three values, one whole particle, from the third shape and keeps the rest.
  unequal.shapes[2].conservativeResize(unequal.shapes[2].size() - 3);
  load(unequal);
  EXPECT_TRUE(tool_->get_mean_shape_points().get_world_particles().empty());
  EXPECT_FALSE(session_->get_shape_model().is_ready());
  // The whole list is compared, so a repeated message would fail the test too.
  EXPECT_EQ(log.errors(),
            std::vector<std::string>{"Inconsistency in data, particle files must contain the same number of points"});
}

TEST_F(AnalysisForm, MultiLevelShapesAndReconstructionTransforms) {
  AnalysisSessionSpec spec;
  spec.shapes = test::twoDomainSpheres(5, 6, 6);
  spec.domains = 2;
  for (int s = 0; s < 5; s++) {
    // The shape number s runs from 0 to 4 and averages 2, so the mean translations are (2, 0, 0)
    // for domain 0 and (0, 4, 0) for domain 1. Their difference is the (2, -4, 0) expected below.
    spec.groomed_transforms.push_back(
        {test::translation(s, 0, 0), test::translation(0, 2 * s, 0), test::translation(1, 1, 1)});
  }
  load(spec);

  // Between level: each domain moves by one vector.
  const Eigen::VectorXd mean = test::combined(tool_->get_mean_shape_points());
  ShapeModel& model = session_->get_shape_model();
  const Eigen::VectorXd moved = test::combined(model.get_multi_level_shape_points(0, 1.0, ShapeModel::Between));
  ASSERT_EQ(moved.size(), mean.size());
  const Eigen::VectorXd step = moved - mean;
  for (int p = 0; p < 12; p++) {
    // Particles 0 to 5 belong to domain 0 and 6 to 11 to domain 1; each is compared with the first
    // particle of its own domain.
    const int first = p < 6 ? 0 : 6;
    EXPECT_TRUE(step.segment<3>(3 * p).isApprox(step.segment<3>(3 * first), 1e-9)) << p;
  }
  // Entry 18 is where particle 6, the first of domain 1, begins. The two domains must move
  // differently, or the step would be one shift of the whole shape.
  EXPECT_GT((step.segment<3>(0) - step.segment<3>(18)).norm(), 1e-6);
  EXPECT_EQ(model.get_multi_level_shape_points(0, 1.0, ShapeModel::Within).get_world_particles().size(), 2u);
  EXPECT_TRUE(model.get_multi_level_shape_points(0, 1.0, ShapeModel::Plain).get_world_particles().empty());

  // Global alignment (the list's first item): no reconstruction transforms.
  const auto shape = session_->get_shapes()[0];
  EXPECT_TRUE(shape->get_reconstruction_transform(1)->GetMatrix()->IsIdentity());
  // Local: domain 0 identity, domain 1 identity + mean(A0 - A1) = translation (2, -4, 0).
  child<QComboBox>("reference_domain")->setCurrentIndex(1);
  EXPECT_EQ(model.compute_stats(), ShapeModel::Result::Ready);
  EXPECT_TRUE(shape->get_reconstruction_transform(0)->GetMatrix()->IsIdentity());
  vtkMatrix4x4* local = shape->get_reconstruction_transform(1)->GetMatrix();
  EXPECT_NEAR(local->GetElement(0, 3), 2.0, 1e-12);
  EXPECT_NEAR(local->GetElement(1, 3), -4.0, 1e-12);
  EXPECT_NEAR(local->GetElement(2, 3), 0.0, 1e-12);
  // The translations share an identity linear part, which cancels in the difference, so the
  // diagonal stays 1 + (1 - 1) = 1.
  EXPECT_NEAR(local->GetElement(0, 0), 1.0, 1e-12);
}

}  // namespace
}  // namespace zorvane
