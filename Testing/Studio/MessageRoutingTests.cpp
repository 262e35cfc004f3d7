#include <gtest/gtest.h>

#include <fmt/format.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QErrorMessage>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest/QtTest>

#include <string>
#include <thread>

#include "Analyze/MeshManager.h"
#include "Common/Logging.h"
#include "Groom/GroomTool.h"
#include "Interface/LogWindow.h"
#include "Interface/QStringFormatter.h"
#include "Interface/StatusBarWidget.h"
#include "Interface/StudioLogger.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Model/Session.h"
#include "Optimize/OptimizeTool.h"
#include "Studio/StudioHarness.h"
#include "Studio/ViewerWindow.h"
#include "Studio/WindowHarness.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"

namespace zorvane {
namespace {

//! What a person sees of the main window's message outlets.
struct Outlets {
  explicit Outlets(ZorvaneStudioApp& window)
      : label(window.findChild<QLabel*>("message")), bar(window.findChild<QProgressBar*>("progress_bar")) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == "LogWindow") {
        history = widget->findChild<QListWidget*>("history_list_");
      }
    }
  }
  QStringList entries() const {
    QStringList texts;
    for (int i = 0; i < history->count(); i++) {
      texts << history->item(i)->text();
    }
    return texts;
  }
  QLabel* label = nullptr;
  QProgressBar* bar = nullptr;
  QListWidget* history = nullptr;
};

void wait_for(const std::function<bool()>& done, int timeout_ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeout_ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

TEST(QStringFormatter, FormatsAsUtf8WithStringOptions) {
  EXPECT_EQ(fmt::format("Open file {}", QString::fromUtf8("Ärger {x}.zvproj")), "Open file Ärger {x}.zvproj");
  EXPECT_EQ(fmt::format("[{:>5}]", QString("ab")), "[   ab]");
}

TEST(StudioLogger, TruncatesProgressTowardZero) {
  StudioLogger logger;
  QSignalSpy progress(&logger, &StudioLogger::progress);
  logger.handle_progress(99.9, "almost");
  logger.handle_progress(-1, "busy");
  ASSERT_EQ(progress.size(), 2);
  EXPECT_EQ(progress[0][0].toInt(), 99);
  EXPECT_EQ(progress[1][0].toInt(), -1);
}

// Each kind of message takes its road: status bar, history (once per new text) and popup.
TEST(MessageRouting, RoutesEachKindToItsOutlets) {
  ZorvaneStudioApp window;
  Outlets outlets(window);
  ASSERT_TRUE(outlets.label && outlets.bar && outlets.history);
  const int before = outlets.history->count();

  ZV_LOG_MESSAGE("same text");
  ZV_LOG_MESSAGE("same text");
  EXPECT_EQ(outlets.history->count(), before + 1);
  EXPECT_EQ(outlets.label->text(), "same text");

  ZV_SHOW_STATUS("{}", "status first");
  ZV_LOG_MESSAGE("status first");
  EXPECT_EQ(outlets.history->count(), before + 1);

  test::dialogs().reset();
  ZV_LOG_ERROR("it {} broke", "{}");
  ZV_LOG_WARNING("careful");
  window.handle_debug("[file.cpp|3] details");
  const QStringList entries = outlets.entries();
  ASSERT_EQ(entries.size(), before + 4);
  EXPECT_EQ(entries[before + 1], "it {} broke");
  EXPECT_EQ(entries[before + 3], "[file.cpp|3] details");
  EXPECT_EQ(outlets.history->item(before + 3)->foreground().color(), QColor("purple"));
  ASSERT_EQ(test::dialogs().shown.size(), 2u);
  EXPECT_EQ(test::dialogs().shown[0].text, "Error:\nit {} broke");
  EXPECT_EQ(test::dialogs().shown[0].title, "error");
  EXPECT_EQ(test::dialogs().shown[1].text, "Warning:\ncareful");
  EXPECT_EQ(test::dialogs().shown[1].title, "warning");

  ZV_SHOW_PROGRESS(99.9, "working");
  EXPECT_TRUE(outlets.bar->isVisibleTo(&window));
  EXPECT_EQ(outlets.bar->value(), 99);
  EXPECT_EQ(outlets.label->text(), "working");
  ZV_SHOW_PROGRESS(-1, "busy");
  EXPECT_EQ(outlets.bar->maximum(), 0);
  ZV_SHOW_PROGRESS(100, "done");
  EXPECT_FALSE(outlets.bar->isVisibleTo(&window));
  EXPECT_EQ(outlets.history->count(), before + 4);
}

// A warning logged again and again (at every open and every run) makes one popup while it
// waits to be read; the status bar and the history still get every occurrence.
TEST(MessageRouting, AMessageWaitingToBeReadIsShownOnce) {
  ZorvaneStudioApp window;
  Outlets outlets(window);
  const int before = outlets.history->count();
  test::dialogs().reset();
  for (int i = 0; i < 13; i++) {
    ZV_LOG_WARNING("Unknown Grooming parameter: antialias_iterations");
  }
  ZV_LOG_ERROR("Unknown Grooming parameter: antialias_iterations");
  ZV_LOG_WARNING("another");
  QStringList popups;
  for (const auto& shown : test::dialogs().shown) {
    popups << shown.text;
  }
  EXPECT_EQ(popups, (QStringList{"Warning:\nUnknown Grooming parameter: antialias_iterations",
                                 "Error:\nUnknown Grooming parameter: antialias_iterations", "Warning:\nanother"}));
  EXPECT_EQ(outlets.history->count(), before + 15);
}

// The real popup: a message read can show again; closing the window closes the popup with
// everything queued behind it, so the application ends with its window.
TEST(MessageRouting, ClosingTheWindowClosesEveryPopup) {
  REQUIRE_X_SERVER();
  const auto double_dialogs = StudioDialogs::set_instance(nullptr);
  {
    ZorvaneStudioApp window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QErrorMessage* popup = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<QErrorMessage*>(widget)) popup = found;
    }
    ASSERT_NE(popup, nullptr);
    auto shown_text = [popup] { return popup->findChild<QTextEdit*>()->toPlainText().simplified().toStdString(); };

    ZV_LOG_WARNING("one");
    ZV_LOG_WARNING("two");
    ZV_LOG_WARNING("one");
    ASSERT_TRUE(popup->isVisible());
    // A message that comes while the popup shows is shown above what it shows.
    EXPECT_EQ(shown_text(), "Warning: two Warning: one");
    QMetaObject::invokeMethod(popup, "accept");
    EXPECT_FALSE(popup->isVisible()) << "the repeated warning was queued again";
    ZV_LOG_WARNING("one");
    EXPECT_TRUE(popup->isVisible());
    ZV_LOG_WARNING("three");

    EXPECT_TRUE(window.close());
    QApplication::processEvents();
    EXPECT_FALSE(popup->isVisible());
    ZV_LOG_WARNING("four");
    EXPECT_FALSE(popup->isVisible());
  }
  StudioDialogs::set_instance(double_dialogs);
}

// Run Optimize refused (the project was never saved), then Run Groom refused as well, the
// popup of the first still open: it went on showing only the optimize panel's refusal, as if
// it were the answer to Run Groom. It shows the groom's refusal at once, above the other.
TEST(MessageRouting, ARefusalIsShownAtOnceAboveTheRefusalThePopupStillShows) {
  REQUIRE_X_SERVER();
  const auto double_dialogs = StudioDialogs::set_instance(nullptr);
  // The import makes the folder of the shapes the working folder: the next tests start from
  // the one this test started in, not from a removed one.
  const test::CurrentDirGuard working_folder;
  test::TempDir folder;
  // The import makes the files' folder current: the next test must not start in it once
  // it is gone (declared last, so that the folder is left before it is removed).
  test::CurrentDirGuard back;
  {
    test::ShownWindow window;
    ASSERT_TRUE(window.exposed);
    QErrorMessage* popup = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* found = qobject_cast<QErrorMessage*>(widget)) popup = found;
    }
    ASSERT_NE(popup, nullptr);
    auto shown_text = [popup] { return popup->findChild<QTextEdit*>()->toPlainText().simplified().toStdString(); };

    // Imported meshes taken as groomed: Optimize can run, and nothing was saved yet.
    window->import_files(test::writeSpheres(folder.path(), 2));
    window->findChild<QAction*>("action_groom_mode")->trigger();
    auto* groom = window->findChild<GroomTool*>();
    QTest::mouseClick(groom->findChild<QCheckBox*>("skip_grooming"), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
    ASSERT_TRUE(window->session()->groomed_present());
    window->findChild<QAction*>("action_optimize_mode")->trigger();
    auto* run_optimize = window->findChild<OptimizeTool*>()->findChild<QPushButton*>("run_optimize_button");
    ASSERT_TRUE(run_optimize->isEnabled());
    QTest::mouseClick(run_optimize, Qt::LeftButton);
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(shown_text(), "Error: Project must be saved before running Optimize");

    window->findChild<QAction*>("action_groom_mode")->trigger();
    QTest::mouseClick(groom->findChild<QCheckBox*>("skip_grooming"), Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
    QTest::mouseClick(groom->findChild<QPushButton*>("run_groom_button"), Qt::LeftButton);
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(shown_text(),
              "Error: Project must be saved before running Groom Error: Project must be saved before running Optimize");
    test::save_screenshot(popup, "refusals");
    // Read once, both are gone.
    QMetaObject::invokeMethod(popup, "accept");
    EXPECT_FALSE(popup->isVisible());
    popup->hide();
  }
  StudioDialogs::set_instance(double_dialogs);
}

// A completion message stays in the status bar until a message of its importance or
// higher: a status that ends (the mesh warper's) gives the bar back to it, and the note
// that telemetry is off (made at the first recorded event of the process, here the
// groom's) is a line of the history alone.
TEST(MessageRouting, ACompletionMessageStaysInTheStatusBar) {
  ZorvaneStudioApp window;
  Outlets outlets(window);
  const std::string complete = "Groom Complete.  Duration: 2 seconds";
  ZV_LOG_MESSAGE("{}", complete);
  DisplayTestAccess::telemetry(window).record_event("groom", {});
  EXPECT_EQ(outlets.label->text().toStdString(), complete);
  MeshManager* meshes = window.session()->get_mesh_manager().get();
  Q_EMIT meshes->status("Generating Mesh Warp");
  EXPECT_EQ(outlets.label->text().toStdString(), "Generating Mesh Warp");
  Q_EMIT meshes->status("");
  EXPECT_EQ(outlets.label->text().toStdString(), complete);
  const QStringList history = outlets.entries();
  EXPECT_TRUE(history.endsWith(QString::fromStdString(complete)) ||
              history.endsWith("Telemetry disabled, no measurement id or api secret"));
  ZV_LOG_WARNING("careful");
  EXPECT_EQ(outlets.label->text(), "careful");
}

// From a worker thread the same rules hold, and the messages keep their order.
TEST(MessageRouting, DeliversWorkerThreadMessagesInOrder) {
  ZorvaneStudioApp window;
  Outlets outlets(window);
  const int before = outlets.history->count();
  test::dialogs().reset();
  std::thread worker([]() {
    ZV_LOG_MESSAGE("twice");
    ZV_LOG_MESSAGE("twice");
    ZV_LOG_ERROR("worker failed");
    for (int i = 0; i < 1000; i++) {
      ZV_LOG_MESSAGE("message {}", i);
    }
  });
  worker.join();
  wait_for([&]() { return outlets.history->count() >= before + 1002; });
  const QStringList entries = outlets.entries();
  ASSERT_EQ(entries.size(), before + 1002);
  EXPECT_EQ(entries[before], "twice");
  EXPECT_EQ(entries[before + 1], "worker failed");
  for (int i = 0; i < 1000; i++) {
    ASSERT_EQ(entries[before + 2 + i], QString("message %1").arg(i));
  }
  ASSERT_EQ(test::dialogs().shown.size(), 1u);
  EXPECT_EQ(test::dialogs().shown[0].text, "Error:\nworker failed");
}

TEST(MessageRouting, MessageCallbackQueuesToTheWindow) {
  ZorvaneStudioApp window;
  Outlets outlets(window);
  std::thread([&window]() { window.message_callback("queued from a thread"); }).join();
  EXPECT_NE(outlets.label->text(), "queued from a thread");
  wait_for([&]() { return outlets.label->text() == "queued from a thread"; });
  EXPECT_EQ(outlets.entries().back(), "queued from a thread");
}

TEST(MessageRouting, LogButtonTogglesTheHistory) {
  ZorvaneStudioApp window;
  window.show();
  Outlets outlets(window);
  auto* button = window.findChild<QToolButton*>("log_button");
  QWidget* history = outlets.history->window();
  button->click();
  EXPECT_TRUE(history->isVisible());
  button->click();
  EXPECT_FALSE(history->isVisible());
}

class StatusBarTest : public ::testing::Test {
 protected:
  QMainWindow window_;
  StatusBarWidget* widget_ = new StatusBarWidget(&window_);
  QLabel* label_ = widget_->findChild<QLabel*>("message");
  QProgressBar* bar_ = widget_->findChild<QProgressBar*>("progress_bar");
  QToolButton* button_ = widget_->findChild<QToolButton*>("log_button");
};

TEST_F(StatusBarTest, ShowsOneShortLineStyledByKind) {
  const QString long_text(150, 'a');
  widget_->set_message(MessageType::normal, long_text);
  EXPECT_EQ(label_->text(), QString(100, 'a') + "...");
  widget_->set_message(MessageType::normal, "two\nlines");
  EXPECT_EQ(label_->text(), "two lines");

  const QImage normal_icon = button_->icon().pixmap(16).toImage();
  widget_->set_message(MessageType::warning, "mind");
  EXPECT_EQ(label_->text(), "mind");
  EXPECT_NE(button_->icon().pixmap(16).toImage(), normal_icon);
  widget_->set_message(MessageType::debug, "trace");
  EXPECT_EQ(label_->text(), "<font color=#800080>trace</font>");
  EXPECT_EQ(button_->icon().pixmap(16).toImage(), normal_icon);
  widget_->set_message(MessageType::error, "bad");
  EXPECT_EQ(label_->text(), "<font color=#CC0000>bad</font>");
}

TEST_F(StatusBarTest, DebugTextIsPurpleOnScreen) {
  REQUIRE_X_SERVER();
  window_.resize(600, 200);
  window_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  widget_->set_message(MessageType::debug, "MMMMMMMM debug text");
  QApplication::processEvents();
  const QImage shot = test::save_screenshot(label_, "status-debug");
  int purple = 0;
  for (int y = 0; y < shot.height(); y++) {
    for (int x = 0; x < shot.width(); x++) {
      const QColor c = shot.pixelColor(x, y);
      purple += c.red() > 90 && c.blue() > 90 && c.green() < 60;
    }
  }
  EXPECT_GT(purple, 10);
}

TEST_F(StatusBarTest, ProgressBarAndLabelWidth) {
  widget_->resize(1000, 24);
  widget_->set_progress(-1);
  EXPECT_TRUE(bar_->isVisibleTo(widget_));
  EXPECT_EQ(bar_->maximum(), 0);
  widget_->set_progress(42);
  EXPECT_EQ(bar_->maximum(), 100);
  EXPECT_EQ(bar_->value(), 42);
  EXPECT_EQ(label_->maximumWidth(), 660);
  for (int done : {100, 250}) {
    widget_->set_progress(42);
    widget_->set_progress(done);
    EXPECT_FALSE(bar_->isVisibleTo(widget_)) << done;
    EXPECT_EQ(label_->maximumWidth(), 1000);
  }
}

TEST_F(StatusBarTest, EachClickAsksToToggleTheLogOnce) {
  QSignalSpy toggles(widget_, &StatusBarWidget::toggle_log_window);
  button_->click();
  button_->click();
  EXPECT_EQ(toggles.size(), 2);
}

TEST(LogWindow, ListsTrimmedMessagesInTheirColours) {
  LogWindow log;
  log.resize(300, 200);
  auto* list = log.findChild<QListWidget*>("history_list_");
  log.add_message(MessageType::normal, "   padded\n");
  log.add_message(MessageType::warning, "warned");
  log.add_message(MessageType::error, "failed");
  log.add_message(MessageType::debug, QString("long ").repeated(200));
  ASSERT_EQ(list->count(), 4);
  EXPECT_EQ(list->item(0)->text(), "padded");
  EXPECT_EQ(list->item(0)->foreground().color(), QColor(3, 86, 2));
  EXPECT_EQ(list->item(1)->foreground().color(), QColor(165, 161, 34));
  EXPECT_EQ(list->item(2)->foreground().color(), QColor(200, 0, 0));
  EXPECT_EQ(list->item(3)->foreground().color(), QColor("purple"));
  EXPECT_EQ(list->currentRow(), 3);
  EXPECT_TRUE(list->wordWrap());
  EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(log.windowTitle(), "Zorvane Studio - Message History");

  log.show();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
  EXPECT_TRUE(list->selectedItems().isEmpty());
}

}  // namespace
}  // namespace zorvane
