#include "Interface/ErrorPopup.h"

namespace zorvane {

ErrorPopup::ErrorPopup(QWidget* parent) : QErrorMessage(parent) {}

bool ErrorPopup::take(const QString& text) {
  if (waiting_.contains(text)) {
    return false;
  }
  waiting_.append(text);
  return true;
}

void ErrorPopup::discard() {
  waiting_.clear();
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
  }
}

}  // namespace zorvane
