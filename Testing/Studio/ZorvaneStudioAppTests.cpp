#include <gtest/gtest.h>

#include <QVTKOpenGLNativeWidget.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <QtTest/QtTest>

#include "Data/Session.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Studio/StudioHarness.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"

namespace zorvane {
namespace {

TEST(ZorvaneStudioApp, ShowsTheNewProjectAndRendersItsBackground) {
  REQUIRE_X_SERVER();
  ZorvaneStudioApp window;
  window.resize(400, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.windowTitle(), "New Project");
  EXPECT_EQ(window.session()->get_display_name(), "New Project");

  window.render_widget()->renderWindow()->Render();
  const QImage frame = window.render_widget()->grabFramebuffer();
  ASSERT_FALSE(frame.isNull());
  const QString png = QDir::temp().filePath("zorvane_studio_new_project.png");
  frame.save(png);  // kept for a look when the colour is wrong
  double expected[3];
  window.renderer()->GetBackground(expected);
  const QColor centre = frame.pixelColor(frame.width() / 2, frame.height() / 2);
  EXPECT_NEAR(centre.redF(), expected[0], 0.02) << png.toStdString();
  EXPECT_NEAR(centre.greenF(), expected[1], 0.02);
  EXPECT_NEAR(centre.blueF(), expected[2], 0.02);
}

TEST(ZorvaneStudioApp, ShowsErrorsInThePopupWithoutLogging) {
  ZorvaneStudioApp window;
  window.handle_error("no {} braces lost");
  ASSERT_EQ(test::dialogs().shown.size(), 1u);
  EXPECT_EQ(test::dialogs().shown[0].kind, "error popup");
  EXPECT_EQ(test::dialogs().shown[0].title, "error");
  EXPECT_EQ(test::dialogs().shown[0].text, "Error:\nno {} braces lost");
}

// The program starts and shows its main window as a top-level window of the display.
TEST(ZorvaneStudioProgram, OpensANewProjectWindow) {
  REQUIRE_X_SERVER();
  test::TempDir home;
  QProcess studio;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", QString::fromStdString(home.path()));
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString(home.path()));
  environment.insert("XDG_DATA_HOME", QString::fromStdString(home.path()));
  studio.setProcessEnvironment(environment);
  studio.start(QString(ZORVANE_STUDIO_EXE), QStringList());
  ASSERT_TRUE(studio.waitForStarted(10000));

  bool found = false;
  QElapsedTimer timer;
  timer.start();
  while (!found && timer.elapsed() < 30000 && studio.state() == QProcess::Running) {
    QProcess tree;
    tree.start("xwininfo", {"-root", "-tree"});
    tree.waitForFinished(10000);
    found = QString::fromUtf8(tree.readAllStandardOutput()).contains("\"New Project\"");
    if (!found) {
      QThread::msleep(250);
    }
  }
  const QString errors = QString::fromUtf8(studio.readAllStandardError());
  studio.kill();
  studio.waitForFinished(10000);
  EXPECT_TRUE(found) << errors.toStdString();
}

}  // namespace
}  // namespace zorvane
