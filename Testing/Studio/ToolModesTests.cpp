#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QMenu>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include "Analysis/AnalysisTool.h"
#include "Analyze/MeshManager.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/SurfaceReconstructor.h"
#include "Data/DataTool.h"
#include "Data/Session.h"
#include "Groom/GroomTool.h"
#include "Optimize/OptimizeTool.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Quillnet/QuillnetTool.h"
#include "Studio/ProjectWindowFixture.h"
#include "Studio/StudioHarness.h"
#include "Support/EllipsoidPopulation.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

class ToolModes : public test::ProjectWindowTest {
 protected:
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

TEST_F(ToolModes, GroomStartClearsParticlesUnlessSubjectsAreFixed) {
  for (const bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "a fixed subject" : "no fixed subject");
    // The particles the last round cleared are not kept.
    test::dialogs().save_answers = {StudioDialogs::SaveAnswer::discard};
    window().open_project(save_study(two_subjects(), fixed ? "fixed.zvproj" : "free.zvproj"));
    window().session()->get_project()->get_subjects()[0]->set_fixed(fixed);
    ASSERT_TRUE(window().session()->particles_present());
    ASSERT_TRUE(action("action_analysis_mode")->isEnabled());
    Q_EMIT window().findChild<GroomTool*>()->groom_start();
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
