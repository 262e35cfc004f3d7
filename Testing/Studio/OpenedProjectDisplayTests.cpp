// What the viewer controls show once a project is opened, changed, groomed or optimized:
// the alignment combo, the glyph and opacity popups, the feature row, the view combo and
// the grid's scroll bar follow the project the window holds.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest/QtTest>
#include <QVTKOpenGLNativeWidget.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Analysis/AnalysisTool.h"
#include "Data/DataTool.h"
#include "Groom/GroomTool.h"
#include "Interface/CustomSlider.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Analyze/Shape.h"
#include "Visualization/Viewer.h"
#include "Quillnet/QuillnetTool.h"
#include "Studio/EventLoopWait.h"
#include "Studio/ProjectWindowFixture.h"
#include "Studio/QuillnetProjects.h"
#include "Studio/StudioHarness.h"
#include "Studio/ViewerWindow.h"
#include "Studio/WindowHarness.h"

namespace zorvane {
namespace {

QStringList items(QComboBox* combo) {
  QStringList texts;
  for (int i = 0; i < combo->count(); i++) {
    texts << combo->itemText(i);
  }
  return texts;
}

template <class T>
QStringList texts(QWidget* popup) {
  QStringList result;
  for (T* widget : popup->findChildren<T*>(QString(), Qt::FindDirectChildrenOnly)) {
    result << widget->text();
  }
  return result;
}

//! Whether what `renderer` shows is framed by its camera: its bounds, projected, lie
//! inside the viewport and span at least a third of its width or height.
bool framedWhole(vtkRenderer* renderer) {
  double bounds[6];
  renderer->ComputeVisiblePropBounds(bounds);
  if (bounds[0] > bounds[1]) {
    return false;
  }
  double viewport[4];
  renderer->GetViewport(viewport);
  const int* size = renderer->GetRenderWindow()->GetSize();
  const double left = viewport[0] * size[0], right = viewport[2] * size[0];
  const double bottom = viewport[1] * size[1], top = viewport[3] * size[1];
  double low[2] = {1e300, 1e300}, high[2] = {-1e300, -1e300};
  for (int corner = 0; corner < 8; corner++) {
    const auto display = test::world_to_display(
        renderer, {bounds[corner & 1], bounds[2 + ((corner >> 1) & 1)], bounds[4 + ((corner >> 2) & 1)]});
    for (int c = 0; c < 2; c++) {
      low[c] = std::min(low[c], display[c]);
      high[c] = std::max(high[c], display[c]);
    }
  }
  const bool inside = low[0] >= left - 1 && high[0] <= right + 1 && low[1] >= bottom - 1 && high[1] <= top + 1;
  return inside && (high[0] - low[0] >= (right - left) / 3 || high[1] - low[1] >= (top - bottom) / 3);
}

class OpenedProjectDisplay : public test::ShownProjectWindowTest {
 protected:
  //! `count` subjects whose original meshes are spheres with the point field "thickness",
  //! saved as `name` with `studio` as the project's "studio" parameters.
  QString save_spheres(const std::string& name, int count, const StringMap& studio) {
    const QStringList files = test::writeSpheres(dir_.path(), count);
    std::vector<std::shared_ptr<Subject>> subjects;
    for (const QString& file : files) {
      auto subject = std::make_shared<Subject>();
      subject->set_display_name(QFileInfo(file).baseName().toStdString());
      subject->set_number_of_domains(1);
      subject->set_original_filenames({QFileInfo(file).fileName().toStdString()});
      subjects.push_back(subject);
    }
    Project project;
    project.set_subjects(subjects);
    Parameters parameters;
    parameters.set_map(studio);
    project.set_parameters("studio", parameters);
    EXPECT_TRUE(project.save(dir_.file(name)));
    return path(name);
  }

  QWidget* popup(const char* button) { return test::popupWidget(child<QToolButton>(button)); }
  Visualizer& visualizer() { return DisplayTestAccess::visualizer(window()); }
  std::vector<bool> view_entries() {
    return {window().is_view_combo_item_enabled(0), window().is_view_combo_item_enabled(1),
            window().is_view_combo_item_enabled(2)};
  }
};

// An open that replaced a project drew the grid about twenty times: laid out for the empty
// session in between, at steps of the panels' restore, and again for each surface that
// arrived. It draws once, when every tile shows its complete surface.
TEST_F(OpenedProjectDisplay, AnOpenThatReplacesAProjectDrawsTheGridOnceComplete) {
  const QString four = save_spheres("four.zvproj", 4, {});
  const QString six = save_spheres("six.zvproj", 6, {});
  window().open_project(four);
  ASSERT_TRUE(test::waitForTiles(window()));
  vtkRenderWindow* render_window = DisplayTestAccess::lightbox(window()).get_render_window();
  for (const QString& file : {six, four}) {
    SCOPED_TRACE(file.toStdString());
    std::vector<bool> complete;
    test::RenderCount renders(render_window, [&] { complete.push_back(test::tilesShowCompleteMeshes(window())); });
    window().open_project(file);
    ASSERT_TRUE(test::waitFor([&] { return !complete.empty() && complete.back(); }, 30000));
    // Nothing is drawn again once the tiles are complete.
    QTest::qWait(300);
    EXPECT_EQ(complete, std::vector<bool>{true});
  }
}

TEST_F(OpenedProjectDisplay, ControlBarOffersTheOpenedProjectsDomains) {
  struct Case {
    int domains;
    bool alignment_shown;
    QStringList alignment, shows, opacity_labels;
  };
  const std::vector<Case> cases = {
      {2, true, {"Global", "domain0", "domain1"}, {"Show domain0", "Show domain1"},
       {"domain0 opacity: ", "domain1 opacity: "}},
      {1, false, {"Global", "domain0"}, {}, {"Opacity"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.domains);
    auto study = two_subjects();
    study.domains = c.domains;
    open_by_menu(save_study(study, "domains" + std::to_string(c.domains) + ".zvproj"));
    ASSERT_EQ(window().session()->get_num_shapes(), 2);

    auto* alignment = child<QComboBox>("alignment_combo");
    EXPECT_EQ(alignment->isVisibleTo(&window()), c.alignment_shown);
    EXPECT_EQ(items(alignment), c.alignment);

    QWidget* glyphs = popup("glyphs_visible_button");
    ASSERT_NE(glyphs, nullptr);
    QStringList shows = texts<QCheckBox>(glyphs);
    shows.removeAll("Auto");
    shows.removeAll("Scale arrows");
    EXPECT_EQ(shows, c.shows);
    for (QCheckBox* box : glyphs->findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (box->text().startsWith("Show ")) {
        EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
      }
    }
    // "Auto" is on: the size follows the opened project's automatic glyph size.
    const double automatic = window().session()->get_auto_glyph_size();
    ASSERT_GT(automatic, 0.0);
    auto sliders = glyphs->findChildren<CustomSlider*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(sliders.size(), 2);
    EXPECT_EQ(sliders[0]->value(), static_cast<int>(automatic * 10.0));
    EXPECT_FALSE(sliders[0]->isEnabled());
    EXPECT_EQ(texts<QLabel>(glyphs).value(1), QString::number(static_cast<int>(automatic * 10.0) / 10.0, 'g', 6));

    QWidget* opacity = popup("surface_visible_button");
    ASSERT_NE(opacity, nullptr);
    EXPECT_EQ(texts<QLabel>(opacity), c.opacity_labels);
  }
}

TEST_F(OpenedProjectDisplay, FeatureRowAndGridFollowTheOpenedProject) {
  struct Case {
    const char* name;
    int subjects;
    std::string stored_feature;
    QString shown;
    std::string drawn;
    bool scrolls;
  };
  const std::vector<Case> cases = {
      {"three.zvproj", 3, "thickness", "thickness", "thickness", false},
      // A stored feature the meshes do not have draws none.
      {"twenty.zvproj", 20, "density", "-none-", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_by_menu(save_spheres(c.name, c.subjects, {{"feature_map", c.stored_feature}}));
    ASSERT_EQ(window().session()->get_num_shapes(), c.subjects);

    auto* features = child<QComboBox>("features");
    EXPECT_EQ(items(features), (QStringList{"-none-", "thickness", "Normals"}));
    EXPECT_EQ(features->currentText(), c.shown);
    EXPECT_TRUE(child<QWidget>("feature_widget")->isVisibleTo(&window()));
    EXPECT_EQ(visualizer().get_feature_map(), c.drawn);
    EXPECT_TRUE(child<QWidget>("image_widget")->isHidden());

    auto* scroll = child<QScrollBar>("vertical_scroll_bar");
    EXPECT_EQ(scroll->isEnabled(), c.scrolls);
    EXPECT_EQ(scroll->maximum(), c.scrolls ? 1 : 0);
    if (c.scrolls) {
      EXPECT_EQ(scroll->pageStep(), 4);
    }
  }
}

// The stored view of a project that the tool it opens in does not offer falls back to
// one it does (the rules themselves: WindowRulesTests.cpp).
TEST_F(OpenedProjectDisplay, ViewComboFollowsTheOpenedProjectsData) {
  // Reconstructed meshes are offered only in the analysis tool: the stored view falls back.
  open_by_menu(save_study(two_subjects(), "data.zvproj", {{"view_state", "Reconstructed"}}));
  EXPECT_EQ(view_entries(), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(child<QComboBox>("view_mode_combobox")->currentText().toStdString(), "Groomed");
  EXPECT_EQ(window().session()->get_display_mode(), DisplayMode::Groomed);
}

// Shapes that reach the project by another way than the import (the data panel, a
// script) refresh the view combo and the feature row.
TEST_F(OpenedProjectDisplay, AProjectChangeRefreshesTheViewControls) {
  ASSERT_EQ(items(child<QComboBox>("features")), QStringList{"-none-"});
  EXPECT_FALSE(window().is_view_combo_item_enabled(0));
  const QStringList files = test::writeSpheres(dir_.path(), 2);
  std::vector<std::string> names{files[0].toStdString(), files[1].toStdString()};
  window().session()->load_original_files(names);
  EXPECT_EQ(items(child<QComboBox>("features")), (QStringList{"-none-", "thickness", "Normals"}));
  EXPECT_EQ(view_entries(), (std::vector<bool>{true, false, false}));
}

// A cache clear (the preferences window's button) rebuilds meshes; it leaves the grid showing what it
// showed.
TEST_F(OpenedProjectDisplay, ClearingTheCacheKeepsTheShownShapes) {
  open_by_menu(save_study(two_subjects(), "cache.zvproj"));
  auto& lightbox = DisplayTestAccess::lightbox(window());
  ASSERT_EQ(lightbox.get_shapes().size(), 2u);
  window().handle_clear_cache();
  EXPECT_EQ(lightbox.get_shapes().size(), 2u);
  EXPECT_EQ(lightbox.get_shapes()[0], window().session()->get_shapes()[0]);

  // In the analysis panel's principal-mode view the mode shape is drawn again.
  action("action_analysis_mode")->trigger();
  DisplayTestAccess::analysis_tool(window()).set_analysis_mode(AnalysisTool::MODE_PCA_C);
  ASSERT_EQ(lightbox.get_shapes().size(), 1u);
  const auto before = lightbox.get_shapes()[0];
  window().handle_clear_cache();
  ASSERT_EQ(lightbox.get_shapes().size(), 1u);
  EXPECT_NE(lightbox.get_shapes()[0], before);
}

// The window follows the session's announcements through one apply path: a change of what
// the surfaces show refills the tiles and draws the grid once; an edit the visualizer
// follows by itself (a subject's name) does not refill them.
TEST_F(OpenedProjectDisplay, AnnouncedChangesRefillTheTilesAsTheirKindAsks) {
  open_by_menu(save_study(two_subjects(), "announced.zvproj"));
  ASSERT_TRUE(test::waitForTiles(window(), 20000));
  vtkRenderWindow* render_window = window().findChild<QVTKOpenGLNativeWidget*>("qvtkWidget")->renderWindow();
  auto& lightbox = DisplayTestAccess::lightbox(window());
  const auto viewer = lightbox.get_viewers()[0];
  const auto shown = viewer->get_meshes();
  {
    test::RenderCount renders(render_window);
    { Session::Edit edit(*window().session(), SessionChange::surfaces); }
    ASSERT_TRUE(test::waitForTiles(window(), 20000));
    QTest::qWait(300);
    EXPECT_EQ(renders.count, 1);
  }
  {
    test::RenderCount renders(render_window);
    { Session::Edit edit(*window().session(), SessionChange::annotations); }
    QTest::qWait(300);
    EXPECT_LE(renders.count, 1);
    EXPECT_EQ(lightbox.get_viewers()[0], viewer);
  }
}

// A mode switch, a groom's result and a feature-map change each draw the grid once: the
// steps of each are held and drawn together, with the surfaces they show.
TEST_F(OpenedProjectDisplay, EachActionDrawsTheGridOnce) {
  vtkRenderWindow* render_window = window().findChild<QVTKOpenGLNativeWidget*>("qvtkWidget")->renderWindow();
  {
    // The open itself: the panels, the layout and the tiles are set up unseen, and the
    // grid is drawn once they are all there.
    const QString project = save_spheres("actions.zvproj", 4, {});
    test::RenderCount renders(render_window);
    open_by_menu(project);
    ASSERT_TRUE(test::waitForTiles(window(), 20000));
    QTest::qWait(300);
    EXPECT_EQ(renders.count, 1) << "open";
  }
  auto* features = child<QComboBox>("features");
  const std::vector<std::pair<std::string, std::function<void()>>> actions = {
      {"groom mode", [&] { action("action_groom_mode")->trigger(); }},
      {"groom result", [&] { Q_EMIT window().findChild<GroomTool*>()->groom_complete(); }},
      {"data mode", [&] { action("action_import_mode")->trigger(); }},
      {"feature map", [&] { features->setCurrentIndex(features->findText("thickness")); }},
  };
  for (const auto& [name, act] : actions) {
    test::RenderCount renders(render_window);
    act();
    ASSERT_TRUE(test::waitForTiles(window(), 20000)) << name;
    QTest::qWait(300);
    // This project's groom result brings no groomed files: the view it shows stays, and is
    // drawn at most once.
    if (name == "groom result") {
      EXPECT_LE(renders.count, 1) << name;
    } else {
      EXPECT_EQ(renders.count, 1) << name;
    }
  }
}

// What the session announces reaches the window through its one apply path: a change made
// through the session alone (no window slot in between) shows as a person would see it.
TEST_F(OpenedProjectDisplay, EachAnnouncedKindReachesTheWindow) {
  auto dock_title = [&] { return window().findChild<QDockWidget*>("controlsDock")->windowTitle().toStdString(); };
  auto* combo = child<QComboBox>("view_mode_combobox");
  auto& lightbox = DisplayTestAccess::lightbox(window());
  // The network tool has a table of the same name: take the Data tool's.
  auto data_table = [&] { return window().findChild<DataTool*>()->findChild<QTableWidget*>("table"); };
  struct Case {
    const char* kind;
    std::function<void(Session&)> change;
    std::function<bool()> shown;
  };
  const std::vector<Case> cases = {
      {"tool", [](Session& s) { s.set_tool_state(Session::ANALYSIS_C); },
       [&] { return dock_title() == "Analysis" && action("action_analysis_mode")->isChecked(); }},
      {"display mode",
       [](Session& s) {
         s.set_tool_state(Session::DATA_C);
         s.set_display_mode(DisplayMode::Groomed);
       },
       [&] { return dock_title() == "Data" && combo->currentText() == "Groomed"; }},
      {"particles", [](Session& s) { s.clear_particles(); },
       [&] { return !action("action_analysis_mode")->isEnabled(); }},
      {"shapes", [](Session& s) { s.remove_shapes({1}); },
       [&] { return lightbox.get_shapes().size() == 1 && data_table()->rowCount() == 1; }},
  };
  open_by_menu(save_study(two_subjects(), "kinds.zvproj"));
  for (const auto& c : cases) {
    EXPECT_FALSE(c.shown()) << c.kind;
    c.change(*window().session());
    EXPECT_TRUE(c.shown()) << c.kind;
  }

  // The feature map, chosen through the session: the feature row and the tiles follow.
  window().prefs().set_saved();
  open_by_menu(save_spheres("feature.zvproj", 2, {}));
  auto* features = child<QComboBox>("features");
  ASSERT_EQ(features->currentText(), "-none-");
  window().session()->set_feature_map("thickness");
  EXPECT_EQ(features->currentText(), "thickness");
  EXPECT_EQ(visualizer().get_feature_map(), "thickness");
}

// The network tool shows its own shapes with their error feature as reconstructed
// meshes; the next tool shows the project again, in a view mode it offers.
TEST_F(OpenedProjectDisplay, LeavingTheNetworkToolShowsTheProjectAgain) {
  const std::string project = test::makeQuillnetProject(dir_.path(), {4});
  for (const char* example :
       {"validation_best", "validation_median", "validation_worst", "train_best", "train_median", "train_worst"}) {
    const std::string base = dir_.file(std::string("quillnet/model/examples/") + example);
    std::filesystem::create_directories(std::filesystem::path(base).parent_path());
    // The network's examples lie far from the project's shapes, and are much larger.
    std::ifstream in(dir_.file("s1_d0_local.particles"));
    std::ofstream out(base + ".particles");
    for (double x, y, z; in >> x >> y >> z;) {
      out << 40 * x + 500 << " " << 40 * y << " " << 40 * z << "\n";
    }
    std::string errors;
    for (int p = 0; p < 32; p++) {
      errors += std::to_string(p) + "\n";
    }
    test::writeFile(base + ".scalars", errors);
  }
  open_by_menu(QString::fromStdString(project));
  ASSERT_EQ(window().session()->get_num_shapes(), 4);
  auto& lightbox = DisplayTestAccess::lightbox(window());
  auto* combo = child<QComboBox>("view_mode_combobox");
  auto* feature_line = child<QLineEdit>("feature_line");
  ASSERT_TRUE(action("action_quillnet_mode")->isEnabled());

  action("action_quillnet_mode")->trigger();
  window().findChild<QuillnetTool*>()->findChild<QTabWidget*>("tab_widget")->setCurrentIndex(2);
  ASSERT_EQ(lightbox.get_shapes().size(), 6u);
  ASSERT_EQ(visualizer().get_feature_map(), "quillnet_error");
  ASSERT_FALSE(feature_line->isHidden());
  ASSERT_EQ(combo->currentText().toStdString(), "Reconstructed");
  vtkRenderWindow* render_window = window().findChild<QVTKOpenGLNativeWidget*>("qvtkWidget")->renderWindow();
  ASSERT_TRUE(test::waitForTiles(window(), 20000));
  test::save_screenshot(render_window, "network_mode");

  action("action_import_mode")->trigger();
  EXPECT_EQ(lightbox.get_shapes(), window().session()->get_shapes());
  EXPECT_NE(visualizer().get_feature_map(), "quillnet_error");
  EXPECT_TRUE(feature_line->isHidden());
  EXPECT_EQ(combo->currentText().toStdString(), "Groomed");
  EXPECT_EQ(window().session()->get_display_mode(), DisplayMode::Groomed);
  // Every tile's camera was reset for the project's shapes: each is drawn whole, at the
  // size of its tile.
  ASSERT_TRUE(test::waitForTiles(window(), 20000));
  test::save_screenshot(render_window, "data_mode_after_network");
  for (const auto& viewer : lightbox.get_viewers()) {
    if (viewer->get_shape()) {
      EXPECT_TRUE(framedWhole(viewer->get_renderer())) << viewer->get_shape()->get_display_name();
    }
  }
}

}  // namespace
}  // namespace zorvane
