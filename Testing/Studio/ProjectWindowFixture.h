#pragma once

// The real main window over a temporary project folder that is the working folder while
// the test runs: small projects are written there from the analysis study maker.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QString>
#include <QtTest/QtTest>

#include <memory>
#include <string>
#include <vector>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Model/Session.h"
#include "Optimize/OptimizeTool.h"
#include "Project/Project.h"
#include "Studio/StudioHarness.h"
#include "Support/AnalysisProjects.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"

namespace zorvane {
namespace test {

class ProjectWindowTest : public ::testing::Test {
 protected:
  ProjectWindowTest() { QDir::setCurrent(QString::fromStdString(dir_.path())); }

  //! Two subjects with particles and original files, no images.
  static AnalysisStudy two_subjects() {
    AnalysisStudy study;
    study.subjects = 2;
    study.particles = 8;
    study.resolution = 8;
    study.original_files = true;
    return study;
  }

  //! Writes the study's files and saves it as `name` in the folder, with `studio` as the
  //! project's "studio" parameters; the absolute file name.
  QString save_study(const AnalysisStudy& study, const std::string& name, const StringMap& studio = {}) {
    auto project = makeAnalysisProject(dir_.path(), study);
    Parameters parameters;
    parameters.set_map(studio);
    project->set_parameters("studio", parameters);
    EXPECT_TRUE(project->save(dir_.file(name)));
    return path(name);
  }

  QString path(const std::string& name) const { return QString::fromStdString(dir_.file(name)); }

  ZorvaneStudioApp& window() {
    if (!window_) {
      window_ = std::make_unique<ZorvaneStudioApp>();
    }
    return *window_;
  }

  template <class T>
  T* child(const char* name) {
    T* found = window().findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QAction* action(const char* name) { return child<QAction>(name); }

  //! The optimize panel's end of a run, as the session and the window see it: the shapes' own
  //! particles as its result, announced together with the panel's signal.
  void end_optimize_run() {
    auto session = window().session();
    std::vector<Particles> result;
    for (const auto& shape : session->get_shapes()) {
      result.push_back(shape->get_particles());
    }
    const Session::ChangeBatch ended(*session);
    session->update_particles(result);
    Q_EMIT window().findChild<OptimizeTool*>()->optimize_complete();
  }

  //! Opens through the File menu, answering the open dialog with `file`.
  void open_by_menu(const QString& file) {
    dialogs().open_name = file;
    action("action_open_project")->trigger();
  }

  TempDir dir_;
  CurrentDirGuard guard_;
  std::unique_ptr<ZorvaneStudioApp> window_;
};

//! The same with the window shown with its render window, so the grid lays its tiles out;
//! skipped without an X server.
class ShownProjectWindowTest : public ProjectWindowTest {
 protected:
  void SetUp() override {
    if (!xServerReachable()) {
      GTEST_SKIP() << "no X server reachable (run under xvfb-run)";
    }
    window_ = std::make_unique<ZorvaneStudioApp>();
    window_->initialize_vtk();
    window_->resize(1100, 800);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
};

}  // namespace test
}  // namespace zorvane
