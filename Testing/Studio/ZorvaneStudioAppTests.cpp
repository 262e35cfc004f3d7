/*
 * Exercises the main window from its first display to its destruction, along with the wheel
 * forwarding beside it and the built program itself. Most tests find widgets by object name with
 * child() and compare their state. The closing tests follow one path: close() may ask about
 * unsaved changes, then hides the window, stops the optimizer and closes the log, while waiting
 * for running jobs is left to the destructor. The log and the list of worker threads are shared by
 * the whole process, so a test that leaves either in use affects the next one. The last test runs
 * the executable as a separate process and looks for its window on the display.
 */
#include <gtest/gtest.h>

#include <QVTKOpenGLNativeWidget.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScrollBar>
#include <QStackedWidget>
#include <QThread>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest/QtTest>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "Common/Logging.h"
#include "Data/DataTool.h"
#include "Interface/CustomSlider.h"
#include "Interface/WheelEventForwarder.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Job/Job.h"
#include "Job/Worker.h"
#include "Job/WorkerThreads.h"
#include "Model/Session.h"
#include "Studio/StudioHarness.h"
#include "Studio/WindowHarness.h"
#include "Support/TestSupport.h"
#include "Support/XServer.h"

namespace zorvane {
namespace {

template <class T>
T* child(QObject& window, const char* name) {
  // Matches both name and type: a widget with the right name but another class counts as missing.
  T* found = window.findChild<T*>(name);
  EXPECT_NE(found, nullptr) << name;
  return found;
}

std::string read_file(const std::string& name) {
  // A file that can't be opened gives an empty string, so a search in the result finds nothing.
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ZorvaneStudioApp, StartsOnAFreshProjectInTheDataPanel) {
  REQUIRE_X_SERVER();
  ZorvaneStudioApp window;
  window.initialize_vtk();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  EXPECT_EQ(window.windowTitle(), "New Project");
  EXPECT_EQ(child<QDockWidget>(window, "controlsDock")->windowTitle(), "Data");
  auto* pages = child<QStackedWidget>(window, "stacked_widget");
  // Checked first, because the current page means little if the form has lost or gained a panel.
  ASSERT_EQ(pages->count(), 5);
  EXPECT_NE(qobject_cast<DataTool*>(pages->currentWidget()), nullptr);
  for (const char* mode : {"action_import_mode", "action_groom_mode", "action_optimize_mode", "action_analysis_mode",
                           "action_quillnet_mode"}) {
    // One comparison covers both directions: the import mode must be checked and the other four
    // must not.
    EXPECT_EQ(child<QAction>(window, mode)->isChecked(), std::string(mode) == "action_import_mode") << mode;
  }

  auto* render = child<QVTKOpenGLNativeWidget>(window, "qvtkWidget");
  // Lets pending paint events run, so that the picture shows the drawn scene.
  QApplication::processEvents();
  const QImage shot = test::save_screenshot(&window, "start");
  // The viewer's corner is converted to window coordinates, so the crop leaves out the rest of the
  // form, whose light colours would make the check pass.
  const QRect area(render->mapTo(&window, QPoint(0, 0)), render->size());
  const QImage view = shot.copy(area);
  bool all_black = true;
  // A sample every 7 pixels in both directions is enough, and the loops stop at the first pixel
  // that isn't black.
  for (int y = 0; y < view.height() && all_black; y += 7) {
    for (int x = 0; x < view.width() && all_black; x += 7) {
      all_black = view.pixelColor(x, y) == Qt::black;
    }
  }
  EXPECT_FALSE(all_black);
}

TEST(ZorvaneStudioApp, FormHasItsInitialControlsAndShortcuts) {
  ZorvaneStudioApp window;
  // The view modes, the grid for an empty project and the session's slice axis.
  EXPECT_EQ(child<QComboBox>(window, "view_mode_combobox")->count(), 3);
  EXPECT_EQ(child<CustomSlider>(window, "zoom_slider")->value(), 2);
  EXPECT_EQ(child<QComboBox>(window, "image_axis_")->currentText(), "Z");
  for (const char* button : {"planes_visible_button_", "landmarks_visible_button", "glyphs_visible_button",
                             "surface_visible_button"}) {
    EXPECT_TRUE(child<QToolButton>(window, button)->isChecked()) << button;
  }

  QStringList checkable;
  for (QAction* action : window.findChildren<QAction*>()) {
    // Qt adds checkable actions of its own, such as the one that shows or hides a dock. They have
    // no name or one starting with "qt_", and are left out.
    if (action->isCheckable() && !action->objectName().isEmpty() && !action->objectName().startsWith("qt_")) {
      checkable << action->objectName();
    }
  }
  // findChildren follows the object tree, so sorting keeps the list independent of the form's
  // layout.
  checkable.sort();
  EXPECT_EQ(checkable.join(",").toStdString(),
            "action_analysis_mode,action_groom_mode,action_import_mode,action_optimize_mode,action_quillnet_mode");

  const struct {
    const char* action;
    const char* shortcut;
  } shortcuts[] = {{"action_preferences", "Ctrl+,"},       {"actionExport_Eigenvalues", "Ctrl+E"},
                   {"actionExport_Eigenvectors", "Ctrl+Shift+E"}, {"action_quit", "Ctrl+Q"},
                   {"action_new_project", "Ctrl+N"},        {"actionExport_PCA_Mesh", "Ctrl+M"}};
  for (const auto& expected : shortcuts) {
    EXPECT_EQ(child<QAction>(window, expected.action)->shortcut(), QKeySequence(expected.shortcut)) << expected.action;
  }
  for (int i = 1; i <= 8; i++) {
    EXPECT_EQ(child<QAction>(window, qPrintable(QString("action_recent%1").arg(i)))->text(), QString("Recent%1").arg(i));
  }

  // The PCA mesh export sits in the Export menu, beside the other PCA exports, and in no
  // other menu.
  QAction* pca_mesh = child<QAction>(window, "actionExport_PCA_Mesh");
  for (QMenu* menu : window.findChildren<QMenu*>()) {
    // Equality demands presence in menuExport and absence from each other menu in a single check.
    EXPECT_EQ(menu->actions().contains(pca_mesh), menu->objectName() == "menuExport")
        << menu->objectName().toStdString();
  }
  EXPECT_EQ(child<QComboBox>(window, "alignment_combo")->toolTip(), "Aligbment Type");
}

// The wheel over the render widget moves the viewer rows' scroll bar as the wheel over the
// bar does, and the widget still gets the event.
TEST(WheelEventForwarder, MovesTheScrollBarAndPassesTheEventOn) {
  // How far one wheel step moves a bar depends on the platform and its settings, so a second bar
  // with the same range and value supplies the expected result.
  QScrollBar reference(Qt::Vertical);
  QScrollBar bar(Qt::Vertical);
  for (QScrollBar* b : {&reference, &bar}) {
    b->setRange(0, 100);
    b->setValue(50);
  }
  auto wheel = []() {
    // An angle of -120 is one notch of a common mouse wheel, turned towards the user.
    return QWheelEvent(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
  };
  QWheelEvent over_bar = wheel();
  QApplication::sendEvent(&reference, &over_bar);
  // If the reference stayed at 50, the comparison below would also hold for a forwarder that does
  // nothing.
  ASSERT_NE(reference.value(), 50);

  // Counts the wheel events that get past the filter: a filter that consumed the event would leave
  // this at 0.
  struct Counter : QWidget {
    int wheels = 0;
    void wheelEvent(QWheelEvent* event) override {
      wheels++;
      event->accept();
    }
  } render;
  WheelEventForwarder forwarder(&bar);
  render.installEventFilter(&forwarder);
  // A new event for each delivery, since handling one changes its accepted state.
  QWheelEvent over_render = wheel();
  QApplication::sendEvent(&render, &over_render);
  EXPECT_EQ(bar.value(), reference.value());
  EXPECT_EQ(render.wheels, 1);

  // Other events pass untouched; a forwarder without a bar forwards nothing.
  QEvent enter(QEvent::Enter);
  // False tells Qt to go on delivering the event to the widget.
  EXPECT_FALSE(forwarder.eventFilter(&render, &enter));
  EXPECT_EQ(bar.value(), reference.value());
  WheelEventForwarder without_bar(nullptr);
  QWheelEvent again = wheel();
  // Still false without a bar, so the widget keeps its own wheel handling.
  EXPECT_FALSE(without_bar.eventFilter(&render, &again));

  // A wheel event reaching a forwarder while another is being forwarded goes no further.
  struct Reentrant : QScrollBar {
    WheelEventForwarder* inner = nullptr;
    QScrollBar* target = nullptr;
    bool event(QEvent* event) override {
      if (event->type() == QEvent::Wheel && inner) {
        // Calls the second forwarder from inside the delivery made by the first, which is the
        // nesting under test.
        inner->eventFilter(this, event);
      }
      return QScrollBar::event(event);
    }
  } outer_bar;
  QScrollBar inner_bar(Qt::Vertical);
  inner_bar.setRange(0, 100);
  inner_bar.setValue(50);
  WheelEventForwarder inner(&inner_bar);
  outer_bar.inner = &inner;
  WheelEventForwarder outer(&outer_bar);
  QWheelEvent nested = wheel();
  // outer sends the event to outer_bar, whose event() hands it to inner. With a free path
  // inner_bar would leave 50, so the block has to hold between two separate forwarders and not
  // just within one.
  outer.eventFilter(&render, &nested);
  EXPECT_EQ(inner_bar.value(), 50);
}

//! A job that works for the given time.
class SleepingJob : public Job {
 public:
  explicit SleepingJob(int milliseconds) : milliseconds_(milliseconds) {}
  // Sleeps without looking at an abort request, so nothing can cut the job short and the timing
  // checks below can rely on its length.
  void run() override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds_)); }
  QString name() override { return "Sleeping job"; }

 private:
  int milliseconds_;
};

// Kept outside the test because the handler is a plain function without captures, and atomic
// because Qt can call a message handler from any thread.
std::atomic<bool> thread_destroyed_running{false};
void watch_qt_messages(QtMsgType, const QMessageLogContext&, const QString& text) {
  if (text.contains("QThread: Destroyed while thread is still running")) {
    thread_destroyed_running = true;
  }
}

// The window closes at once while a job runs; destroying it waits for the job.
TEST(ZorvaneStudioAppClose, WaitsForBackgroundWorkOnlyWhenDestroyed) {
  auto window = std::make_unique<ZorvaneStudioApp>();
  window->show();
  // The later counts of 1 and 0 refer to this job only if no earlier thread is still listed.
  ASSERT_EQ(WorkerThreads::count(), 0);
  Worker::create_worker()->run_job(QSharedPointer<SleepingJob>::create(2000));

  QElapsedTimer timer;
  timer.start();
  EXPECT_TRUE(window->close());
  // The job sleeps for 2000 ms, so a close that waited for it would exceed this limit.
  EXPECT_LT(timer.elapsed(), 1000);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(WorkerThreads::count(), 1);

  thread_destroyed_running = false;
  // Installed just around the destruction, as this handler drops the Qt messages it doesn't look
  // for.
  QtMessageHandler previous = qInstallMessageHandler(watch_qt_messages);
  window.reset();
  qInstallMessageHandler(previous);
  // The timer started a little after the job, so slightly less than 2000 ms may be left. The limit
  // of 1900 allows for that gap.
  EXPECT_GE(timer.elapsed(), 1900);
  EXPECT_EQ(WorkerThreads::count(), 0);
  EXPECT_FALSE(thread_destroyed_running);
}

TEST(ZorvaneStudioAppClose, AsksOnlyAboutUnsavedChangesAndCancelKeepsEverything) {
  test::TempDir folder;
  Logging::Instance().open_file_log(folder.file("studio.txt"));
  ZorvaneStudioApp window;
  window.show();

  // Saved: no question.
  window.prefs().set_saved(true);
  // Set before the closes that must not ask: a question would take this answer, make close()
  // return false and leave a recorded box.
  test::dialogs().save_answers = {StudioDialogs::SaveAnswer::cancel};
  EXPECT_TRUE(window.close());
  EXPECT_TRUE(test::boxes().empty());
  // Closing the window closes the log, so it is opened again before each new attempt. Otherwise
  // the check after Cancel would find it closed from before.
  Logging::Instance().open_file_log(folder.file("studio2.txt"));
  window.show();

  // Unsaved, but Save is disabled (a legacy project): no question either.
  auto* save = child<QAction>(window, "action_save_project");
  // Disabling the action stands for the legacy project here; no such project is loaded.
  save->setEnabled(false);
  window.prefs().set_saved(false);
  EXPECT_TRUE(window.close());
  EXPECT_TRUE(test::boxes().empty());
  // Without this the last part would repeat the case above and never ask.
  save->setEnabled(true);
  Logging::Instance().open_file_log(folder.file("studio3.txt"));
  window.show();

  // Unsaved, Cancel: the window, the panels and the log stay as they were.
  window.prefs().set_saved(false);
  auto* pages = child<QStackedWidget>(window, "stacked_widget");
  QWidget* page = pages->currentWidget();
  testing::internal::CaptureStderr();
  // The cancel answer set at the start is still there, as neither earlier close asked for it.
  EXPECT_FALSE(window.close());
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(test::boxes().size(), 1u);
  EXPECT_EQ(test::boxes()[0].kind, "save question");
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(pages->currentWidget(), page);
  EXPECT_TRUE(Logging::Instance().check_log_open());
  // The shutdown line must be missing, since a cancelled close may not stop the optimizer.
  EXPECT_EQ(err.find("Shut Down Optimization Threads"), std::string::npos);
  // The cancelled close left the log open, so the test closes it before the folder goes away.
  Logging::Instance().close_log();
}

TEST(ZorvaneStudioAppClose, DiscardStoresTheLayoutStopsThreadsAndClosesTheLog) {
  REQUIRE_X_SERVER();
  test::TempDir folder;
  const std::string log_file = folder.file("studio.txt");
  QRect stored;
  {
    auto window = std::make_unique<ZorvaneStudioApp>();
    window->resize(900, 640);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Read back after the window is exposed, since a window manager may grant another size than
    // the one requested.
    stored = window->geometry();
    Logging::Instance().open_file_log(log_file);
    window->prefs().set_saved(false);
    test::dialogs().save_answers = {StudioDialogs::SaveAnswer::discard};
    testing::internal::CaptureStderr();
    EXPECT_TRUE(window->close());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Shut Down Optimization Threads\n"), std::string::npos);
    EXPECT_FALSE(Logging::Instance().check_log_open());

    testing::internal::CaptureStdout();
    // Destroyed inside the capture to show that taking the window down doesn't start Python.
    window.reset();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Initializing Python!"), std::string::npos);
  }
  EXPECT_NE(read_file(log_file).find("Log Closed"), std::string::npos);

  ZorvaneStudioApp again;
  // Only the size is compared, because the position is up to the window manager.
  EXPECT_EQ(again.size(), stored.size());
}

// The program starts and shows its main window as a top-level window of the display.
TEST(ZorvaneStudioProgram, OpensANewProjectWindow) {
  REQUIRE_X_SERVER();
  test::TempDir home;
  QProcess studio;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Home and both XDG folders point to an empty place, so the user's own settings neither affect
  // the run nor get changed by it.
  environment.insert("HOME", QString::fromStdString(home.path()));
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString(home.path()));
  environment.insert("XDG_DATA_HOME", QString::fromStdString(home.path()));
  studio.setProcessEnvironment(environment);
  studio.start(QString(ZORVANE_STUDIO_EXE), QStringList());
  ASSERT_TRUE(studio.waitForStarted(10000));

  bool found = false;
  QElapsedTimer timer;
  timer.start();
  // Also stops when the program has ended, so a crash at startup doesn't use up the full 30
  // seconds.
  while (!found && timer.elapsed() < 30000 && studio.state() == QProcess::Running) {
    QProcess tree;
    // Asking the X server through another process proves that the window is on the display, not
    // just that the program created it. The title is searched with the quotes that xwininfo prints
    // around it.
    tree.start("xwininfo", {"-root", "-tree"});
    tree.waitForFinished(10000);
    found = QString::fromUtf8(tree.readAllStandardOutput()).contains("\"New Project\"");
    if (!found) {
      QThread::msleep(250);
    }
  }
  const QString errors = QString::fromUtf8(studio.readAllStandardError());
  studio.kill();
  // Waits for the end of the process, so that it no longer uses the home folder when that is
  // removed.
  studio.waitForFinished(10000);
  EXPECT_TRUE(found) << errors.toStdString();
}

}  // namespace
}  // namespace zorvane
