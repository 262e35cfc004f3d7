#include "Interface/ErrorPopup.h"

namespace zorvane {

namespace {

//! Between two messages shown together: the popup shows its text as HTML, where a line end
//! is a space.
const char* const kMessageGap = "<br><br>";

}  // namespace

ErrorPopup::ErrorPopup(QWidget* parent) : QErrorMessage(parent) {}

bool ErrorPopup::take(const QString& text) {
  if (waiting_.contains(text)) {
    return false;
  }
  waiting_.append(text);
  return true;
}

QString ErrorPopup::with_shown(const QString& text) const {
  return isVisible() && !shown_.isEmpty() ? text + kMessageGap + shown_ : text;
}

void ErrorPopup::take_off_screen() {
  // The base class's answer hides the popup (nothing is queued behind what it shows) and
  // leaves the messages waiting.
  while (isVisible()) {
    QErrorMessage::done(QDialog::Accepted);
  }
  shown_.clear();
}

void ErrorPopup::showing(const QString& text) { shown_ = isVisible() ? text : QString(); }

void ErrorPopup::discard() {
  waiting_.clear();
  shown_.clear();
  // Each answer shows the next queued message; the last one hides the popup.
  while (isVisible()) {
    QErrorMessage::done(QDialog::Accepted);
  }
}

void ErrorPopup::done(int result) {
  if (!waiting_.isEmpty()) {
    waiting_.removeFirst();
  }
  QErrorMessage::done(result);
  if (!isVisible()) {
    // Nothing is left to read (messages of a kind the user silenced never showed).
    waiting_.clear();
    shown_.clear();
  }
}

}  // namespace zorvane
