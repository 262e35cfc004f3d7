// A double click on the groom or optimize panel's run button, in the real main window: the
// first click starts the run and the second one finds the button disabled, so the run goes
// on. The window refreshes the panel while the first click starts the run (the run's start
// is announced), which is when a hold that began after the start let the abort through.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QtTest/QtTest>

#include <algorithm>
#include <string>
#include <vector>

#include "EventLoopWait.h"
#include "Groom/GroomTool.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Job/WorkerThreads.h"
#include "Model/Session.h"
#include "Optimize/OptimizeParameters.h"
#include "Optimize/OptimizeTool.h"
#include "Project/Project.h"
#include "Studio/ProjectWindowFixture.h"
#include "Support/AnalysisProjects.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

bool logged(const std::vector<std::string>& messages, const std::string& text) {
  return std::find(messages.begin(), messages.end(), text) != messages.end();
}

class RunButtonClicks : public test::ShownProjectWindowTest {
 protected:
  void TearDown() override {
    if (window_) {
      window_->findChild<GroomTool*>()->shutdown_threads();
      window_->findChild<OptimizeTool*>()->shutdown_threads();
    }
    WorkerThreads::wait_all(120000);
    for (int i = 0; i < 3; i++) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    window_.reset();
  }

  //! A new window, as the user starts the application again.
  void fresh_window() {
    TearDown();
    window_ = std::make_unique<ZorvaneStudioApp>();
    window_->initialize_vtk();
    window_->resize(1100, 800);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  //! A real double click: press, release, a second press that the platform reports as a
  //! double click too, release.
  static void double_click(QWidget* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseDClick(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
  }

  //! A project of three sphere meshes, set for an optimization that runs for minutes,
  //! opened in a new window with the panel of `mode` shown.
  void open_study(const std::string& name, const char* mode) {
    fresh_window();
    test::AnalysisStudy study;
    study.subjects = 3;
    study.resolution = 12;
    study.particles = 16;
    study.original_files = true;
    auto project = test::makeAnalysisProject(dir_.path(), study);
    OptimizeParameters params(project);
    params.set_number_of_particles({32});
    params.set_iterations_per_split(50);
    params.set_optimization_iterations(100000);
    params.save_to_project();
    ASSERT_TRUE(project->save(dir_.file(name)));
    window().open_project(path(name));
    ASSERT_EQ(window().session()->get_filename(), path(name));
    action(mode)->trigger();
  }
};

TEST_F(RunButtonClicks, ADoubleClickOnRunStartsTheRunAndNeverAbortsIt) {
  struct Case {
    const char* name;
    bool groom;
    bool double_click;  // else two clicks 80 ms apart
  };
  const std::vector<Case> cases = {{"groom, double click", true, true},
                                   {"groom, two clicks 80 ms apart", true, false},
                                   {"optimize, double click", false, true},
                                   {"optimize, two clicks 80 ms apart", false, false}};
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_study("clicks" + std::to_string(number++) + ".zvproj", c.groom ? "action_groom_mode" : "action_optimize_mode");
    QWidget* panel = c.groom ? static_cast<QWidget*>(window().findChild<GroomTool*>())
                             : static_cast<QWidget*>(window().findChild<OptimizeTool*>());
    auto* run = panel->findChild<QPushButton*>(c.groom ? "run_groom_button" : "run_optimize_button");
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(run->isEnabled());
    test::LogCapture log;
    const std::string project_file = window().session()->get_filename().toStdString();
    if (c.double_click) {
      double_click(run);
    } else {
      QTest::mouseClick(run, Qt::LeftButton);
      QTest::qWait(80);
      QTest::mouseClick(run, Qt::LeftButton);
    }
    const auto running = [&] {
      return c.groom ? window().findChild<GroomTool*>()->is_running() : window().findChild<OptimizeTool*>()->is_running();
    };
    if (c.groom) {
      // The groom of three small meshes ends on its own: complete, not aborted.
      ASSERT_TRUE(test::waitFor([&] { return !running(); }, 60000));
      EXPECT_TRUE(std::any_of(log.messages().begin(), log.messages().end(), [](const std::string& m) {
        return m.rfind("Groom Complete.", 0) == 0;
      }));
      EXPECT_FALSE(logged(log.messages(), "Groom Aborted!"));
      EXPECT_EQ(run->text(), "Run Groom");
    } else {
      // Still running after the second click, and the button turns into the abort button
      // a second after the press.
      const std::string saved_at_start = test::readFile(project_file);
      QTest::qWait(300);
      EXPECT_TRUE(running());
      EXPECT_FALSE(run->isEnabled());
      ASSERT_TRUE(test::waitFor([&] { return run->text() == "Abort Optimize" && run->isEnabled(); }, 5000));
      EXPECT_TRUE(running());
      EXPECT_FALSE(logged(log.messages(), "Aborted Optimize"));
      EXPECT_FALSE(logged(log.messages(), "Optimization Aborted!"));
      QTest::mouseClick(run, Qt::LeftButton);
      ASSERT_TRUE(test::waitFor([&] { return !running() && run->text() == "Run Optimize"; }, 60000));
      // The abort writes nothing: the project file is what the save at the run's start wrote.
      EXPECT_EQ(test::readFile(project_file), saved_at_start);
    }
    ASSERT_TRUE(WorkerThreads::wait_all(120000));
    QCoreApplication::processEvents();
  }
}

}  // namespace
}  // namespace zorvane
