/*
 * Funnels the change signals of many kinds of controls into one slot, which passes them on as
 * `edited` unless the program itself is filling the form. The shared state is a counter that
 * guards raise and lower; the slot reads it when a signal arrives. Within one thread Qt calls the
 * slot directly, so a change made in a guard's scope is judged while that guard still lives.
 */
#include "Utils/FormEdits.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTextEdit>

#include <algorithm>

namespace zorvane {

FormEdits::FormEdits(QObject* parent) : QObject(parent) {}

// A counter, not a flag, lets guards nest: with two of them it goes 0, 1, 2, 1, 0, and edits stay
// muted until the outer one ends. The guard holds a reference, so the FormEdits must outlive it.
FormEdits::Filling::Filling(FormEdits& edits) : edits_(edits) { edits_.filling_++; }

FormEdits::Filling::~Filling() { edits_.filling_--; }

void FormEdits::control_changed() {
  if (!is_filling()) {
    Q_EMIT edited();
  }
}

// Call it once per control: a second call connects again, and each change would then send `edited`
// twice.
bool FormEdits::watch(QWidget* control) {
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    connect(edit, &QLineEdit::textChanged, this, &FormEdits::control_changed);
  } else if (qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control)) {
    connect(static_cast<QAbstractButton*>(control), &QAbstractButton::toggled, this, &FormEdits::control_changed);
  } else if (auto* box = qobject_cast<QComboBox*>(control)) {
    connect(box, &QComboBox::currentTextChanged, this, &FormEdits::control_changed);
  } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
    connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, &FormEdits::control_changed);
  } else if (auto* real = qobject_cast<QDoubleSpinBox*>(control)) {
    connect(real, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &FormEdits::control_changed);
  } else if (auto* slider = qobject_cast<QSlider*>(control)) {
    connect(slider, &QSlider::valueChanged, this, &FormEdits::control_changed);
  } else if (auto* text = qobject_cast<QTextEdit*>(control)) {
    connect(text, &QTextEdit::textChanged, this, &FormEdits::control_changed);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
    connect(plain, &QPlainTextEdit::textChanged, this, &FormEdits::control_changed);
  } else {
    return false;
  }
  return true;
}

void FormEdits::watch_form(QWidget* form, std::initializer_list<QWidget*> except) {
  // The search covers all depths but only the widgets that exist now; a control added to the form
  // later needs its own `watch`.
  for (QWidget* control : form->findChildren<QWidget*>()) {
    // Only the listed widget itself is skipped; its children are still visited.
    if (std::find(except.begin(), except.end(), control) != except.end()) {
      continue;
    }
    // The line edit inside a spin box or a combo box changes with its owner, which is
    // followed instead.
    if (qobject_cast<QLineEdit*>(control) &&
        (qobject_cast<QAbstractSpinBox*>(control->parent()) || qobject_cast<QComboBox*>(control->parent()))) {
      continue;
    }
    // The result is ignored on purpose: labels, containers and push buttons also turn up here and
    // are simply refused.
    watch(control);
  }
}

}  // namespace zorvane
