// New subjects join an optimized model through the optimize panel: the optimized subjects
// are fixed, and the run started from the panel leaves their files as they are.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QtTest/QtTest>

#include <memory>
#include <string>
#include <vector>

#include "EventLoopWait.h"
#include "Interface/Telemetry.h"
#include "Job/WorkerThreads.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Optimize/OptimizeTool.h"
#include "Studio/RecordingNetwork.h"
#include "Studio/StudioHarness.h"
#include "Support/GrowingStudy.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"

namespace zorvane {

TEST(FixedSubjectsOptimize, NewSubjectsJoinTheModelFromThePanel) {
  REQUIRE_X_SERVER();
  test::TempDir dir;
  test::CurrentDirGuard guard;
  // Six subjects groomed and optimized by the command line; two join them, the six are
  // fixed, and the eight are groomed.
  const std::string project = test::writeGrowingStudy(dir.path(), 6);
  for (const char* step : {"groom", "optimize"}) {
    const auto result = test::runZorvane({step, "--name", "study.zvproj"}, dir.path());
    ASSERT_EQ(result.status, 0) << step << "\n" << result.out << result.err;
  }
  test::addNewSubjectsToGrowingStudy(project, 6, 2);
  const auto groom = test::runZorvane({"groom", "--name", "study.zvproj"}, dir.path());
  ASSERT_EQ(groom.status, 0) << groom.out << groom.err;
  const test::FixedSubjectsState fixed = test::fixedSubjectsState(project, 6);

  Preferences prefs;
  test::RecordingNetwork network;
  TelemetryConfig config;
  config.host = "127.0.0.1";
  Telemetry telemetry(prefs, config, &network);
  auto session = QSharedPointer<Session>::create(prefs);
  ASSERT_TRUE(session->load_project(QString::fromStdString(project)));
  OptimizeTool tool(prefs, telemetry);
  tool.set_session(session);
  tool.load_params();
  tool.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tool));
  bool complete = false;
  QObject::connect(&tool, &OptimizeTool::optimize_complete, [&complete] { complete = true; });
  // The telemetry consent question is answered No.
  test::dialogs().answers.push_back(false);

  test::LogCapture log;
  auto* run = tool.findChild<QPushButton*>("run_optimize_button");
  ASSERT_TRUE(run->isEnabled());
  QTest::mouseClick(run, Qt::LeftButton);
  ASSERT_TRUE(test::waitFor([&complete] { return complete; }) && WorkerThreads::wait_all(60000));
  QCoreApplication::processEvents();
  EXPECT_EQ(log.errors(), std::vector<std::string>{});

  EXPECT_EQ(fixed.changesIn(test::fixedSubjectsState(project, 6)), std::vector<std::string>{});
  test::expectNewSubjectsFitTheModel(project, 6);
}

}  // namespace zorvane
