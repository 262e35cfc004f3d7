// The same project optimizes to the same particles in the window and on the command line:
// a project groomed in the window and optimized there, without being opened again, gives
// exactly the particles that the command line's optimize gives from the saved project.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QtTest/QtTest>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <itkPoint.h>

#include "EventLoopWait.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Groom/GroomTool.h"
#include "Image/Image.h"
#include "Interface/Telemetry.h"
#include "Job/WorkerThreads.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Optimize/Optimize.h"
#include "Optimize/OptimizeParameters.h"
#include "Optimize/OptimizeTool.h"
#include "Project/Project.h"
#include "Project/ProjectUtils.h"
#include "Project/Subject.h"
#include "Studio/RecordingNetwork.h"
#include "Studio/StudioHarness.h"
#include "Support/ImageMakers.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;

//! Three ellipsoid segmentations on grids whose origins lie off whole numbers, so that
//! the groom's centring finds translations that six decimals do not hold, and a short
//! optimize of 16 particles.
//! Written into `folder`, "study.zvproj" there; `groom` and `optimize` are more members of
//! the groom and optimize groups.
std::string writeStudy(const std::string& folder, const std::string& groom = "", const std::string& optimize = "") {
  std::string rows;
  for (int s = 0; s < 3; s++) {
    const std::string name = "seg" + std::to_string(s) + ".nrrd";
    const double offset = 0.1234567 * (s + 1);
    Image(test::makeEllipsoidSegmentation({24, 24, 24}, {1.0, 1.0, 1.0}, {6.0 + s, 5.0, 4.0},
                                          {offset, -offset, 0.5 * offset}))
        .write(folder + "/" + name);
    rows += std::string(s ? "," : "") + R"({"name": "seg)" + std::to_string(s) + R"(", "shape_ell": ")" + name +
            R"("})";
  }
  const std::string file = folder + "/study.zvproj";
  test::writeFile(file, R"({"data": [)" + rows + R"(],)" + (groom.empty() ? "" : R"( "groom": {"": {)" + groom + "}},") +
                            R"(
    "optimize": {"number_of_particles": "16", "iterations_per_split": "40", "optimization_iterations": "40")" +
                            (optimize.empty() ? "" : ", " + optimize) + "}}");
  return file;
}
std::string writeStudy(const test::TempDir& dir) { return writeStudy(dir.path()); }

//! The numbers of a transform as the project file holds them.
std::vector<double> asStored(const std::vector<double>& transform) {
  std::istringstream text(ProjectUtils::transform_to_string(transform));
  std::vector<double> values;
  double value = 0.0;
  while (text >> value) values.push_back(value);
  return values;
}

//! Groom and Optimize clicked in turn on one session, as a user does in the window.
class OptimizeFrontEnds : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_X_SERVER();
    test::dialogs().reset();
  }
  void TearDown() override {
    if (optimize_tool_) optimize_tool_->shutdown_threads();
    WorkerThreads::wait_all(60000);
    QCoreApplication::processEvents();
  }

  //! Shows `panel` (a new groom or optimize panel) over the session, as the main window
  //! does, clicks its run button and waits until it signals `ended`.
  template <class Panel>
  bool run(std::unique_ptr<Panel>& panel, const QSharedPointer<Session>& session, const char* button,
           void (Panel::*ended)()) {
    panel = std::make_unique<Panel>(prefs_, telemetry_);
    panel->set_session(session);
    panel->load_params();
    panel->show();
    bool done = false;
    QObject::connect(panel.get(), ended, [&done] { done = true; });
    auto* run_button = panel->template findChild<QPushButton*>(button);
    if (!run_button || !run_button->isEnabled()) return false;
    QTest::mouseClick(run_button, Qt::LeftButton);
    const bool ended_in_time = test::waitFor([&done] { return done; }) && WorkerThreads::wait_all(60000);
    QCoreApplication::processEvents();
    return ended_in_time;
  }

  test::TempDir dir_;
  test::CurrentDirGuard guard_;
  Preferences prefs_;
  test::RecordingNetwork network_;
  Telemetry telemetry_{prefs_, TelemetryConfig{}, &network_};
  std::unique_ptr<GroomTool> groom_tool_;
  std::unique_ptr<OptimizeTool> optimize_tool_;
};

TEST_F(OptimizeFrontEnds, AProjectGroomedInTheWindowOptimizesThereAsOnTheCommandLine) {
  const std::string file = writeStudy(dir_);
  auto session = QSharedPointer<Session>::create(prefs_);
  ASSERT_TRUE(session->load_project(QString::fromStdString(file)));

  ASSERT_TRUE(run(groom_tool_, session, "run_groom_button", &GroomTool::groom_complete));

  // The session holds the transforms the groom found, finer than the project file keeps
  // them: the case in which the window's run read other numbers than the command line's.
  bool finer_than_stored = false;
  for (const auto& subject : session->get_project()->get_subjects()) {
    ASSERT_EQ(subject->get_groomed_filenames().size(), 1u);
    for (const auto& transform : subject->get_groomed_transforms()) {
      finer_than_stored = finer_than_stored || asStored(transform) != transform;
    }
  }
  ASSERT_TRUE(finer_than_stored);

  ASSERT_TRUE(run(optimize_tool_, session, "run_optimize_button", &OptimizeTool::optimize_complete));
  const auto shapes = session->get_shapes();
  ASSERT_EQ(shapes.size(), 3u);

  // The command line's road: the saved project loaded from its file, its folder made
  // current, the run set up from the project and started with file output on.
  auto project = std::make_shared<Project>();
  ASSERT_TRUE(project->load(file));
  fs::current_path(dir_.path());
  project->set_filename("study.zvproj");
  Optimize optimize;
  OptimizeParameters params(project);
  ASSERT_TRUE(params.set_up_optimize(&optimize));
  optimize.SetProject(project);
  ASSERT_TRUE(optimize.Run());
  const auto local = optimize.GetLocalPoints();
  const auto world = optimize.GetGlobalPoints();
  ASSERT_EQ(local.size(), 3u);

  // Equal to the last bit: the optimization magnifies the smallest difference of its
  // inputs into particles that end up elsewhere.
  double local_difference = 0.0;
  double world_difference = 0.0;
  for (size_t s = 0; s < shapes.size(); s++) {
    const Particles particles = shapes[s]->get_particles();
    const auto window_local = particles.get_local_points(0);
    const auto window_world = particles.get_world_points(0);
    ASSERT_EQ(window_local.size(), 16u);
    ASSERT_EQ(window_local.size(), local[s].size());
    ASSERT_EQ(window_world.size(), world[s].size());
    for (size_t p = 0; p < local[s].size(); p++) {
      local_difference = std::max(local_difference, window_local[p].EuclideanDistanceTo(local[s][p]));
      world_difference = std::max(world_difference, window_world[p].EuclideanDistanceTo(world[s][p]));
    }
  }
  EXPECT_EQ(local_difference, 0.0);
  EXPECT_EQ(world_difference, 0.0);
}

// A project that names its groom and optimize output folders beside its own folder is
// groomed and optimized there by the panels, as the command line does: the project file
// names those files, nothing is written inside its folder, and the command line's
// analysis reads the result.
TEST_F(OptimizeFrontEnds, OutputFoldersBesideTheProjectAreWhereTheRunsWrite) {
  const std::string folder = dir_.file("project");
  fs::create_directories(folder);
  const std::string file =
      writeStudy(folder, R"("groom_output_prefix": "../groomed")", R"("optimize_output_prefix": "../particles")");
  const auto inside = test::folderEntries(folder);
  auto session = QSharedPointer<Session>::create(prefs_);
  ASSERT_TRUE(session->load_project(QString::fromStdString(file)));
  ASSERT_TRUE(run(groom_tool_, session, "run_groom_button", &GroomTool::groom_complete));
  ASSERT_TRUE(run(optimize_tool_, session, "run_optimize_button", &OptimizeTool::optimize_complete));
  EXPECT_TRUE(test::boxes().empty()) << test::boxes().front().text.toStdString();

  Project saved;
  ASSERT_TRUE(saved.load(file));
  ASSERT_EQ(saved.get_subjects().size(), 3u);
  for (const auto& subject : saved.get_subjects()) {
    for (const auto& [names, start] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{{subject->get_groomed_filenames(), "../groomed/"},
                                                                       {subject->get_local_particle_filenames(), "../particles/"},
                                                                       {subject->get_world_particle_filenames(), "../particles/"}}) {
      ASSERT_EQ(names.size(), 1u);
      EXPECT_EQ(names[0].rfind(start, 0), 0u) << names[0];
      EXPECT_TRUE(fs::is_regular_file(fs::path(folder) / names[0])) << names[0];
    }
  }
  // Only the project file and its inputs: no groomed or particle folder inside.
  EXPECT_EQ(test::folderEntries(folder), inside);
  const auto analyze = test::runZorvane({"analyze", "--name", file, "--output", dir_.file("analysis.json")});
  EXPECT_EQ(analyze.status, 0) << analyze.out << analyze.err;
}

}  // namespace
}  // namespace zorvane
