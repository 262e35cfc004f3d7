// The popups of the main window's control bar: glyph size and detail with the domain
// visibilities, surface opacity, and the compare overlay.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

#include <string>
#include <vector>

#include "Analyze/Particles.h"
#include "Interface/CompareWidget.h"
#include "Interface/CustomSlider.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Studio/StudioHarness.h"
#include "Studio/ViewerWindow.h"
#include "Studio/WindowHarness.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"

namespace zorvane {
namespace {

// Searches all descendants by object name and type together, so an object with the right name but
// another class counts as missing. A miss is recorded without ending the test and null is
// returned, so callers that use the result directly depend on the name being there.
template <class T>
T* child(QObject& parent, const char* name) {
  T* found = parent.findChild<T*>(name);
  EXPECT_NE(found, nullptr) << name;
  return found;
}

//! The popup's labels, check boxes and sliders in layout order.
template <class T>
std::vector<T*> all(QWidget* popup) {
  // Only direct children are listed, so widgets nested deeper cannot shift the indices and counts
  // the tests use.
  const QList<T*> found = popup->findChildren<T*>(QString(), Qt::FindDirectChildrenOnly);
  return std::vector<T*>(found.begin(), found.end());
}

QStringList texts(const std::vector<QCheckBox*>& boxes) {
  QStringList result;
  for (QCheckBox* box : boxes) {
    result << box->text();
  }
  return result;
}

class ViewerPopupsTest : public ::testing::Test {
 protected:
  // Skipping here keeps the test body from running, and since only open() creates a window, none
  // is created without a display.
  void SetUp() override {
    if (!test::xServerReachable()) {
      GTEST_SKIP() << "no X server reachable (run under xvfb-run)";
    }
  }

  //! Builds a new window after storing the glyph preferences.
  void open(float glyph_size, bool automatic) {
    // The preferences are stored through a separate object and must be in place before the window
    // is constructed, because the popups take their starting values from them.
    Preferences prefs;
    prefs.set_glyph_size(glyph_size);
    prefs.set_glyph_auto_size(automatic);
    // The new window is built before the assignment destroys the one it replaces, so for a moment
    // both exist.
    window_ = std::make_unique<test::ShownWindow>();
  }

  // The first dereference is the unique_ptr's, the second the shown window's own operator. A test
  // must have called open() first, as the pointer is null until then.
  ZorvaneStudioApp& window() { return **window_; }
  Visualizer& visualizer() { return DisplayTestAccess::visualizer(window()); }
  QWidget* glyphPopup() { return test::popupWidget(child<QToolButton>(window(), "glyphs_visible_button")); }
  QWidget* opacityPopup() { return test::popupWidget(child<QToolButton>(window(), "surface_visible_button")); }
  CompareWidget* comparePopup() {
    return test::popupWidget<CompareWidget>(child<QToolButton>(window(), "compare"));
  }

  //! Gives the project two domains "a" and "b" and rebuilds the popups as opening does.
  void twoDomains() {
    // The names have to be set before the two rebuild calls, which lay out their rows from the
    // project's domains. Popup pointers taken earlier should be fetched again afterwards.
    window().session()->get_project()->set_domain_names({"a", "b"});
    window().create_glyph_submenu();
    window().create_iso_submenu();
  }

  // Members are destroyed in reverse order, so the window goes first, while the directory guard is
  // still in force.
  test::CurrentDirGuard cwd_;
  std::unique_ptr<test::ShownWindow> window_;
};

TEST_F(ViewerPopupsTest, GlyphPopupShowsAndStoresTheSizeInTenths) {
  // The slider counts tenths: a stored 2.5 stands at 25 and reads "2.5", 5.0 reads "5" without a
  // decimal, and 0.1 is the lowest position, 1.
  const struct {
    float stored;
    int slider;
    const char* label;
  } cases[] = {{5.0f, 50, "5"}, {2.5f, 25, "2.5"}, {0.1f, 1, "0.1"}};
  for (const auto& c : cases) {
    open(c.stored, false);
    QWidget* popup = glyphPopup();
    ASSERT_NE(popup, nullptr);
    auto sliders = all<CustomSlider>(popup);
    ASSERT_EQ(sliders.size(), 2u);
    EXPECT_EQ(sliders[0]->minimum(), 1);
    EXPECT_EQ(sliders[0]->maximum(), 100);
    EXPECT_EQ(sliders[0]->value(), c.slider) << c.stored;
    EXPECT_TRUE(sliders[0]->isEnabled());
    EXPECT_EQ(sliders[1]->maximum(), 20);
    EXPECT_EQ(sliders[1]->value(), 10);
    QStringList labels;
    for (QLabel* label : all<QLabel>(popup)) {
      labels << label->text();
    }
    // Captions and values alternate in layout order, which makes index 1 the size's value label;
    // the check after the loop reads it there.
    EXPECT_EQ(labels, (QStringList{"Glyph Size: ", c.label, "Glyph Detail: ", "10"})) << c.stored;
  }

  // This is the popup of the last window opened, standing at size 0.1. Both new values differ from
  // the current ones, as a slider reports only real changes; 37 becomes 37 / 10 = 3.7, while the
  // detail is stored unscaled.
  auto sliders = all<CustomSlider>(glyphPopup());
  sliders[0]->setValue(37);
  EXPECT_FLOAT_EQ(window().prefs().get_glyph_size(), 3.7f);
  sliders[1]->setValue(4);
  EXPECT_FLOAT_EQ(window().prefs().get_glyph_quality(), 4.0f);
  EXPECT_EQ(all<QLabel>(glyphPopup())[1]->text(), "3.7");
}

TEST_F(ViewerPopupsTest, AutoGlyphSizeFollowsTheSessionOnceItHasOne) {
  open(5.0f, false);
  auto sliders = all<CustomSlider>(glyphPopup());
  auto boxes = all<QCheckBox>(glyphPopup());
  ASSERT_EQ(texts(boxes), (QStringList{"Auto", "Scale arrows"}));
  QCheckBox* automatic = boxes[0];

  // No automatic size yet (-1): the slider keeps its value.
  ASSERT_LT(window().session()->get_auto_glyph_size(), 0.0);
  // The box starts unchecked because open() stored false, so a single click turns the automatic
  // size on.
  automatic->click();
  EXPECT_FALSE(sliders[0]->isEnabled());
  EXPECT_EQ(sliders[0]->value(), 50);
  EXPECT_TRUE(window().prefs().get_glyph_auto_size());

  Particles particles;
  // Four particles of three coordinates each: the origin and a point 12 along each axis. They give
  // the session an extent to compute a size from.
  Eigen::VectorXd points(3 * 4);
  points << 0, 0, 0, 12, 0, 0, 0, 12, 0, 0, 0, 12;
  particles.set_local_particles(0, points);
  particles.set_world_particles(0, points);
  window().session()->update_particles({particles});  // computes the automatic size on redraw
  const double size = window().session()->get_auto_glyph_size();
  ASSERT_GT(size, 0.0);
  // The session's new size reaches the slider through this call. The popup is not rebuilt, so the
  // slider pointers taken at the start still hold.
  window().handle_glyph_changed();
  // The cast drops what is left below a tenth. A size of 3.47, for instance, would put the slider
  // at 34 and the preference at 3.4, which is why the next check allows 0.1.
  EXPECT_EQ(sliders[0]->value(), static_cast<int>(size * 10.0));
  EXPECT_NEAR(window().prefs().get_glyph_size(), size, 0.1);
}

TEST_F(ViewerPopupsTest, DomainRowsAppearOnlyForSeveralDomains) {
  open(5.0f, true);
  QWidget* glyphs = glyphPopup();
  EXPECT_EQ(texts(all<QCheckBox>(glyphs)), (QStringList{"Auto", "Scale arrows"}));
  // QLabel derives from QFrame, so the frame list contains the labels too; equal counts mean that
  // there is no frame besides them.
  EXPECT_TRUE(all<QFrame>(glyphs).size() == all<QLabel>(glyphs).size());  // labels only: no separator
  window().handle_glyph_changed();
  // With a single domain the list stays empty instead of holding one true entry.
  EXPECT_TRUE(visualizer().get_domain_particle_visibilities().empty());
  auto opacity_labels = all<QLabel>(opacityPopup());
  ASSERT_EQ(opacity_labels.size(), 1u);
  EXPECT_EQ(opacity_labels[0]->text(), "Opacity");

  twoDomains();
  // The popup is fetched again because the rebuild may have replaced the widget that the earlier
  // pointer refers to.
  glyphs = glyphPopup();
  auto boxes = all<QCheckBox>(glyphs);
  EXPECT_EQ(texts(boxes), (QStringList{"Auto", "Scale arrows", "Show a", "Show b"}));
  EXPECT_TRUE(boxes[2]->isChecked() && boxes[3]->isChecked());
  EXPECT_EQ(all<QFrame>(glyphs).size(), all<QLabel>(glyphs).size() + 1);
  // Both boxes start checked, so the click hides "b"; the visibilities follow the order of the
  // domain names.
  boxes[3]->click();
  EXPECT_EQ(visualizer().get_domain_particle_visibilities(), (std::vector<bool>{true, false}));

  QStringList labels;
  for (QLabel* label : all<QLabel>(opacityPopup())) {
    labels << label->text();
  }
  EXPECT_EQ(labels, (QStringList{"a opacity: ", "b opacity: "}));
  auto sliders = all<CustomSlider>(opacityPopup());
  ASSERT_EQ(sliders.size(), 2u);
  EXPECT_EQ(sliders[0]->value(), 100);
  // Only the second domain's slider moves: 45 becomes 0.45 for "b", and "a" has to keep its full
  // 1.0.
  sliders[1]->setValue(45);
  ASSERT_EQ(visualizer().get_opacities().size(), 2u);
  EXPECT_FLOAT_EQ(visualizer().get_opacities()[0], 1.0f);
  EXPECT_FLOAT_EQ(visualizer().get_opacities()[1], 0.45f);
}

TEST_F(ViewerPopupsTest, OpacityBlendsTheSurfaceWithTheBackground) {
  open(5.0f, true);
  test::TempDir folder;
  window().import_files(test::writeSpheres(folder.path(), 1));
  window().create_iso_submenu();
  // Without this wait the screenshot could be taken before the sphere is drawn, and the middle
  // pixel would show only background.
  ASSERT_TRUE(test::waitForTiles(window()));
  vtkRenderWindow* render = DisplayTestAccess::lightbox(window()).get_render_window();
  const QImage opaque = test::save_screenshot(render, "opacity-100");

  auto sliders = all<CustomSlider>(opacityPopup());
  ASSERT_EQ(sliders.size(), 1u);
  sliders[0]->setValue(30);
  // The slider value is divided by 100, and the test stops here if the opacity did not arrive,
  // since the second picture would then prove nothing.
  ASSERT_EQ(visualizer().get_opacities(), (std::vector<float>{0.3f}));
  const QImage blended = test::save_screenshot(render, "opacity-30");

  // The middle shows the sphere, the corner the background: at 30 % the middle lies
  // between the opaque surface and the background.
  const QPoint middle(opaque.width() / 2, opaque.height() / 2);
  // The background is read three pixels from the left edge at half height, level with the sphere's
  // middle.
  const QColor background = opaque.pixelColor(3, opaque.height() / 2);
  const QColor surface = opaque.pixelColor(middle);
  const QColor mixed = blended.pixelColor(middle);
  // Sums the differences of the three channels, so the result runs from 0 for equal colours to 765
  // for black against white.
  auto distance = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
  };
  // Surface and background must be clearly apart first; otherwise a mixed colour between them
  // could not be told from either.
  ASSERT_GT(distance(surface, background), 60);
  EXPECT_LT(distance(mixed, background), distance(surface, background));
  EXPECT_GT(distance(mixed, surface), 20);
}

TEST(CompareWidget, MovesTheChoiceOffDisabledMeshKinds) {
  struct Case {
    const char* name;
    const char* checked;
    std::vector<bool> available;  // original, groomed, reconstructed, mean shape
    bool any;
    const char* expected;
  };
  const Case cases[] = {
      {"nothing available", "original", {false, false, false, true}, false, "original"},
      {"original off", "original", {false, true, true, true}, true, "groomed"},
      {"original and groomed off", "original", {false, false, true, true}, true, "reconstructed"},
      {"reconstructed off", "reconstructed", {true, true, false, true}, true, "original"},
      {"mean shape stays", "mean_shape", {true, true, true, false}, true, "mean_shape"},
      {"enabled choice stays", "groomed", {true, true, false, false}, true, "groomed"},
  };
  for (const auto& c : cases) {
    // Each case gets a new widget, so a choice moved in one case cannot carry over to the next.
    CompareWidget widget(nullptr);
    child<QRadioButton>(widget, c.checked)->setChecked(true);
    widget.set_available(DisplayMode::Original, c.available[0]);
    widget.set_available(DisplayMode::Groomed, c.available[1]);
    widget.set_available(DisplayMode::Reconstructed, c.available[2]);
    widget.set_mean_shape_available(c.available[3]);
    // In the first case only the mean shape is available and the answer is still false, so the
    // mean shape alone does not count as something to compare with.
    EXPECT_EQ(widget.check_any_available(), c.any) << c.name;
    EXPECT_TRUE(child<QRadioButton>(widget, c.expected)->isChecked()) << c.name;
  }

  CompareWidget widget(nullptr);
  EXPECT_EQ(widget.size(), QSize(470, 172));
  // The spy has to exist before the two edits, as it records only signals emitted after its
  // construction.
  QSignalSpy changed(&widget, &CompareWidget::settings_changed);
  child<QSlider>(widget, "opacity")->setValue(35);
  child<QCheckBox>(widget, "surface_distance")->setChecked(true);
  EXPECT_EQ(changed.count(), 2);
  const CompareSettings settings = widget.get_settings();
  // Nothing inside the widget was asked to enable the comparison, so the flag stays false although
  // other settings changed; in the window the control bar's button supplies it.
  EXPECT_FALSE(settings.compare_enabled_);
  EXPECT_TRUE(settings.surface_distance_mode_);
  EXPECT_TRUE(settings.original_checked_);
  EXPECT_FALSE(settings.groomed_checked_ || settings.reconstructed_checked_ || settings.mean_shape_checked_);
  EXPECT_FLOAT_EQ(settings.opacity_, 0.35f);
}

TEST_F(ViewerPopupsTest, ComparePopupFollowsTheViewModes) {
  open(5.0f, true);
  auto* compare = child<QToolButton>(window(), "compare");
  CompareWidget* popup = comparePopup();
  ASSERT_NE(popup, nullptr);
  auto* original = child<QRadioButton>(*popup, "original");
  auto* groomed = child<QRadioButton>(*popup, "groomed");

  // Original data only, shown as "Original": nothing to compare with.
  auto session = window().session();
  std::vector<Particles> none(2);
  // Two empty particle sets give the project the subjects that the loops below fill in; with no
  // subjects those loops would assign nothing.
  session->update_particles(none);
  auto subjects = session->get_project()->get_subjects();
  for (size_t i = 0; i < subjects.size(); i++) {
    subjects[i]->set_original_filenames({"s" + std::to_string(i) + ".vtk"});
  }
  // The project is updated before the window, so that the view combo is refreshed from the file
  // names just assigned.
  session->get_project()->update_subjects();
  window().update_view_combo();
  EXPECT_FALSE(compare->isChecked());
  EXPECT_FALSE(compare->isEnabled());

  // Groomed data as well, shown as "Groomed": the original is the overlay.
  for (size_t i = 0; i < subjects.size(); i++) {
    subjects[i]->set_groomed_filenames({"s" + std::to_string(i) + "_groomed.vtk"});
  }
  session->get_project()->update_subjects();
  window().update_view_combo();
  auto* view = child<QComboBox>(window(), "view_mode_combobox");
  // Index 1 is the groomed view and index 0 the original one; the kind on display is disabled in
  // the popup because it cannot be compared with itself.
  view->setCurrentIndex(1);
  EXPECT_TRUE(compare->isEnabled());
  EXPECT_FALSE(groomed->isEnabled());
  EXPECT_TRUE(original->isChecked());

  view->setCurrentIndex(0);
  EXPECT_FALSE(original->isEnabled());
  EXPECT_TRUE(groomed->isChecked());

  // The button and the popup reach the session; surface distance overrides the feature.
  compare->setChecked(true);
  child<QSlider>(*popup, "opacity")->setValue(35);
  // This is a copy, so it does not follow later changes and has to be read again after the button
  // is unchecked.
  CompareSettings settings = session->get_compare_settings();
  EXPECT_TRUE(settings.compare_enabled_);
  EXPECT_TRUE(settings.groomed_checked_);
  EXPECT_FLOAT_EQ(settings.opacity_, 0.35f);

  child<QCheckBox>(*popup, "surface_distance")->setChecked(true);
  EXPECT_TRUE(session->get_compare_settings().surface_distance_mode_);
  auto* line = child<QLineEdit>(window(), "feature_line");
  EXPECT_EQ(line->text(), "distance");
  // isVisibleTo() asks whether the widget would show if the window did, so the answer does not
  // depend on the window being on screen.
  EXPECT_TRUE(line->isVisibleTo(&window()));
  EXPECT_FALSE(child<QComboBox>(window(), "features")->isVisibleTo(&window()));
  EXPECT_TRUE(child<QWidget>(window(), "feature_widget")->isVisibleTo(&window()));

  // Unchecking keeps the popup's choices and sends the comparison off.
  compare->setChecked(false);
  settings = session->get_compare_settings();
  EXPECT_FALSE(settings.compare_enabled_);
  EXPECT_TRUE(settings.surface_distance_mode_);
  // The distance mode is still set at this point, so the line's visibility depends on the
  // comparison being enabled as well.
  EXPECT_FALSE(line->isVisibleTo(&window()));
}

}  // namespace
}  // namespace zorvane
