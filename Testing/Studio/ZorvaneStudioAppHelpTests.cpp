/*
 * Drives a real main window through its help actions and records what the user would see. Message
 * boxes and questions come from the harness lists boxes() and dialogs(), while the shortcuts
 * dialog is answered by a callback registered beforehand. For the automatic update check, the
 * window's checker is pointed at a local HTTPS server, and the requests that server receives show
 * whether and when the window asked. The server and the dialog record are shared by both passes of
 * that test, so each pass clears them before it builds its window.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>
#include <string>

#include "Interface/KeyboardShortcuts.h"
#include "Interface/OverrideQApplication.h"
#include "Interface/StudioStartup.h"
#include "Interface/UpdateChecker.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Studio/LoopbackHttps.h"
#include "Studio/StudioHarness.h"
#include "Studio/UpdateCheckerTestAccess.h"
#include "Studio/WindowHarness.h"
#include "Support/LogCapture.h"
#include "Support/XServer.h"

namespace zorvane {
namespace {

using test::boxes;
using test::dialogs;

QAction* action(ZorvaneStudioApp& window, const char* name) {
  auto* found = window.findChild<QAction*>(name);
  EXPECT_NE(found, nullptr) << name;
  return found;
}

//! The main window's update checker: a top-level window of its own.
UpdateChecker* update_checker() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* checker = qobject_cast<UpdateChecker*>(widget)) {
      // The first match wins, so the result is clear only while a single main window exists.
      return checker;
    }
  }
  return nullptr;
}

TEST(ZorvaneStudioAppHelp, AboutShowsTheVersionAndShortcutsOpenAfresh) {
  REQUIRE_X_SERVER();
  ZorvaneStudioApp window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  action(window, "actionAbout")->trigger();
  // Fatal on a wrong count, because the next lines index the first box.
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].kind, "about");
  EXPECT_EQ(boxes()[0].title, "About ZorvaneStudio");
  // This build names no web site: no address line, and no empty line before it.
  EXPECT_EQ(boxes()[0].text, "ZorvaneStudio\n6.5.0-dev");

  // Each opening builds a new dialog: a change made to one is gone from the next.
  for (const bool by_button : {true, false}) {
    SCOPED_TRACE(by_button ? "Close" : "close control");
    QString first_row;
    // Registered before the trigger, since a modal dialog keeps control inside trigger() until it
    // is closed.
    test::answer_next_modal([&](QWidget* dialog) {
      EXPECT_EQ(dialog->objectName(), "keyboard_shortcuts");
      EXPECT_EQ(dialog->parentWidget(), &window);
      auto* label = dialog->findChild<QLabel*>("label");
      first_row = label->text();
      // If the second pass reused this dialog, it would read "changed" here instead of "Reset
      // View:".
      label->setText("changed");
      if (by_button) {
        QTest::mouseClick(dialog->findChild<QPushButton*>("close"), Qt::LeftButton);
      } else {
        dialog->close();
      }
    });
    action(window, "actionKeyboard_Shortcuts")->trigger();
    EXPECT_EQ(first_row, "Reset View:");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The dialog must be destroyed, not just hidden: a hidden one would still be a child of the
    // window.
    EXPECT_TRUE(window.findChildren<KeyboardShortcuts*>().isEmpty());
  }
}

TEST(ZorvaneStudioAppHelp, CheckForUpdatesIsOffWithoutAnUpdateAddress) {
  // The build configures no update address: there is nothing to ask.
  ZorvaneStudioApp window;
  QAction* check = action(window, "action_check_for_updates");
  EXPECT_FALSE(check->isEnabled());
  window.enable_possible_actions();
  EXPECT_FALSE(check->isEnabled()) << "the action rules leave it alone";
  EXPECT_TRUE(boxes().empty());
}

TEST(ZorvaneStudioAppHelp, OnlyAStartThroughTheSplashChecksAutomatically) {
  if (!QSslSocket::supportsSsl()) {
    GTEST_SKIP() << "Qt has no TLS support here";
  }
  QTemporaryDir folder;
  test::LoopbackHttps server;
  if (!server.make_certificate(folder.path())) {
    GTEST_SKIP() << "the openssl tool could not make a certificate";
  }
  // Port 0 lets the system pick a free port, which serverPort() reads back for the address below.
  ASSERT_TRUE(server.listen(QHostAddress("127.0.0.1"), 0));
  test::TrustedCertificate trusted(server.certificate);
  server.body = R"({"linux": {"major": 6, "minor": 5, "patch": 0, "message": ""}})";
  // A configured service asks for consent on the first event: the mark of "startup".
  test::ConfiguredTelemetryService telemetry_service;
  bool startup_recorded_first = false;
  server.respond = [&](const QByteArray&) {
    // Telemetry's first event asks for consent: the "startup" event came first.
    startup_recorded_first = !dialogs().shown.empty() && dialogs().shown[0].title == "Data Collection";
    return test::LoopbackHttps::ok_answer(server.body);
  };

  for (const bool with_file : {true, false}) {
    SCOPED_TRACE(with_file ? "started with a file" : "started through the splash");
    dialogs().reset();
    server.received.clear();
    ZorvaneStudioApp window;
    ASSERT_NE(update_checker(), nullptr);
    // Has to be set before the session begins, and again for each window, since each has its own
    // checker.
    UpdateCheckerTestAccess::set_update_url(*update_checker(),
                                            QString("https://127.0.0.1:%1/v.json").arg(server.serverPort()));
    // The splash dialog is accepted at once when it is shown.
    FileOpenEvents events;
    StartupActions actions;
    actions.show_splash_screen = [&] { window.splash_screen_closed(); };
    actions.hide_splash_screen = [] {};
    actions.open_project = [](const QString&) {};
    actions.import_files = [](const QStringList&) {};
    actions.process_events = [] { QCoreApplication::processEvents(); };
    QElapsedTimer clock;
    // Started before the session, so the measured time can't be shorter than the delay under test.
    clock.start();
    begin_studio_session(events, with_file ? QStringList{"p.zvproj"} : QStringList{}, folder.path(), actions);

    QTest::qWait(800);
    EXPECT_TRUE(server.received.empty()) << "not before a second has passed";
    if (with_file) {
      // 800 + 1200 ms makes 2 seconds, well past the point at which the splash start sends its
      // request.
      QTest::qWait(1200);
      EXPECT_TRUE(server.received.empty());
      continue;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.received.empty(); }, 10000));
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_TRUE(server.received[0].startsWith("GET /v.json"));
    EXPECT_TRUE(startup_recorded_first);
    // A result box could appear only after the answer has been handled, so the window gets time
    // for that before the count.
    QTest::qWait(200);
    EXPECT_EQ(boxes().size(), 1u) << "automatic: no \"No update available\" box";
  }
}

}  // namespace
}  // namespace zorvane
