#pragma once

// The data panel in a shown window over a small project on disk, for the panel's, the
// landmark table's and the constraint tables' tests.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QSharedPointer>
#include <QString>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Data/DataTool.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Support/AnalysisProjects.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"

namespace zorvane {
namespace test {

//! Collects what Qt's model checker reports while it lives (it reports as warnings of
//! the category "qt.modeltest").
class ModelCheckerReports {
 public:
  ModelCheckerReports() {
    reports().clear();
    previous() = qInstallMessageHandler(&ModelCheckerReports::handle);
  }
  ~ModelCheckerReports() { qInstallMessageHandler(previous()); }
  ModelCheckerReports(const ModelCheckerReports&) = delete;
  ModelCheckerReports& operator=(const ModelCheckerReports&) = delete;

  static std::vector<std::string>& reports() {
    static std::vector<std::string> list;
    return list;
  }

 private:
  static QtMessageHandler& previous() {
    static QtMessageHandler handler = nullptr;
    return handler;
  }
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && std::string(context.category) == "qt.modeltest") {
      reports().push_back(message.toStdString());
    } else if (previous()) {
      previous()(type, context, message);
    }
  }
};

//! The panel shown in a window, with a session over a project written to a temporary
//! folder (made current while the test runs).
class DataToolTest : public ::testing::Test {
 protected:
  DataToolTest() { QDir::setCurrent(QString::fromStdString(dir_.path())); }

  void SetUp() override {
    if (!xServerReachable()) {
      GTEST_SKIP() << "no X server reachable (run under xvfb-run)";
    }
    tool_.resize(500, 1200);
    tool_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tool_));
  }

  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }

  //! Writes the study, lets `edit` change the project, saves it as "study.zvproj" and
  //! gives the panel a new session that opened it.
  void load(const AnalysisStudy& study, const std::function<void(Project&)>& edit = {}) {
    auto project = makeAnalysisProject(dir_.path(), study);
    if (edit) {
      edit(*project);
    }
    ASSERT_TRUE(project->save(path("study.zvproj")));
    session_ = QSharedPointer<Session>::create(prefs_);
    ASSERT_TRUE(session_->load_project(QString::fromStdString(path("study.zvproj"))));
    tool_.set_session(session_);
  }

  template <class T>
  T* child(const char* name) {
    T* found = tool_.findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  //! Selects these rows of a view, in the order given (the selection keeps that order).
  static void select_rows(QAbstractItemView* view, const std::vector<int>& rows) {
    view->clearSelection();
    for (int row : rows) {
      view->selectionModel()->select(view->model()->index(row, 1),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }

  //! Clicks the widget in the middle, through its window, as a person's click arrives.
  static void click_through_window(QWidget* widget, Qt::MouseButton button = Qt::LeftButton) {
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, widget->rect().center());
    QTest::mouseClick(window->windowHandle(), button, Qt::NoModifier, at);
  }

  TempDir dir_;
  CurrentDirGuard guard_;
  Preferences prefs_;
  QSharedPointer<Session> session_;
  DataTool tool_{prefs_};
};

}  // namespace test
}  // namespace zorvane
