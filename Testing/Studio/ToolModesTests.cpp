#include <gtest/gtest.h>

#include <vtkCamera.h>
#include <vtkRenderer.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QMenu>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Analysis/AnalysisTool.h"
#include "Analyze/MeshGenerator.h"
#include "Analyze/MeshManager.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/SurfaceReconstructor.h"
#include "Data/DataTool.h"
#include "Groom/GroomTool.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Optimize/OptimizeTool.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Quillnet/QuillnetTool.h"
#include "Studio/ProjectWindowFixture.h"
#include "Studio/StudioHarness.h"
#include "Studio/ViewerWindow.h"
#include "Support/EllipsoidPopulation.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"

namespace zorvane {
namespace {

class ToolModes : public test::ProjectWindowTest {
 protected:
  //! Shows the window with its render window, so that the grid lays its tiles out.
  bool show_window() {
    window().initialize_vtk();
    window().resize(1100, 800);
    window().show();
    return QTest::qWaitForWindowExposed(&window());
  }
  //! The camera the tiles share.
  vtkCamera* camera() {
    return DisplayTestAccess::lightbox(window()).get_viewers().at(0)->get_renderer()->GetActiveCamera();
  }
  QWidget* page() { return child<QStackedWidget>("stacked_widget")->currentWidget(); }
  QString dock_title() { return child<QDockWidget>("controlsDock")->windowTitle(); }
  //! A legacy light project over the study's world particle files.
  QString save_light_project(const test::AnalysisStudy& study, const std::string& name) {
    test::makeAnalysisProject(dir_.path(), study);
    std::string files;
    for (int s = 0; s < study.subjects; s++) {
      files += "s" + std::to_string(s) + "_d0_world.particles ";
    }
    test::writeFile(dir_.file(name), "<point_files>" + files + "</point_files>\n");
    return path(name);
  }
};

// The enabling rules are tables of their own (WindowRulesTests.cpp); here the window
// gathers the facts and applies the result: two projects that differ in every fact.
TEST_F(ToolModes, ActionStatesFollowTheProject) {
  auto no_particles = two_subjects();
  no_particles.particle_files = false;
  save_study(no_particles, "no_particles.zvproj");
  save_light_project(two_subjects(), "legacy.xml");

  struct Case {
    const char* project;
    bool save, groom_optimize, analyze;
  };
  for (const Case& c : {Case{"legacy.xml", false, false, true}, Case{"no_particles.zvproj", true, true, false}}) {
    SCOPED_TRACE(c.project);
    window().open_project(path(c.project));
    EXPECT_EQ(action("action_save_project")->isEnabled(), c.save);
    EXPECT_TRUE(child<QMenu>("menu_save_project_as")->isEnabled());
    EXPECT_EQ(action("action_groom_mode")->isEnabled(), c.groom_optimize);
    EXPECT_EQ(action("action_optimize_mode")->isEnabled(), c.groom_optimize);
    EXPECT_EQ(action("action_analysis_mode")->isEnabled(), c.analyze);
    EXPECT_EQ(action("actionExport_Eigenvalues")->isEnabled(), c.analyze);
    EXPECT_FALSE(action("action_quillnet_mode")->isEnabled()) << "neither has images";
    for (const char* always : {"action_new_project", "action_open_project", "action_import", "action_import_mode"}) {
      EXPECT_TRUE(action(always)->isEnabled()) << always;
    }
    EXPECT_TRUE(window().acceptDrops());
  }
}

TEST_F(ToolModes, StoredToolStateOpensOnlyWhereTheProjectAllows) {
  auto no_particles = two_subjects();
  no_particles.particle_files = false;
  auto no_originals = two_subjects();
  no_originals.original_files = false;
  struct Case {
    const char* name;
    test::AnalysisStudy study;
    std::string tool_state;
    QString dock;
  };
  const std::vector<Case> cases = {
      {"analysis.zvproj", two_subjects(), "analysis", "Analysis"},
      {"groom.zvproj", two_subjects(), "groom", "Groom"},
      {"analysis_without_particles.zvproj", no_particles, "analysis", "Data"},
      {"optimize_without_originals.zvproj", no_originals, "optimize", "Data"},
      {"unknown.zvproj", two_subjects(), "sculpt", "Data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window().open_project(save_study(c.study, c.name, {{"tool_state", c.tool_state}}));
    EXPECT_EQ(dock_title(), c.dock);
    if (c.dock == "Data") {
      EXPECT_NE(qobject_cast<DataTool*>(page()), nullptr);
      EXPECT_TRUE(action("action_import_mode")->isChecked());
    }
  }
}

TEST_F(ToolModes, EachModeShowsItsPanel) {
  window().open_project(save_study(two_subjects(), "modes.zvproj"));
  auto* dock = child<QDockWidget>("controlsDock");
  struct Case {
    const char* action;
    QString title;
    std::string tool_state;
  };
  const std::vector<Case> cases = {
      {"action_groom_mode", "Groom", Session::GROOM_C},
      {"action_optimize_mode", "Optimize", Session::OPTIMIZE_C},
      {"action_analysis_mode", "Analysis", Session::ANALYSIS_C},
      {"action_quillnet_mode", "Quillnet", Session::QUILLNET_C},
      {"action_import_mode", "Data", Session::DATA_C},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    dock->hide();
    // The network mode is disabled without images: its slot is called as the action would.
    if (std::string(c.action) == "action_quillnet_mode") {
      window().on_action_quillnet_mode_triggered();
    } else {
      action(c.action)->trigger();
    }
    EXPECT_EQ(dock_title(), c.title);
    EXPECT_FALSE(dock->isHidden());
    EXPECT_EQ(window().session()->get_tool_state(), c.tool_state);
    EXPECT_TRUE(action(c.action)->isChecked());
    EXPECT_EQ(action("action_export_pca_montage")->isEnabled(), c.tool_state == Session::ANALYSIS_C);
    QWidget* shown = page();
    if (c.title == "Data") {
      EXPECT_NE(qobject_cast<DataTool*>(shown), nullptr);
    } else if (c.title == "Groom") {
      EXPECT_NE(qobject_cast<GroomTool*>(shown), nullptr);
      EXPECT_EQ(window().session()->get_display_mode(), DisplayMode::Original);
    } else if (c.title == "Optimize") {
      EXPECT_NE(qobject_cast<OptimizeTool*>(shown), nullptr);
      EXPECT_EQ(window().session()->get_display_mode(), DisplayMode::Groomed);
    } else if (c.title == "Analysis") {
      EXPECT_NE(qobject_cast<AnalysisTool*>(shown), nullptr);
      EXPECT_EQ(window().session()->get_display_mode(), DisplayMode::Reconstructed);
    } else {
      EXPECT_NE(qobject_cast<QuillnetTool*>(shown), nullptr);
      EXPECT_EQ(window().session()->get_display_mode(), DisplayMode::Reconstructed);
    }
  }
}

// The session holds the tool state; the checked action, the panel shown and the analysis
// panel's active flag follow it, however it is set.
TEST_F(ToolModes, PanelsAndActionsFollowTheSessionsTool) {
  window().open_project(save_study(two_subjects(), "owner.zvproj"));
  auto& analysis = *window().findChild<AnalysisTool*>();
  window().session()->set_tool_state(Session::ANALYSIS_C);
  EXPECT_EQ(dock_title(), "Analysis");
  EXPECT_TRUE(action("action_analysis_mode")->isChecked());
  EXPECT_TRUE(analysis.get_active());
  EXPECT_TRUE(action("action_export_pca_montage")->isEnabled());

  window().session()->set_tool_state(Session::GROOM_C);
  EXPECT_EQ(dock_title(), "Groom");
  EXPECT_TRUE(action("action_groom_mode")->isChecked());
  EXPECT_FALSE(analysis.get_active());

  // A new project starts in the data tool: nothing of the analysis tool stays behind.
  action("action_analysis_mode")->trigger();
  ASSERT_TRUE(analysis.get_active());
  window().new_session();
  EXPECT_EQ(window().session()->get_tool_state(), Session::DATA_C);
  EXPECT_EQ(dock_title(), "Data");
  EXPECT_NE(qobject_cast<DataTool*>(page()), nullptr);
  EXPECT_TRUE(action("action_import_mode")->isChecked());
  EXPECT_FALSE(analysis.get_active());
  EXPECT_FALSE(action("action_export_pca_montage")->isEnabled());
}

// The session's rule, which the groom panel's start invokes: the window's actions follow the
// announcement.
TEST_F(ToolModes, GroomStartClearsParticlesUnlessSubjectsAreFixed) {
  for (const bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "a fixed subject" : "no fixed subject");
    // The particles the last round cleared are not kept.
    test::dialogs().save_answers = {StudioDialogs::SaveAnswer::discard};
    window().open_project(save_study(two_subjects(), fixed ? "fixed.zvproj" : "free.zvproj"));
    window().session()->get_project()->get_subjects()[0]->set_fixed(fixed);
    ASSERT_TRUE(window().session()->particles_present());
    ASSERT_TRUE(action("action_analysis_mode")->isEnabled());
    window().session()->groom_started();
    EXPECT_EQ(window().session()->particles_present(), fixed);
    EXPECT_EQ(action("action_analysis_mode")->isEnabled(), fixed);
  }
}

TEST_F(ToolModes, OptimizeStartAndCompleteToggleAnalysis) {
  window().open_project(save_study(two_subjects(), "optimized.zvproj"));
  // A reconstructor with a dense mean, so its reset shows.
  const auto population = test::makeEllipsoidPopulation(dir_.path(), 2, 32, 24);
  auto reconstructor = std::make_shared<SurfaceReconstructor>();
  testing::internal::CaptureStdout();
  reconstructor->initializeReconstruction(population.local, population.world, population.files, 45.0, 0.3f, 2);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(reconstructor->get_surface_reconstruction_available());
  window().session()->get_mesh_manager()->set_surface_reconstructor(0, reconstructor);

  // The panel's run, as the session sees it: no particles while it runs, its result at the
  // end, each announced together with the panel's signal.
  auto* optimize = window().findChild<OptimizeTool*>();
  auto session = window().session();
  std::vector<Particles> result;
  for (const auto& shape : session->get_shapes()) {
    result.push_back(shape->get_particles());
  }
  {
    const Session::ChangeBatch started(*session);
    Q_EMIT optimize->optimize_start();
    session->show_run_particles(std::vector<Particles>(result.size()));
  }
  EXPECT_FALSE(action("action_analysis_mode")->isEnabled());
  {
    const Session::ChangeBatch ended(*session);
    session->update_particles(result);
    Q_EMIT optimize->optimize_complete();
  }
  EXPECT_TRUE(action("action_analysis_mode")->isEnabled());
  EXPECT_FALSE(reconstructor->get_surface_reconstruction_available());
  EXPECT_EQ(window().session()->get_display_mode(), DisplayMode::Groomed);
}

// What choosing each tool shows, as a user chooses it.
void choose(ZorvaneStudioApp& window, const std::string& tool) {
  if (tool == Session::DATA_C) {
    window.on_action_import_mode_triggered();
  } else if (tool == Session::GROOM_C) {
    window.on_action_groom_mode_triggered();
  } else if (tool == Session::OPTIMIZE_C) {
    window.on_action_optimize_mode_triggered();
  } else if (tool == Session::ANALYSIS_C) {
    window.on_action_analysis_mode_triggered();
  } else {
    // Disabled without images: its slot is called as the action would.
    window.on_action_quillnet_mode_triggered();
  }
}

// The cameras stay as the user left them unless the tool shows other shapes or surfaces:
// the optimize, analysis and network tools fit them anew, and so do the data and groom
// tools after the network tool, whose tiles showed the network's shapes.
TEST_F(ToolModes, ToolsFitTheCamerasOnlyWhereTheyShowOtherShapes) {
  REQUIRE_X_SERVER();
  ASSERT_TRUE(show_window());
  window().open_project(save_study(two_subjects(), "cameras.zvproj"));
  ASSERT_TRUE(test::waitForTiles(window(), 20000));
  ASSERT_FALSE(DisplayTestAccess::lightbox(window()).get_viewers().empty());
  enum Expect { kept, fitted, either };
  struct Step {
    std::string tool;
    Expect camera;
  };
  // The network tool's own tiles have no shapes without a network's results: its camera
  // has nothing to fit.
  const std::vector<Step> steps = {
      {Session::GROOM_C, kept},    {Session::DATA_C, kept},     {Session::QUILLNET_C, either},
      {Session::DATA_C, fitted},   {Session::QUILLNET_C, either}, {Session::GROOM_C, fitted},
      {Session::DATA_C, kept},     {Session::OPTIMIZE_C, fitted}, {Session::DATA_C, kept},
      {Session::ANALYSIS_C, fitted}, {Session::GROOM_C, kept},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE("to " + step.tool);
    // The user zooms in: the camera comes half way to what it looks at.
    camera()->Dolly(2.0);
    const double zoomed = camera()->GetDistance();
    choose(window(), step.tool);
    ASSERT_EQ(window().session()->get_tool_state(), step.tool);
    const double distance = camera()->GetDistance();
    if (step.camera == kept) {
      EXPECT_DOUBLE_EQ(distance, zoomed);
    } else if (step.camera == fitted) {
      EXPECT_GT(distance, 1.5 * zoomed);
    }
  }
}

// The user turns the view of a project, then starts a new project and imports shapes: they were
// shown under the old project's turn. A new project starts from the view of a new window.
TEST_F(ToolModes, ANewProjectStartsWithTheCameraOfANewWindow) {
  REQUIRE_X_SERVER();
  ASSERT_TRUE(show_window());
  auto direction = [](vtkCamera* c) {
    double d[3], up[3];
    c->GetDirectionOfProjection(d);
    c->GetViewUp(up);
    return std::vector<double>{d[0], d[1], d[2], up[0], up[1], up[2]};
  };
  const std::vector<double> fresh = direction(camera());
  window().open_project(save_study(two_subjects(), "turned.zvproj"));
  ASSERT_TRUE(test::waitForTiles(window(), 20000));
  camera()->Azimuth(60.0);
  camera()->Elevation(30.0);
  camera()->OrthogonalizeViewUp();
  ASSERT_NE(direction(camera()), fresh);

  action("action_new_project")->trigger();
  window().import_files(test::writeSpheres(dir_.path(), 2));
  ASSERT_TRUE(test::waitForTiles(window(), 20000));
  const std::vector<double> shown = direction(camera());
  for (size_t i = 0; i < fresh.size(); i++) {
    EXPECT_NEAR(shown[i], fresh[i], 1e-9) << i;
  }
}

// The network tool shows its shapes reconstructed; coming back, the data tool shows again
// the surfaces the user had chosen before it.
TEST_F(ToolModes, TheDataToolShowsAgainTheDisplayModeShownBeforeTheNetworkTool) {
  window().open_project(save_study(two_subjects(), "network.zvproj"));
  auto* combo = child<QComboBox>("view_mode_combobox");
  for (const QString chosen : {"Original", "Groomed"}) {
    SCOPED_TRACE(chosen.toStdString());
    combo->setCurrentIndex(combo->findText(chosen));
    ASSERT_EQ(display_mode_to_string(window().session()->get_display_mode()), chosen.toStdString());
    choose(window(), Session::QUILLNET_C);
    EXPECT_EQ(window().session()->get_display_mode(), DisplayMode::Reconstructed);
    choose(window(), Session::DATA_C);
    EXPECT_EQ(display_mode_to_string(window().session()->get_display_mode()), chosen.toStdString());
    EXPECT_EQ(combo->currentText(), chosen);
  }
}

// Whether a run is going is the session's fact: the actions that replace or rewrite the
// project follow it, whichever panel started the run.
TEST_F(ToolModes, ARunGoingInTheSessionHoldsTheProject) {
  window().open_project(save_study(two_subjects(), "running.zvproj"));
  for (const bool running : {true, false}) {
    window().session()->set_run_active(running);
    for (const char* name : {"action_open_project", "action_new_project", "action_import"}) {
      EXPECT_EQ(action(name)->isEnabled(), !running) << name;
    }
  }
}

// Each action is applied in one pass of the window's refresh: what follows from it is set by
// the session in the same announcement, and no refresh step writes to the session.
TEST_F(ToolModes, EachActionIsShownInOnePass) {
  const QString file = save_study(two_subjects(), "passes.zvproj");
  auto passes = [&] { return DisplayTestAccess::refresh_passes(window()); };
  int before = passes();
  window().open_project(file);
  EXPECT_EQ(passes() - before, 1) << "open";
  auto session = window().session();
  struct Case {
    const char* name;
    std::function<void()> action;
  };
  const std::vector<Case> cases = {
      {"groom mode", [&] { choose(window(), Session::GROOM_C); }},
      {"groom complete", [&] { Q_EMIT window().findChild<GroomTool*>()->groom_complete(); }},
      {"optimize mode", [&] { choose(window(), Session::OPTIMIZE_C); }},
      {"optimize complete", [&] { end_optimize_run(); }},
      {"analysis mode", [&] { choose(window(), Session::ANALYSIS_C); }},
      {"network mode", [&] { choose(window(), Session::QUILLNET_C); }},
      {"data mode", [&] { choose(window(), Session::DATA_C); }},
      {"landmark placed",
       [&] {
         PickResult pick;
         pick.shape_index_ = 0;
         pick.domain_ = 0;
         session->handle_ctrl_click(pick);
       }},
  };
  // The landmark section is open: a ctrl-click places a landmark.
  session->set_landmarks_active(true);
  // Each action is one announcement: nothing that follows it (a refresh step, the visualizer,
  // the panels) writes to the session, not even derived data such as the colour table.
  std::vector<std::vector<std::string>> announced;
  QObject::connect(session.data(), &Session::changed,
                   [&announced](SessionChanges changes) { announced.push_back(changes.names()); });
  for (const auto& c : cases) {
    before = passes();
    announced.clear();
    c.action();
    // A landmark of a project already unsaved asks nothing of the window: the visualizer and
    // the landmark table follow it themselves.
    EXPECT_EQ(passes() - before, std::string(c.name) == "landmark placed" ? 0 : 1) << c.name;
    EXPECT_EQ(announced.size(), 1u) << c.name << ": " << ::testing::PrintToString(announced);
  }
  for (const QString& line : DisplayTestAccess::history(window())) {
    EXPECT_FALSE(line.contains("second pass")) << line.toStdString();
  }
}

// A refresh step that writes to the session is a fault of the flow: the window names the kinds in
// an error and applies what the write asks for in a second pass (in debug builds it asserts).
TEST_F(ToolModes, ARefreshStepThatWritesToTheSessionIsReported) {
  window().open_project(save_study(two_subjects(), "writer.zvproj"));
  auto session = window().session();
  bool wrote = false;
  // The run's start disables Save in the actions step, which then moves the cameras.
  QObject::connect(action("action_save_project"), &QAction::changed, [&] {
    if (!wrote) {
      wrote = true;
      session->reset_cameras();
    }
  });
  const int before = DisplayTestAccess::refresh_passes(window());
  session->set_run_active(true);
  ASSERT_TRUE(wrote);
  EXPECT_EQ(DisplayTestAccess::refresh_passes(window()) - before, 2);
  const QStringList history = DisplayTestAccess::history(window());
  EXPECT_TRUE(history.filter("A refresh changed the session (camera): a second pass was needed").size() == 1)
      << history.join("\n").toStdString();
}

// What follows from a change of the data or the view is the session's own rule, set in the
// announcement of the change, with no window to apply it: the compare choice moves off a kind
// the view no longer offers, and the reconstruction method follows what the data allows.
TEST_F(ToolModes, TheSessionKeepsTheCompareChoiceAndTheReconstructionMethodToWhatIsOffered) {
  Preferences prefs;
  {
    Session session(prefs);
    ASSERT_TRUE(session.load_project(save_study(two_subjects(), "compare.zvproj")));
    CompareSettings settings;
    settings.compare_enabled_ = true;
    settings.groomed_checked_ = true;
    session.set_compare_settings(settings);
    // Groomed surfaces on display cannot be their own overlay; reconstructed ones are offered
    // only in the analysis tool: the choice goes round to the originals.
    session.choose_display_mode(DisplayMode::Groomed);
    EXPECT_TRUE(session.get_compare_settings().original_checked_);
    EXPECT_FALSE(session.get_compare_settings().groomed_checked_);
    EXPECT_TRUE(session.get_compare_settings().compare_enabled_);
    // The network tool offers its reconstructed shapes alone, which are on display: nothing
    // to compare with.
    session.set_tool_state(Session::QUILLNET_C);
    EXPECT_FALSE(session.get_compare_settings().compare_enabled_);
  }
  {
    Session session(prefs);
    ASSERT_TRUE(session.load_light_project(save_light_project(two_subjects(), "legacy.xml")));
    // Particles without groomed files: nothing to warp.
    EXPECT_EQ(session.get_mesh_manager()->get_mesh_generator()->get_reconstruction_method(), "legacy");
  }
  {
    Session session(prefs);
    ASSERT_TRUE(session.load_project(save_study(two_subjects(), "method.zvproj")));
    auto generator = session.get_mesh_manager()->get_mesh_generator();
    generator->set_reconstruction_method("legacy");
    // Analysis becomes possible anew (a run's particles after a groom): mesh warping again.
    std::vector<Particles> particles;
    for (const auto& shape : session.get_shapes()) {
      particles.push_back(shape->get_particles());
    }
    session.clear_particles();
    session.update_particles(particles);
    EXPECT_EQ(generator->get_reconstruction_method(), "mesh_warper");
  }
  // The window's panel shows the session's method.
  window().open_project(save_light_project(two_subjects(), "shown.xml"));
  EXPECT_TRUE(window().findChild<AnalysisTool*>()->findChild<QRadioButton*>("legacy_radio_button")->isChecked());
  for (const QString& line : DisplayTestAccess::history(window())) {
    EXPECT_FALSE(line.contains("second pass")) << line.toStdString();
  }
}

// Removing every subject leaves no project to show: a fresh session takes its place,
// while the old one finishes its own change notice.
TEST_F(ToolModes, RemovingTheLastSubjectStartsAfresh) {
  window().open_project(save_study(two_subjects(), "emptied.zvproj"));
  action("action_analysis_mode")->trigger();
  QWeakPointer<Session> watch = window().session();
  // The old session announces the change and then a redraw: it must still be alive then.
  QStringList events;
  QObject::connect(watch.data(), &Session::update_display, [&events] { events << "update_display"; });
  QObject::connect(watch.data(), &QObject::destroyed, [&events] { events << "destroyed"; });
  // Through the data panel, which holds the session only by the pointer it is handed.
  window().findChild<DataTool*>()->update_table();
  auto* table = window().findChild<DataTool*>()->findChild<QTableWidget*>("table");
  ASSERT_EQ(table->rowCount(), 2);
  table->selectAll();
  window().findChild<DataTool*>()->findChild<QToolButton*>("delete_button")->click();
  EXPECT_EQ(window().windowTitle(), "New Project");
  EXPECT_EQ(window().session()->get_num_shapes(), 0);
  EXPECT_TRUE(window().session()->get_filename().isEmpty());
  EXPECT_EQ(dock_title(), "Data");
  QCoreApplication::processEvents();
  EXPECT_TRUE(watch.isNull()) << "the old session is released afterwards";
  EXPECT_EQ(events, (QStringList{"update_display", "destroyed"}));
}

}  // namespace
}  // namespace zorvane
