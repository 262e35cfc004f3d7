/*
 * Drives two dialogs, the shortcut list and the splash screen, by looking up their child widgets
 * by object name, clicking them, and checking texts, signals and dialog results. The splash tests
 * share a fixture whose make_splash() first stores recent projects in the preferences and then
 * builds the dialog over a parent window. File and message boxes are answered by the harness: a
 * test sets the answer beforehand and reads afterwards what was recorded. Signal spies have to be
 * attached before the click they are meant to see. The last test works on real pixels and
 * therefore needs an X server.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>
#include <vector>

#include "Interface/KeyboardShortcuts.h"
#include "Interface/SplashScreen.h"
#include "Model/Preferences.h"
#include "Studio/StudioHarness.h"
#include "Studio/WindowHarness.h"
#include "Support/XServer.h"

namespace {

using zorvane::KeyboardShortcuts;
using zorvane::SplashScreen;
using zorvane::test::boxes;
using zorvane::test::dialogs;

TEST(KeyboardShortcuts, ListsTheViewerControlsAndClosesEitherWay) {
  QWidget window;
  // Pairs of a label's object name and its expected text, so a renamed label and a changed text
  // fail in different ways below.
  const std::vector<std::pair<const char*, const char*>> rows{
      {"label", "Reset View:"},
      {"label_2", "R"},
      {"label_13", "Wireframe View:"},
      {"label_14", "W"},
      {"label_15", "Surface View:"},
      {"label_16", "S"},
      {"label_17", "Center on cursor"},
      {"label_18", "F"},
      {"label_3", "Rotate:"},
      {"label_4", "Left Mount Button + Drag"},
      {"label_5", "Pan:"},
      {"label_6", "SHIFT + Left Mount Button + Drag"},
      {"label_7", "Zoom:"},
      {"label_8", "Right Mount Button + Drag"},
      {"label_9", "Select Point 1:"},
      {"label_10", "Hover over point, press '1'"},
      {"label_11", "Select Point 2:"},
      {"label_12", "Hover over point, press '2'"},
  };
  // Close button, then the window's close control: each run is a fresh dialog.
  for (const bool by_button : {true, false}) {
    SCOPED_TRACE(by_button ? "Close" : "close control");
    KeyboardShortcuts shortcuts(&window);
    EXPECT_EQ(shortcuts.objectName(), "keyboard_shortcuts");
    EXPECT_TRUE(shortcuts.isModal());
    EXPECT_EQ(shortcuts.windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(shortcuts.windowTitle().isEmpty());
    EXPECT_EQ(shortcuts.font().family(), QFont("Lucida Sans").family());
    EXPECT_EQ(shortcuts.findChild<QGroupBox*>("groupBox")->title(), "Viewer Controls");
    for (const auto& [name, text] : rows) {
      const auto* label = shortcuts.findChild<QLabel*>(name);
      // The fatal check ends the test here, because the next line dereferences the label.
      ASSERT_NE(label, nullptr) << name;
      EXPECT_EQ(label->text(), text) << name;
    }
    auto* close = shortcuts.findChild<QPushButton*>("close");
    EXPECT_EQ(close->text(), "Close");

    bool answered = false;
    // The answer has to be registered before exec(), which blocks in its own event loop until the
    // dialog is closed.
    zorvane::test::answer_next_modal([&](QWidget* dialog) {
      // Comparing the addresses proves that the modal widget being answered is this dialog and not
      // some other window.
      answered = dialog == &shortcuts;
      if (by_button) {
        QTest::mouseClick(close, Qt::LeftButton);
      } else {
        dialog->close();
      }
    });
    shortcuts.exec();
    EXPECT_TRUE(answered);
    EXPECT_FALSE(shortcuts.isVisible());
  }
}

//! A splash dialog over a parent window, with the given number of existing recent
//! projects stored (newest first: p0 is the last one added).
class SplashScreenTest : public ::testing::Test {
 protected:
  std::unique_ptr<SplashScreen> make_splash(int projects) {
    // Counts down so that p0 is added last and becomes the newest: with 3 projects the order of
    // adding is p2, p1, p0. With 0 projects the loop does not run and no recent file is added.
    for (int i = projects - 1; i >= 0; i--) {
      const QString file = folder_.filePath(QString("p%1.zvproj").arg(i));
      // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
      // the statement.
      QFile(file).open(QIODevice::WriteOnly);
      prefs_.add_recent_file(file, folder_.path());
    }
    return std::make_unique<SplashScreen>(&window_, prefs_);
  }
  QListWidget* list(SplashScreen& splash) {
    return splash.findChild<QListWidget*>("recent_project_listwidget_");
  }
  QPushButton* button(SplashScreen& splash, const char* name) { return splash.findChild<QPushButton*>(name); }

  // Loading a recent project changes the working folder of the whole process, so it is put back
  // for later tests. This runs before the members are destroyed, so the process has left the
  // temporary folder by the time it is removed.
  void TearDown() override { QDir::setCurrent(working_folder_); }

  QTemporaryDir folder_;
  QWidget window_;
  Preferences prefs_;
  // Initialised when the fixture is constructed, before a test body can change the folder.
  const QString working_folder_ = QDir::currentPath();
};

TEST_F(SplashScreenTest, FormVersionAndRecentList) {
  for (const int projects : {0, 3, 70}) {
    SCOPED_TRACE(projects);
    // The rounds share one preferences object and one folder, so the stored settings are emptied
    // first to make the expected count depend on this round's projects alone.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Vellmark", "ZorvaneStudio").clear();
    auto splash = make_splash(projects);
    EXPECT_EQ(splash->objectName(), "splashscreen");
    EXPECT_TRUE(splash->isModal());
    EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(splash->findChild<QLabel*>("version_")->text(), "6.5.0-dev");
    EXPECT_FALSE(button(*splash, "load_recent_button_")->isEnabled());
    // The list is capped at 64 entries: 0 and 3 projects are listed in full, 70 give 64.
    ASSERT_EQ(list(*splash)->count(), std::min(projects, 64));
    if (projects > 0) {
      const QListWidgetItem* first = list(*splash)->item(0);
      const QString file = folder_.filePath("p0.zvproj");
      EXPECT_EQ(first->text(), "p0.zvproj");
      EXPECT_EQ(first->toolTip(), file);
      // The item carries the project file first and its recorded folder second; loading a recent
      // project depends on both.
      EXPECT_EQ(first->data(Qt::UserRole).toStringList(), (QStringList{file, folder_.path()}));
    }
  }
}

TEST_F(SplashScreenTest, LoadRecentProject) {
  auto splash = make_splash(2);
  QSignalSpy opened(splash.get(), &SplashScreen::open_project);
  QListWidget* projects = list(*splash);
  auto* load = button(*splash, "load_recent_button_");

  // Pressing an item enables Load for good; without a current item Load does nothing.
  emit projects->itemPressed(projects->item(1));
  EXPECT_TRUE(load->isEnabled());
  // Row -1 clears the current item, which separates the button's enabled state from there being
  // something to load.
  projects->setCurrentRow(-1);
  EXPECT_TRUE(load->isEnabled());
  load->click();
  EXPECT_TRUE(opened.isEmpty());

  // A project deleted since the list was built.
  projects->setCurrentRow(1);
  // The list was filled when the dialog was built, so row 1 is still there although its file is
  // gone, and the click has to notice that by itself.
  QFile::remove(folder_.filePath("p1.zvproj"));
  load->click();
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].kind, "critical");
  EXPECT_EQ(boxes()[0].title, "Project not found");
  EXPECT_EQ(boxes()[0].text, "The project no longer exists.");
  EXPECT_TRUE(opened.isEmpty());
  // A QDialog's result starts as Rejected, so this shows that the failed load did not accept the
  // dialog.
  EXPECT_EQ(splash->result(), QDialog::Rejected);

  // An existing one: its recorded folder becomes the working folder first.
  projects->setCurrentRow(0);
  load->click();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0][0].toString(), folder_.filePath("p0.zvproj"));
  // Canonical paths are compared because the temporary folder may be reached through a symbolic
  // link, which would make the plain strings differ.
  EXPECT_EQ(QFileInfo(QDir::currentPath()).canonicalFilePath(), QFileInfo(folder_.path()).canonicalFilePath());
  EXPECT_EQ(splash->result(), QDialog::Accepted);
  EXPECT_FALSE(splash->isVisible());
}

TEST_F(SplashScreenTest, OpenExistingNewProjectAndQuit) {
  {
    SCOPED_TRACE("Open Existing, cancelled then chosen");
    auto splash = make_splash(0);
    QSignalSpy opened(splash.get(), &SplashScreen::open_project);
    // No file name has been set for the dialog yet, so this click plays the cancelled case.
    button(*splash, "existing_project_button_")->click();
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].kind, "open file");
    EXPECT_EQ(boxes()[0].title, "Open Project...");
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(splash->result(), QDialog::Rejected);

    // The chosen file is not created on disk; the dialog passes its name on and remembers its
    // folder.
    dialogs().open_name = folder_.filePath("chosen.zvproj");
    button(*splash, "existing_project_button_")->click();
    // The spy was still empty after the cancelled click, so the single entry belongs to the second
    // one.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toString(), dialogs().open_name);
    EXPECT_EQ(prefs_.get_last_directory(), folder_.path());
    EXPECT_EQ(splash->result(), QDialog::Accepted);
  }
  {
    SCOPED_TRACE("Start New Project");
    auto splash = make_splash(0);
    QSignalSpy opened(splash.get(), &SplashScreen::open_project);
    QSignalSpy accepted(splash.get(), &QDialog::accepted);
    button(*splash, "new_project_button_")->click();
    EXPECT_EQ(accepted.size(), 1);
    EXPECT_TRUE(opened.isEmpty());
  }
  {
    SCOPED_TRACE("Quit closes the main window");
    // The window has to be visible first, otherwise the check after the click would hold without
    // Quit doing anything.
    window_.show();
    auto splash = make_splash(0);
    button(*splash, "quit_button_")->click();
    EXPECT_FALSE(window_.isVisible());
  }
}

TEST_F(SplashScreenTest, LooksAndSizeFollowTheTitle) {
  REQUIRE_X_SERVER();
  auto splash = make_splash(1);
  splash->show();
  QTest::qWait(200);
  // The size follows the title's width, within the least size the form's layout needs
  // (here the fallback font's title is narrow), and grows with a wider title.
  const QLabel* title = splash->findChild<QLabel*>("title_");
  const int title_width = QFontMetrics(title->font()).horizontalAdvance(title->text());
  // Width is twice the title's width and height 1.2 times, cut to a whole number; expandedTo()
  // then takes the larger value per dimension. A title of 330 pixels gives 660 x 396, which a
  // minimum of 640 x 400 would turn into 660 x 400.
  EXPECT_EQ(splash->size(),
            QSize(2 * title_width, static_cast<int>(1.2 * title_width)).expandedTo(splash->minimumSize()));
  {
    auto wide = make_splash(0);
    QLabel* wide_title = wide->findChild<QLabel*>("title_");
    // The text is doubled after construction but before show(), so the size has to be worked out
    // from the title as it is when shown. No minimum is applied in the check, as the wide title is
    // expected to exceed it.
    wide_title->setText(wide_title->text() + " " + wide_title->text());
    wide->show();
    QTest::qWait(300);
    const int width = QFontMetrics(wide_title->font()).horizontalAdvance(wide_title->text());
    EXPECT_EQ(wide->size(), QSize(2 * width, static_cast<int>(1.2 * width)));
  }

  const QImage image = zorvane::test::save_screenshot(splash.get(), "splash");
  // The Quit button is dark red, the left panel grey.
  const QPushButton* quit = button(*splash, "quit_button_");
  // Samples a point 8 pixels in from the left edge at half height, converted to the dialog's
  // coordinates because the screenshot covers the whole dialog. The colour is checked as a range,
  // not as one exact value.
  const QColor red = image.pixelColor(quit->mapTo(splash.get(), QPoint(8, quit->height() / 2)));
  EXPECT_GE(red.red(), 90);
  EXPECT_LE(red.red(), 140);
  EXPECT_LE(red.green(), 10);
  EXPECT_LE(red.blue(), 10);
  const QWidget* panel = splash->findChild<QWidget*>("image_widget_");
  EXPECT_EQ(image.pixelColor(panel->mapTo(splash.get(), QPoint(3, 3))), QColor(90, 90, 90));
  splash->hide();
}

}  // namespace
