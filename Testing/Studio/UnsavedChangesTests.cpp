// What the user types into the panels is work a save keeps: it makes Quit, New Project
// and Open ask the save question, while opening a project (which fills every panel) does
// not.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest/QtTest>

#include <functional>
#include <string>
#include <vector>

#include "Data/DataTool.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Studio/ProjectWindowFixture.h"
#include "Studio/QuillnetProjects.h"
#include "Studio/StudioHarness.h"
#include "Support/XServer.h"

namespace zorvane {
namespace {

using test::boxes;
using test::dialogs;

class UnsavedChanges : public test::ProjectWindowTest {
 protected:
  //! Subjects with original files, particles, two groups and a feature image each: every
  //! panel can be opened.
  QString make_project() {
    test::QuillnetStudy study;
    study.subjects = 4;
    study.original_files = true;
    study.groups = {"a", "b", "a", "b"};
    return QString::fromStdString(test::makeQuillnetProject(dir_.path(), study));
  }

  //! Replaces what the control holds by `text`, with the keyboard, as a person does.
  static void type(QWidget* control, const QString& text) {
    ASSERT_TRUE(control->isVisible() && control->isEnabled()) << control->objectName().toStdString();
    control->setFocus();
    QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(control, text);
    if (qobject_cast<QAbstractSpinBox*>(control)) {
      // Spin boxes that do not follow each key take the typed value with Return.
      QTest::keyClick(control, Qt::Key_Return);
    }
  }

  //! The number of save questions asked since the last reset.
  static int save_questions() {
    int count = 0;
    for (const auto& shown : boxes()) {
      count += shown.kind == "save question" ? 1 : 0;
    }
    return count;
  }

  static QString text_of(QWidget* control) {
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      return edit->text();
    }
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(control)) {
      return QString::number(spin->value());
    }
    return qobject_cast<QTextEdit*>(control)->toPlainText();
  }

  void show_panel(const char* mode) {
    ASSERT_TRUE(action(mode)->isEnabled()) << mode;
    action(mode)->trigger();
  }
};

TEST_F(UnsavedChanges, TypedEditsAskBeforeTheProjectIsClosedOrReplaced) {
  REQUIRE_X_SERVER();
  const QString file = make_project();
  window().resize(1280, 1000);
  window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));

  struct Edit {
    const char* what;
    //! Opens the panel as a person does and gives the control to type into.
    std::function<QWidget*()> reach;
    QString text;
  };
  const std::vector<Edit> edits = {
      {"project notes",
       [&] {
         auto* notes = child<QTextEdit>("notes");
         if (!notes->isVisible()) {
           child<QPushButton>("notes_header")->click();
         }
         return notes;
       },
       "typed notes"},
      {"subject notes",
       [&] {
         // The network panel has a table of that name too.
         window().findChild<DataTool*>()->findChild<QTableWidget*>("table")->selectRow(1);
         return child<QTextEdit>("subject_notes");
       },
       "typed notes"},
      {"groom parameter",
       [&] {
         show_panel("action_groom_mode");
         return child<QDoubleSpinBox>("remesh_percent_spinbox");
       },
       "50"},
      {"optimize parameter",
       [&] {
         show_panel("action_optimize_mode");
         return child<QLineEdit>("number_of_particles");
       },
       "64"},
      {"analysis setting",
       [&] {
         show_panel("action_analysis_mode");
         auto* sets = child<QComboBox>("group_box");
         sets->setCurrentIndex(sets->findText("group"));
         child<QComboBox>("group_analysis_combo")->setCurrentIndex(2);
         return child<QLineEdit>("network_iterations");
       },
       "500"},
      {"network parameter",
       [&] {
         show_panel("action_quillnet_mode");
         return child<QLineEdit>("testing_split");
       },
       "30"},
  };

  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.what);
    open_by_menu(file);
    ASSERT_EQ(window().windowTitle(), "net");
    // Opening fills every panel from the project: that is no edit, and a second open
    // replaces the project without a question.
    dialogs().reset();
    open_by_menu(file);
    EXPECT_EQ(save_questions(), 0);
    ASSERT_EQ(window().windowTitle(), "net");

    QWidget* control = edit.reach();
    type(control, edit.text);
    ASSERT_EQ(text_of(control), edit.text);
    // Each way of leaving the project asks; Cancel keeps it as typed.
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"Quit", [&] { action("action_quit")->trigger(); }},
        {"New Project", [&] { action("action_new_project")->trigger(); }},
        {"Open", [&] { open_by_menu(file); }},
    };
    for (const auto& way : ways) {
      SCOPED_TRACE(way.first);
      dialogs().reset();
      dialogs().save_answers = {StudioDialogs::SaveAnswer::cancel};
      way.second();
      EXPECT_EQ(save_questions(), 1);
      EXPECT_TRUE(window().isVisible());
      EXPECT_EQ(window().windowTitle(), "net");
      EXPECT_EQ(text_of(control), edit.text);
    }

    // Save keeps the edit: the project opened again shows it.
    dialogs().reset();
    dialogs().save_answers = {StudioDialogs::SaveAnswer::save};
    action("action_new_project")->trigger();
    EXPECT_EQ(save_questions(), 1);
    EXPECT_EQ(window().windowTitle(), "New Project");
    window().open_project(file);
    EXPECT_EQ(text_of(edit.reach()), edit.text);
  }
}

TEST_F(UnsavedChanges, RestoreDefaultsPressedByTheUserIsAnEdit) {
  REQUIRE_X_SERVER();
  const QString file = make_project();
  window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
  struct Case {
    const char* mode;
    const char* panel;
    const char* button;
  };
  const std::vector<Case> cases = {
      {"action_groom_mode", "GroomTool", "restore_defaults"},
      {"action_optimize_mode", "OptimizeTool", "restoreDefaults"},
      {"action_quillnet_mode", "QuillnetTool", "restore_defaults"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.panel);
    window().open_project(file);
    show_panel(c.mode);
    auto* panel = window().findChild<QWidget*>(c.panel);
    ASSERT_NE(panel, nullptr);
    auto* button = panel->findChild<QPushButton*>(c.button);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible() && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);

    dialogs().reset();
    dialogs().save_answers = {StudioDialogs::SaveAnswer::discard};
    action("action_new_project")->trigger();
    EXPECT_EQ(save_questions(), 1);
    EXPECT_EQ(window().windowTitle(), "New Project");
  }
}

}  // namespace
}  // namespace zorvane
