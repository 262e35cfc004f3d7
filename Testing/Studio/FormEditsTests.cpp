/*
 * Checks with real Qt controls that FormEdits reports changes made by keyboard or mouse and stays
 * silent for values set by code under a Filling guard. A small window builds the named controls,
 * and a signal spy counts what FormEdits emits. The first test takes one control of each kind
 * through a guarded fill and then a user action. The second watches a whole form and checks which
 * controls count, and how often.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest/QtTest>

#include <functional>
#include <string>
#include <vector>

#include "Support/XServer.h"
#include "Utils/FormEdits.h"

namespace zorvane {
namespace {

//! A shown window holding the controls, as a panel holds them.
class Form : public QWidget {
 public:
  Form() : layout_(new QVBoxLayout(this)) {}
  template <class T>
  T* add(const char* name) {
    // The form is the parent of the control and deletes it, so callers keep only a borrowed
    // pointer.
    auto* control = new T(this);
    control->setObjectName(name);
    layout_->addWidget(control);
    return control;
  }
  bool shown() {
    show();
    return QTest::qWaitForWindowExposed(this);
  }

 private:
  QVBoxLayout* layout_;
};

TEST(FormEdits, WhatTheUserDoesIsAnEditWhatAFillDoesIsNot) {
  REQUIRE_X_SERVER();
  struct Case {
    const char* kind;
    std::function<QWidget*(Form&)> make;
    std::function<void(QWidget*)> fill;
    std::function<void(QWidget*)> user;
  };
  // Each fill moves the control off its starting value, so a change really happens while guarded,
  // and the user step then changes it again. The combo box goes from index 0 to 1 by the fill,
  // then to 2 by the Down key.
  const std::vector<Case> cases = {
      {"line edit", [](Form& f) { return f.add<QLineEdit>("edit"); },
       [](QWidget* w) { static_cast<QLineEdit*>(w)->setText("10"); },
       [](QWidget* w) { QTest::keyClicks(w, "7"); }},
      {"check box", [](Form& f) { return f.add<QCheckBox>("box"); },
       [](QWidget* w) { static_cast<QCheckBox*>(w)->setChecked(true); },
       [](QWidget* w) { QTest::keyClick(w, Qt::Key_Space); }},
      {"combo box",
       [](Form& f) {
         auto* box = f.add<QComboBox>("choice");
         box->addItems({"a", "b", "c"});
         return box;
       },
       [](QWidget* w) { static_cast<QComboBox*>(w)->setCurrentIndex(1); },
       [](QWidget* w) { QTest::keyClick(w, Qt::Key_Down); }},
      // A spin box is stepped with the arrow keys and typed into.
      {"spin box, stepped", [](Form& f) { return f.add<QSpinBox>("count"); },
       [](QWidget* w) { static_cast<QSpinBox*>(w)->setValue(5); },
       [](QWidget* w) { QTest::keyClick(w, Qt::Key_Up); }},
      {"real spin box, typed", [](Form& f) { return f.add<QDoubleSpinBox>("real"); },
       [](QWidget* w) { static_cast<QDoubleSpinBox*>(w)->setValue(2.5); },
       [](QWidget* w) {
         // Selecting everything makes the 7 replace the filled 2.50; typed at its end it would be
         // a third decimal, which the box refuses.
         QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
         QTest::keyClicks(w, "7");
       }},
      {"slider", [](Form& f) { return f.add<QSlider>("slider"); },
       [](QWidget* w) { static_cast<QSlider*>(w)->setValue(40); },
       [](QWidget* w) { QTest::keyClick(w, Qt::Key_PageUp); }},
      {"text editor", [](Form& f) { return f.add<QTextEdit>("notes"); },
       [](QWidget* w) { static_cast<QTextEdit*>(w)->setPlainText("from the project"); },
       [](QWidget* w) { QTest::keyClicks(w, "x"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    Form form;
    QWidget* control = c.make(form);
    FormEdits edits(&form);
    ASSERT_TRUE(edits.watch(control));
    // The spy is connected before the fill, so an edit wrongly reported during it would be
    // counted.
    QSignalSpy edited(&edits, &FormEdits::edited);
    ASSERT_TRUE(form.shown());
    control->setFocus();

    {
      const FormEdits::Filling outer(edits);
      {
        const FormEdits::Filling inner(edits);
      }
      // Still filling: guards nest.
      c.fill(control);
    }
    EXPECT_EQ(edited.count(), 0);
    EXPECT_FALSE(edits.is_filling());

    c.user(control);
    // A lower bound, because one user action may change a control in several steps.
    EXPECT_GE(edited.count(), 1);
  }
}

TEST(FormEdits, AWatchedFormLeavesOutItsButtonsAndWhatIsExcepted) {
  REQUIRE_X_SERVER();
  Form form;
  auto* field = form.add<QLineEdit>("field");
  auto* shown_only = form.add<QLineEdit>("which_one");
  auto* section = form.add<QToolButton>("section_open_button");
  section->setCheckable(true);
  auto* count = form.add<QSpinBox>("count");
  FormEdits edits(&form);
  edits.watch_form(&form, {shown_only});
  EXPECT_FALSE(edits.watch(form.add<QLabel>("title")));
  QSignalSpy edited(&edits, &FormEdits::edited);
  ASSERT_TRUE(form.shown());

  QTest::keyClicks(shown_only, "x");
  QTest::mouseClick(section, Qt::LeftButton);
  // Proves the click reached the button, so the count of zero below is not due to a missed click.
  ASSERT_TRUE(section->isChecked());
  EXPECT_EQ(edited.count(), 0);

  QTest::keyClicks(field, "x");
  EXPECT_EQ(edited.count(), 1);
  // The spin box counts once, not also through the editor inside it.
  count->setFocus();
  // Up takes the value from 0 to 1 and rewrites the inner editor's text too; counting both would
  // give 3 instead of 2.
  QTest::keyClick(count, Qt::Key_Up);
  EXPECT_EQ(edited.count(), 2);
}

}  // namespace
}  // namespace zorvane
