// What the main window's viewer grid shows and how the display controls follow the
// project: the view combo box, filling the tiles, the live particle redraw, the feature
// and image rows, the grid size and the alignment controls.
#include <gtest/gtest.h>
#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkPoints.h>
#include <vtkRenderWindow.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QThread>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Analysis/AnalysisTool.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Studio/StudioHarness.h"
#include "Studio/ViewerWindow.h"
#include "Studio/WindowHarness.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Viewer.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"

namespace zorvane {
namespace {

template <class T>
T* child(QObject& window, const char* name) {
  T* found = window.findChild<T*>(name);
  EXPECT_NE(found, nullptr) << name;
  return found;
}

std::string stored(ZorvaneStudioApp& window, const std::string& key) {
  return window.session()->parameters().get(key, "<absent>");
}

//! `count` particles on a sphere of the radius.
Eigen::VectorXd spherePoints(int count, double radius) {
  Eigen::VectorXd points(3 * count);
  for (int i = 0; i < count; i++) {
    const double z = -1.0 + 2.0 * (i + 0.5) / count;
    const double r = std::sqrt(1.0 - z * z);
    const double phi = 2.399963 * i;
    points.segment<3>(3 * i) = radius * Eigen::Vector3d(r * std::cos(phi), r * std::sin(phi), z);
  }
  return points;
}

//! `count` subjects' particles: 32 points on spheres of radius scale x (10 + subject).
std::vector<Particles> sphereParticles(int count, double scale = 1.0) {
  std::vector<Particles> particles(count);
  for (int i = 0; i < count; i++) {
    const Eigen::VectorXd points = spherePoints(32, scale * (10.0 + i));
    particles[i].set_local_particles(0, points);
    particles[i].set_world_particles(0, points);
  }
  return particles;
}

struct ProjectState {
  bool original = true;
  bool groomed = false;
  bool particles = false;
};

//! Gives the window's session `count` one-domain subjects with the named kinds of data
//! (names only: nothing is read from disk for the view controls).
void fillSession(ZorvaneStudioApp& window, const ProjectState& state, int count = 3) {
  auto session = window.session();
  session->update_particles(state.particles ? sphereParticles(count) : std::vector<Particles>(count));
  const auto subjects = session->get_project()->get_subjects();
  for (size_t i = 0; i < subjects.size(); i++) {
    const std::string stem = "subject" + std::to_string(i);
    subjects[i]->set_original_filenames(state.original ? std::vector<std::string>{stem + ".vtk"}
                                                       : std::vector<std::string>{});
    subjects[i]->set_groomed_filenames(state.groomed ? std::vector<std::string>{stem + "_groomed.vtk"}
                                                     : std::vector<std::string>{});
    subjects[i]->set_world_particle_filenames(state.particles ? std::vector<std::string>{stem + "_world.particles"}
                                                              : std::vector<std::string>{});
  }
  session->get_project()->update_subjects();
  // Once more now that the subjects name their files: the session's rules (the reconstruction
  // method among them) follow the data as it is announced.
  session->update_particles(state.particles ? sphereParticles(count) : std::vector<Particles>(count));
}

//! The window's tool, set in the session that owns it (the window follows), with the
//! analysis tool showing all samples.
void setTool(ZorvaneStudioApp& window, const std::string& tool) {
  window.session()->set_tool_state(tool);
  if (tool == Session::ANALYSIS_C) {
    DisplayTestAccess::analysis_tool(window).set_analysis_mode(AnalysisTool::MODE_ALL_SAMPLES_C);
  }
}

std::vector<bool> enabledEntries(ZorvaneStudioApp& window) {
  return {window.is_view_combo_item_enabled(0), window.is_view_combo_item_enabled(1),
          window.is_view_combo_item_enabled(2)};
}

class DisplayControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::xServerReachable()) {
      GTEST_SKIP() << "no X server reachable (run under xvfb-run)";
    }
    window_ = std::make_unique<test::ShownWindow>();
    combo_ = child<QComboBox>(**window_, "view_mode_combobox");
  }

  ZorvaneStudioApp& window() { return **window_; }
  Lightbox& lightbox() { return DisplayTestAccess::lightbox(window()); }
  Visualizer& visualizer() { return DisplayTestAccess::visualizer(window()); }

  test::CurrentDirGuard cwd_;
  std::unique_ptr<test::ShownWindow> window_;
  QComboBox* combo_ = nullptr;
};

TEST(StartUpGrid, TheGridShowsTheTilesOfTheViewersSlider) {
  REQUIRE_X_SERVER();
  test::ShownWindow shown;
  ASSERT_TRUE(shown.exposed);
  auto* slider = shown->findChild<QSlider*>("zoom_slider");
  ASSERT_NE(slider, nullptr);
  // An empty project: value 2, which stands for 2 x 2 tiles (n x n from 2 on).
  EXPECT_EQ(slider->value(), 2);
  const int n = slider->value();
  ASSERT_GE(n, 2);
  EXPECT_EQ(DisplayTestAccess::lightbox(*shown).get_viewers().size(), n * n);
  EXPECT_EQ(DisplayTestAccess::lightbox(*shown).get_num_rows_visible(), n);
}

TEST_F(DisplayControlTest, ViewComboOffersTheModesTheProjectAndToolHave) {
  ASSERT_EQ(combo_->count(), 3);
  EXPECT_EQ(combo_->itemText(0), "Original");
  EXPECT_EQ(combo_->itemText(1), "Groomed");
  EXPECT_EQ(combo_->itemText(2), "Reconstructed");

  // Which entries are offered and where an unoffered one falls back to are the rule
  // tables' (WindowRulesTests.cpp); here the window applies them: a view that is no
  // longer offered moves the combo and the session's display mode with it.

  fillSession(window(), {true, true, true});
  setTool(window(), Session::ANALYSIS_C);
  window().update_view_combo();
  EXPECT_EQ(enabledEntries(window()), (std::vector<bool>{true, true, true}));
  combo_->setCurrentIndex(2);
  ASSERT_EQ(window().session()->get_display_mode(), DisplayMode::Reconstructed);

  setTool(window(), Session::DATA_C);
  window().update_view_combo();
  EXPECT_EQ(enabledEntries(window()), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(combo_->currentIndex(), 1);
  EXPECT_EQ(window().session()->get_display_mode(), DisplayMode::Groomed);
}

TEST_F(DisplayControlTest, MeanAndPcaShowOneReconstructedTile) {
  fillSession(window(), {true, true, true});
  setTool(window(), Session::ANALYSIS_C);
  window().update_display(true);
  EXPECT_EQ(lightbox().get_shapes().size(), 3u);

  for (const std::string mode : {"mean", "pca"}) {
    DisplayTestAccess::analysis_tool(window()).set_analysis_mode(mode);
    window().update_display(false);
    EXPECT_EQ(enabledEntries(window()), (std::vector<bool>{false, false, true})) << mode;
    EXPECT_EQ(combo_->currentIndex(), 2) << mode;
    EXPECT_EQ(window().session()->get_display_mode(), DisplayMode::Reconstructed) << mode;
    EXPECT_EQ(child<QSlider>(window(), "zoom_slider")->value(), 0) << mode;
    EXPECT_EQ(lightbox().get_viewers().size(), 1) << mode;
    EXPECT_EQ(lightbox().get_shapes().size(), 1u) << mode;
  }
}

TEST_F(DisplayControlTest, OnlyAForcedUpdateOrANewModeRefillsTheTiles) {
  fillSession(window(), {true, false, true});
  window().update_display(true);
  ASSERT_EQ(lightbox().get_shapes().size(), 3u);

  visualizer().clear_viewers();
  window().update_display(false);
  EXPECT_TRUE(lightbox().get_shapes().empty());
  window().update_display(true);
  EXPECT_EQ(lightbox().get_shapes().size(), 3u);

  // While the PCA animation runs, the panels' display signals refill nothing.
  auto* animate = DisplayTestAccess::analysis_tool(window()).findChild<QCheckBox*>("pcaAnimateCheckBox");
  ASSERT_NE(animate, nullptr);
  animate->setChecked(true);
  visualizer().clear_viewers();
  window().handle_display_setting_changed();
  EXPECT_TRUE(lightbox().get_shapes().empty());
  animate->setChecked(false);
  window().handle_display_setting_changed();
  EXPECT_EQ(lightbox().get_shapes().size(), 3u);
}

TEST_F(DisplayControlTest, ANewMeshRedisplaysTheMeanOnlyWithAFeatureMap) {
  fillSession(window(), {true, false, true});
  setTool(window(), Session::ANALYSIS_C);
  DisplayTestAccess::analysis_tool(window()).set_analysis_mode("mean");
  window().update_display(true);
  ASSERT_EQ(lightbox().get_shapes().size(), 1u);

  const auto shown = lightbox().get_shapes()[0];
  visualizer().set_feature_map("");
  window().handle_new_mesh();
  EXPECT_EQ(lightbox().get_shapes()[0], shown);

  visualizer().set_feature_map("thickness");
  window().handle_new_mesh();
  EXPECT_NE(lightbox().get_shapes()[0], shown);
}

//! Waits until the window's next particle change is drawn at once.
void waitOutPacer(ZorvaneStudioApp& window) {
  const RedrawPacer& pacer = DisplayTestAccess::points_pacer(window);
  const qint64 spacing = std::max<qint64>(pacer.interval(), pacer.last_draw_duration() + 100);
  QThread::msleep(static_cast<unsigned long>(spacing + 20));
}

//! The first tile's glyph centres.
std::vector<double> shownGlyphs(Lightbox& lightbox) {
  std::vector<double> shown;
  vtkPoints* points = lightbox.get_viewers()[0]->get_glyph_points();
  for (vtkIdType i = 0; points && i < points->GetNumberOfPoints(); i++) {
    const double* p = points->GetPoint(i);
    shown.insert(shown.end(), p, p + 3);
  }
  return shown;
}

TEST_F(DisplayControlTest, LiveParticleRedrawsArePacedAndTheLastIsAlwaysDrawn) {
  auto& prefs = window().prefs();
  prefs.set_glyph_auto_size(true);
  window().create_glyph_submenu();
  // No redraw yet: the first change always draws at once.
  EXPECT_EQ(DisplayTestAccess::last_redraw_start(window()), -1);
  fillSession(window(), {true, false, true});  // delivers points_changed
  const qint64 first = DisplayTestAccess::last_redraw_start(window());
  EXPECT_GE(first, 0);
  EXPECT_GE(DisplayTestAccess::last_render(window()), 0);
  auto& pacer = DisplayTestAccess::points_pacer(window());
  EXPECT_FALSE(pacer.pending());

  // Two frames of a run at once: neither is drawn now, and one redraw at the end of the
  // wait shows the newer, with nothing else asking for it.
  window().session()->show_run_particles(sphereParticles(3, 1.02));
  const std::vector<Particles> newest = sphereParticles(3, 1.04);
  window().session()->show_run_particles(newest);
  EXPECT_EQ(DisplayTestAccess::last_redraw_start(window()), first);
  EXPECT_TRUE(pacer.pending());
  QTRY_VERIFY_WITH_TIMEOUT(!pacer.pending(), 5000);
  const qint64 second = DisplayTestAccess::last_redraw_start(window());
  EXPECT_GE(second - first, pacer.interval() - 2);  // timers may fire a millisecond early
  const Eigen::VectorXd expected = newest[0].get_combined_local_particles();
  const std::vector<double> shown = shownGlyphs(lightbox());
  ASSERT_EQ(shown.size(), static_cast<size_t>(expected.size()));
  for (size_t i = 0; i < shown.size(); i++) {
    ASSERT_NEAR(shown[i], expected[static_cast<Eigen::Index>(i)], 1e-6) << i;
  }

  // After a quiet spell a change is drawn at once.
  waitOutPacer(window());
  window().handle_points_changed();
  EXPECT_GT(DisplayTestAccess::last_redraw_start(window()), second);
  EXPECT_FALSE(pacer.pending());

  // The glyph size in use matches the automatic size: the glyph settings are not touched
  // (the stored size would follow the slider otherwise).
  const double automatic = window().session()->update_auto_glyph_size();
  ASSERT_GT(automatic, 0.0);
  visualizer().update_viewer_properties();
  prefs.set_glyph_size(7.7f);
  waitOutPacer(window());
  window().handle_points_changed();
  EXPECT_FLOAT_EQ(prefs.get_glyph_size(), 7.7f);

  // Particles twice as far apart drift the automatic size by far more than 10 percent:
  // the glyphs are rebuilt and the stored size follows the automatic one.
  const std::vector<Particles> spread = sphereParticles(3, 2.0);
  waitOutPacer(window());
  window().session()->update_particles(spread);
  const double grown = window().session()->get_auto_glyph_size();
  EXPECT_GT(grown, 1.5 * automatic);
  EXPECT_NEAR(prefs.get_glyph_size(), grown, 0.1);
  EXPECT_NEAR(visualizer().get_current_glyph_size(), grown, 1e-9);
}

// A drift of the automatic glyph size passes through new glyph sizes, a refill and the
// layout, each of which redraws the grid: the grid is drawn once, by the particle redraw.
TEST_F(DisplayControlTest, AGlyphRebuildDrawsTheGridOnce) {
  window().prefs().set_glyph_auto_size(true);
  window().create_glyph_submenu();
  fillSession(window(), {true, false, true});
  ASSERT_TRUE(test::waitForTiles(window()));
  int renders = 0;
  auto counter = vtkSmartPointer<vtkCallbackCommand>::New();
  counter->SetClientData(&renders);
  counter->SetCallback([](vtkObject*, unsigned long, void* count, void*) { ++*static_cast<int*>(count); });
  lightbox().get_render_window()->AddObserver(vtkCommand::StartEvent, counter);

  const std::vector<Particles> spread = sphereParticles(3, 2.0);
  waitOutPacer(window());
  window().session()->update_particles(spread);
  EXPECT_NEAR(visualizer().get_current_glyph_size(), window().session()->get_auto_glyph_size(), 1e-9);
  EXPECT_NEAR(window().prefs().get_glyph_size(), window().session()->get_auto_glyph_size(), 0.1);
  EXPECT_EQ(renders, 1);

  // A change in the popup draws once as well.
  renders = 0;
  window().findChild<QToolButton*>("glyphs_visible_button")->click();
  EXPECT_EQ(renders, 1);
}

TEST_F(DisplayControlTest, FeatureRowStoresOnlyRealChoices) {
  test::TempDir folder;
  window().import_files(test::writeSpheres(folder.path(), 2));
  auto* features = child<QComboBox>(window(), "features");
  ASSERT_GE(features->count(), 2);
  EXPECT_EQ(features->itemText(0), "-none-");
  EXPECT_GE(features->findText("thickness"), 1);
  EXPECT_TRUE(child<QWidget>(window(), "feature_widget")->isVisibleTo(&window()));

  // Choosing the feature in effect stores nothing and redraws nothing.
  ASSERT_EQ(window().get_feature_map(), "thickness");
  visualizer().clear_viewers();
  window().set_feature_map("thickness");
  EXPECT_TRUE(lightbox().get_shapes().empty());
  features->setCurrentIndex(0);
  EXPECT_EQ(stored(window(), "feature_map"), "-none-");
  EXPECT_EQ(window().get_feature_map(), "");
  EXPECT_EQ(lightbox().get_shapes().size(), 2u);
  EXPECT_EQ(visualizer().get_feature_map(), "");

  // A stored name the project does not have counts as none.
  window().session()->parameters().set("feature_map", "density");
  EXPECT_EQ(window().get_feature_map(), "");

  // While loading, "Uniform Scale" changes nothing.
  auto* uniform = child<QCheckBox>(window(), "feature_uniform_scale");
  ASSERT_TRUE(uniform->isChecked());
  window().session()->set_loading(true);
  uniform->setChecked(false);
  window().session()->set_loading(false);
  EXPECT_TRUE(window().get_feature_uniform_scale());
  uniform->setChecked(true);
  uniform->setChecked(false);
  EXPECT_FALSE(window().get_feature_uniform_scale());
  EXPECT_FALSE(visualizer().get_uniform_feature_range());
}

TEST_F(DisplayControlTest, TurningAutoScaleOffStartsFromTheDataRangeOnce) {
  auto* automatic = child<QCheckBox>(window(), "feature_auto_scale");
  auto* min = child<QDoubleSpinBox>(window(), "feature_min");
  auto* max = child<QDoubleSpinBox>(window(), "feature_max");
  ASSERT_TRUE(automatic->isChecked());
  EXPECT_FALSE(min->isEnabled());

  visualizer().update_feature_range(-3.0, 7.0);
  automatic->setChecked(false);
  EXPECT_TRUE(min->isEnabled());
  EXPECT_DOUBLE_EQ(min->value(), -3.0);
  EXPECT_DOUBLE_EQ(max->value(), 7.0);
  EXPECT_DOUBLE_EQ(window().session()->get_feature_range_min(), -3.0);
  EXPECT_DOUBLE_EQ(window().session()->get_feature_range_max(), 7.0);
  EXPECT_FALSE(window().session()->get_feature_auto_scale());

  // A manual range once stored is kept.
  max->setValue(2.0);
  automatic->setChecked(true);
  EXPECT_FALSE(max->isEnabled());
  visualizer().update_feature_range(-5.0, 9.0);
  automatic->setChecked(false);
  EXPECT_DOUBLE_EQ(min->value(), -3.0);
  EXPECT_DOUBLE_EQ(max->value(), 2.0);
  EXPECT_DOUBLE_EQ(window().session()->get_feature_range_max(), 2.0);
}

TEST_F(DisplayControlTest, ImageRowListsImagesWithoutTheirPrefix) {
  auto* row = child<QWidget>(window(), "image_widget");
  window().update_table();
  EXPECT_FALSE(row->isVisibleTo(&window()));
  EXPECT_EQ(window().session()->get_image_name(), "-none-");

  fillSession(window(), {true, false, false}, 2);
  for (const auto& subject : window().session()->get_project()->get_subjects()) {
    subject->set_feature_filenames({{"feature_density", "density.nrrd"}});
  }
  window().session()->get_project()->update_subjects();
  window().update_table();
  EXPECT_TRUE(row->isVisibleTo(&window()));
  auto* images = child<QComboBox>(window(), "image_combo_");
  ASSERT_EQ(images->count(), 2);
  EXPECT_EQ(images->itemText(0), "-none-");
  EXPECT_EQ(images->itemText(1), "density");
  EXPECT_EQ(images->currentText(), "-none-");

  images->setCurrentIndex(1);
  EXPECT_EQ(window().session()->get_image_name(), "density");
  // Refreshing with the same names keeps the choice.
  window().update_table();
  EXPECT_EQ(images->currentText(), "density");
  EXPECT_EQ(window().session()->get_image_name(), "density");
}

TEST_F(DisplayControlTest, FeatureMapColoursTheSurfaceByItsValues) {
  test::TempDir folder;
  window().import_files(test::writeSpheres(folder.path(), 1));
  ASSERT_EQ(window().get_feature_map(), "thickness");
  ASSERT_TRUE(test::waitForTiles(window()));
  // Looking along z the field runs from the rim (0) to the middle (radius): sideways views
  // show it as a gradient from one side to the other.
  const QImage shot = test::save_screenshot(lightbox().get_render_window(), "feature-thickness");
  std::vector<int> hues;
  for (int y = 0; y < shot.height(); y += 3) {
    for (int x = 0; x < shot.width(); x += 3) {
      const QColor color = shot.pixelColor(x, y);
      if (color.hsvSaturation() > 80 && color.value() > 60) {
        hues.push_back(color.hsvHue());
      }
    }
  }
  ASSERT_GT(hues.size(), 100u);
  const auto [lowest, highest] = std::minmax_element(hues.begin(), hues.end());
  EXPECT_GT(*highest - *lowest, 60);
}

TEST_F(DisplayControlTest, ZoomSetsTheGridAndNothingBeforeTheRenderWindow) {
  fillSession(window(), {true, false, false}, 3);
  window().update_display(true);
  auto* zoom = child<QSlider>(window(), "zoom_slider");
  zoom->setValue(1);
  EXPECT_EQ(lightbox().get_viewers().size(), 2);
  EXPECT_EQ(lightbox().get_num_rows_visible(), 1);
  EXPECT_EQ(lightbox().get_num_rows(), 2);
  auto* bar = child<QScrollBar>(window(), "vertical_scroll_bar");
  EXPECT_TRUE(bar->isEnabled());
  EXPECT_EQ(bar->maximum(), 1);
  zoom->setValue(5);
  EXPECT_EQ(lightbox().get_viewers().size(), 25);
  EXPECT_FALSE(bar->isEnabled());

  ZorvaneStudioApp detached;  // no render window
  const int tiles = DisplayTestAccess::lightbox(detached).get_viewers().size();
  child<QSlider>(detached, "zoom_slider")->setValue(1);
  EXPECT_EQ(DisplayTestAccess::lightbox(detached).get_viewers().size(), tiles);
}

TEST_F(DisplayControlTest, AlignmentComboOffersTheDomainsOfMultiDomainProjects) {
  auto* combo = child<QComboBox>(window(), "alignment_combo");
  window().update_alignment_options();
  window().handle_alignment_changed();
  EXPECT_FALSE(combo->isVisibleTo(&window()));
  EXPECT_EQ(visualizer().get_alignment_domain(), -1);

  window().session()->get_project()->set_domain_names({"a", "b"});
  window().update_alignment_options();
  ASSERT_TRUE(combo->isVisibleTo(&window()));
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0), "Global");
  EXPECT_EQ(combo->itemText(1), "a");
  EXPECT_EQ(combo->itemText(2), "b");
  for (int index : {2, 1, 0}) {
    combo->setCurrentIndex(index);
    EXPECT_EQ(visualizer().get_alignment_domain(), index - 1);
  }

  // The analysis tool aligns globally.
  combo->setCurrentIndex(2);
  setTool(window(), Session::ANALYSIS_C);
  window().update_alignment_options();
  window().handle_alignment_changed();
  EXPECT_FALSE(combo->isVisibleTo(&window()));
  EXPECT_EQ(visualizer().get_alignment_domain(), -1);
}

TEST_F(DisplayControlTest, UncheckingAlignIsRemembered) {
  auto* align = child<QCheckBox>(window(), "center_checkbox");
  ASSERT_TRUE(align->isChecked());
  align->setChecked(false);
  EXPECT_FALSE(visualizer().get_center());
  EXPECT_FALSE(Preferences().get_center_checked());
  ZorvaneStudioApp next;
  EXPECT_FALSE(child<QCheckBox>(next, "center_checkbox")->isChecked());
}

}  // namespace
}  // namespace zorvane
