#pragma once

// The main window's exports under test: the real window under Xvfb, a session filled
// with particles (statistics) or loaded from a small study on disk (meshes), save names
// and questions answered through the dialog seam, and what the user is told read back
// from the message history and the error popup.

#include <gtest/gtest.h>

#include <QAction>
#include <QListWidget>
#include <QSharedPointer>
#include <QStringList>
#include <QtTest/QtTest>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Analysis/AnalysisTool.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Studio/AnalysisSessions.h"
#include "Studio/StudioHarness.h"
#include "Support/AnalysisProjects.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Visualizer.h"

namespace zorvane {

//! The window's parts the export tests drive directly.
class ExportTestAccess {
 public:
  static QSharedPointer<AnalysisTool> analysis(ZorvaneStudioApp& window) { return window.analysis_tool_; }
  static QSharedPointer<Visualizer> visualizer(ZorvaneStudioApp& window) { return window.visualizer_; }
  static QSharedPointer<Lightbox> lightbox(ZorvaneStudioApp& window) { return window.lightbox_; }
  static QListWidget* history(ZorvaneStudioApp& window) {
    return window.log_window_.findChild<QListWidget*>("history_list_");
  }
};

namespace test {

class ExportWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_X_SERVER();
    dialogs().reset();
    window_ = std::make_unique<ZorvaneStudioApp>();
    window_->initialize_vtk();
    window_->resize(1200, 900);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    history_start_ = history()->count();
  }

  void TearDown() override {
    window_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  //! Shapes as combined world particle vectors (no meshes); the domains are named.
  void load_particles(const std::vector<Eigen::VectorXd>& shapes, std::vector<std::string> domains = {"domain0"}) {
    AnalysisSessionSpec spec;
    spec.shapes = shapes;
    spec.domains = static_cast<int>(domains.size());
    fillAnalysisSession(*window_->session(), spec);
    window_->session()->get_project()->set_domain_names(domains);
    window_->update_display(true);
  }

  //! A study of groomed meshes and particles on disk, loaded and shown in the grid
  //! (groomed display); the domains are renamed when names are given.
  void load_study(const AnalysisStudy& study, std::vector<std::string> domains = {}) {
    auto project = makeAnalysisProject(dir_.path(), study);
    if (!domains.empty()) {
      project->set_domain_names(domains);
    }
    ASSERT_TRUE(project->save(dir_.file("study.zvproj")));
    ASSERT_TRUE(window_->session()->load_project(QString::fromStdString(dir_.file("study.zvproj"))));
    window_->session()->set_display_mode(DisplayMode::Groomed);
    window_->update_display(true);
  }

  //! Runs a form action as its menu entry would (which actions are enabled when is
  //! tested with the tool modes).
  void trigger(const char* action) {
    QAction* found = window_->findChild<QAction*>(action);
    ASSERT_NE(found, nullptr) << action;
    found->setEnabled(true);
    found->trigger();
  }

  ZorvaneStudioApp& window() { return *window_; }
  AnalysisTool& analysis() { return *ExportTestAccess::analysis(*window_); }
  Visualizer& visualizer() { return *ExportTestAccess::visualizer(*window_); }
  Lightbox& lightbox() { return *ExportTestAccess::lightbox(*window_); }
  QListWidget* history() { return ExportTestAccess::history(*window_); }

  //! The next save dialogs answer this file of the test's folder.
  std::string save_as(const std::string& name) {
    const std::string file = dir_.file(name);
    dialogs().save_name = QString::fromStdString(file);
    return file;
  }

  //! Messages added to the history since the test began.
  QStringList messages() {
    QStringList texts;
    for (int i = history_start_; i < history()->count(); i++) {
      texts << history()->item(i)->text();
    }
    return texts;
  }
  //! Texts of the error popups shown since the last reset of the dialogs.
  QStringList errors() const {
    QStringList texts;
    for (const auto& shown : dialogs().shown) {
      if (shown.kind == "error popup" && shown.title == "error") {
        texts << shown.text.mid(QString("Error:\n").size());
      }
    }
    return texts;
  }
  //! How many questions were asked since the last reset of the dialogs.
  static int questions() {
    int count = 0;
    for (const auto& shown : dialogs().shown) {
      count += shown.kind == "question" ? 1 : 0;
    }
    return count;
  }

  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::vector<std::string> lines(const std::string& file) {
    std::vector<std::string> result;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      result.push_back(line);
    }
    return result;
  }

  TempDir dir_;
  // Loading a project makes its folder current: back before the folder is removed.
  CurrentDirGuard back_;
  std::unique_ptr<ZorvaneStudioApp> window_;
  int history_start_ = 0;
};

}  // namespace test
}  // namespace zorvane
