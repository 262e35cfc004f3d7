#pragma once

// The analysis panel under test: a panel of its own, a session made from combined
// particle vectors, and the fake jobs' factory.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest/QtTest>

#include <memory>
#include <vector>

#include "Analysis/AnalysisJobFactory.h"
#include "Analysis/AnalysisTool.h"
#include "Analyze/Particles.h"
#include "Job/Worker.h"
#include "Job/WorkerThreads.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Studio/AnalysisSessions.h"
#include "Studio/FakeAnalysisJobs.h"
#include "Support/XServer.h"

namespace zorvane {
namespace test {

class AnalysisPanel : public ::testing::Test {
 protected:
  AnalysisPanel() : tool_(std::make_unique<AnalysisTool>(prefs_)) {}

  ~AnalysisPanel() override {
    // Jobs still running hold their panel's connections: let them end first.
    WorkerThreads::wait_all(30000);
    QCoreApplication::processEvents();
    tool_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  template <class T>
  T* child(const char* name) {
    T* widget = tool_->findChild<T*>(name);
    if (!widget) {
      ADD_FAILURE() << "no widget " << name;
    }
    return widget;
  }

  void load(const AnalysisSessionSpec& spec, bool enable = true) {
    session_ = makeAnalysisSession(prefs_, spec);
    // As the main window does for every new session: the reset announces the session's
    // population to the panel.
    tool_->set_session(session_);
    tool_->reset_stats();
    if (enable) {
      tool_->enable_actions(true);
    }
  }

  //! Shows the panel; false when it never became visible.
  bool show() {
    tool_->resize(438, 1600);
    tool_->show();
    return QTest::qWaitForWindowExposed(tool_.get());
  }

  //! Clicks near the left edge: check and radio buttons take clicks on their box and text
  //! only, which a wide button's centre may miss.
  void click(const char* name) {
    QAbstractButton* button = child<QAbstractButton>(name);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
  }

  void click_tab(int index) {
    QTabBar* bar = child<QTabWidget>("tabWidget")->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
  }

  //! Jobs on threads of their own, Python jobs too (the fakes need no interpreter).
  static AnalysisJobFactory threaded_factory() {
    AnalysisJobFactory factory;
    factory.run_native = [](QSharedPointer<Job> job) { Worker::create_worker()->run_job(job); };
    factory.run_python = factory.run_native;
    return factory;
  }

  Preferences prefs_;
  std::unique_ptr<AnalysisTool> tool_;
  QSharedPointer<Session> session_;
};

//! The combined world particles of the panel's particles.
inline Eigen::VectorXd combined(const Particles& particles) { return particles.get_combined_global_particles(); }

}  // namespace test
}  // namespace zorvane
